/*
 * Holds parsed colour tables and the error type their readers return. File bytes enter a static
 * parse function, which gives back either a filled table or a LutError; callers then look colours
 * up with apply, which is const. Each failure is its own small struct inside a variant, so a
 * caller can test for one case with get or turn the whole error into text. The table members are
 * public, so code that edits them must keep size, table length and domain in agreement.
 */
#pragma once
// Colour lookup tables read from ".cube", ".spi3d" and ".spi1d" files, and their lookups.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace te_image::lut {

using Rgb = std::array<float, 3>;

struct NotText {
  bool operator==(const NotText&) const = default;
};
struct MissingSize {
  bool operator==(const MissingSize&) const = default;
};
struct OneDimensional {
  bool operator==(const OneDimensional&) const = default;
};
struct BadSize {
  std::uint64_t size = 0;
  bool operator==(const BadSize&) const = default;
};
struct AtLine {
  std::uint64_t line = 0;
  // The view owns no characters, so a message built at run time would dangle once its string is
  // gone.
  std::string_view message;  // static text
  bool operator==(const AtLine&) const = default;
};
struct Count {
  std::uint64_t expected = 0;
  std::uint64_t found = 0;
  bool operator==(const Count&) const = default;
};
struct EmptyDomain {
  bool operator==(const EmptyDomain&) const = default;
};
struct NotSpi {
  bool operator==(const NotSpi&) const = default;
};
struct BadComponents {
  std::uint64_t count = 0;
  bool operator==(const BadComponents&) const = default;
};
struct BadLength {
  std::uint64_t length = 0;
  bool operator==(const BadLength&) const = default;
};

struct LutError {
  using Variant = std::variant<NotText, MissingSize, OneDimensional, BadSize, AtLine, Count, EmptyDomain, NotSpi,
                               BadComponents, BadLength>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  LutError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly

  template <class Case>
  const Case* get() const {
    // Null when another case is held; otherwise the pointer looks into this error and ends with
    // it.
    return std::get_if<Case>(&value);
  }
  bool operator==(const LutError&) const = default;

  std::string text() const;
};

inline constexpr std::uint64_t min_size = 2;
// A cube of this side holds 256 * 256 * 256 = 16777216 entries, 192 MiB at three 4-byte floats
// each; doubling the side costs eight times the memory.
inline constexpr std::uint64_t max_size = 256;
inline constexpr std::uint64_t max_length = 65536;

struct Lut3d {
  std::size_t size = 2;
  // Needs size * size * size entries, 35937 for a side of 33.
  std::vector<Rgb> table;  // red index fastest
  Rgb domain_min{0.0f, 0.0f, 0.0f};
  Rgb domain_max{1.0f, 1.0f, 1.0f};

  static std::expected<Lut3d, LutError> parse_cube(std::span<const std::uint8_t> bytes);
  static std::expected<Lut3d, LutError> parse_spi3d(std::span<const std::uint8_t> bytes);
  static std::expected<Lut3d, LutError> from_grid(std::uint64_t size, std::vector<Rgb> table);

  // Tetrahedral interpolation; inputs outside the domain are held at its edge.
  Rgb apply(float r, float g, float b) const;
};

struct Lut1d {
  std::vector<Rgb> table;
  float from_min = 0.0f;
  float from_max = 1.0f;

  static std::expected<Lut1d, LutError> parse_spi1d(std::span<const std::uint8_t> bytes);

  Rgb apply(float r, float g, float b) const;
};

// Three numbers from the tokens left on a line; the error names the line.
std::expected<Rgb, LutError> triple(std::span<const std::string_view> tokens, std::uint64_t line);

}  // namespace te_image::lut
