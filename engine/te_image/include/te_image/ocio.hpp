/*
 * Turns a colour-management configuration into a list of steps and then into one colour cube.
 * Config::parse reads the bytes, and plan resolves a pair of spaces, with route and flatten adding
 * steps to one shared Walk. Plan::files names the tables the steps need; the caller reads them
 * with Table::read and hands them to apply or bake as name and table pairs. Failures come back as
 * an OcioError.
 */
#pragma once
// Colour-management configurations: named spaces with reference transforms, a conversion planned
// as a flat list of steps and baked into one 3D table.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "te_image/lut.hpp"
#include "te_image/yaml.hpp"

namespace te_image::ocio {

inline constexpr std::size_t max_spaces = 512;
inline constexpr std::size_t max_steps = 256;
// Spaces can refer to one another in a circle, so the depth of such references needs a bound.
inline constexpr std::uint32_t max_transfers = 16;
// Every route taken while planning counts, so branching groups of colour-space transforms
// cannot multiply into an endless walk.
inline constexpr std::uint32_t max_route_visits = 4096;

struct Yaml {
  yaml::YamlError error;
  bool operator==(const Yaml&) const = default;
};
struct NoColorSpaces {
  bool operator==(const NoColorSpaces&) const = default;
};
struct TooManySpaces {
  std::uint64_t count = 0;
  bool operator==(const TooManySpaces&) const = default;
};
struct UnknownSpace {
  std::string name;
  bool operator==(const UnknownSpace&) const = default;
};
struct UnsupportedTransform {
  std::string kind;
  bool operator==(const UnsupportedTransform&) const = default;
};
struct Field {
  // Both views must point at static text, while the cases with names taken from a file own them as
  // std::string.
  std::string_view owner;
  std::string_view message;
  bool operator==(const Field&) const = default;
};
struct RouteTooLong {
  bool operator==(const RouteTooLong&) const = default;
};
struct MissingFile {
  std::string name;
  bool operator==(const MissingFile&) const = default;
};
struct Lut {
  std::string name;
  lut::LutError error;
  bool operator==(const Lut&) const = default;
};
struct Lut3dBackwards {
  std::string name;
  bool operator==(const Lut3dBackwards&) const = default;
};
struct NotIncreasing {
  std::string name;
  bool operator==(const NotIncreasing&) const = default;
};
struct SingularMatrix {
  bool operator==(const SingularMatrix&) const = default;
};

struct OcioError {
  using Variant = std::variant<Yaml, NoColorSpaces, TooManySpaces, UnknownSpace, UnsupportedTransform, Field,
                               RouteTooLong, MissingFile, Lut, Lut3dBackwards, NotIncreasing, SingularMatrix>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  OcioError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly

  template <class Case>
  const Case* get() const {
    return std::get_if<Case>(&value);
  }
  bool operator==(const OcioError&) const = default;
  std::string text() const;
};

struct Transform {
  // The kind decides which of the fields below carry meaning; the rest keep their defaults.
  enum class Kind : std::uint8_t { Group, File, Matrix, Exponent, Log, ColorSpace };
  Kind kind = Kind::Group;
  bool inverse = false;
  std::vector<Transform> children;  // Group
  std::string src;                  // File: the file name; ColorSpace: the source space
  std::string dst;                  // ColorSpace
  std::array<float, 9> m{};         // Matrix, row-major
  std::array<float, 3> offset{};    // Matrix
  std::array<float, 3> value{};     // Exponent
  float base = 2.0f;                // Log
};

struct Space {
  std::string name;
  std::optional<std::string> family;
  // One direction can follow from the other by inversion, but not where it uses a 3D table, so a
  // space may give both.
  std::optional<Transform> to_reference;
  std::optional<Transform> from_reference;
  bool isdata = false;
};

struct Step {
  // Group and ColorSpace have no counterpart here: planning resolves them, so running a step needs
  // neither recursion nor the configuration.
  enum class Kind : std::uint8_t { File, Matrix, Exponent, Log };
  Kind kind = Kind::Matrix;
  bool inverse = false;
  std::string file;
  std::array<float, 9> m{};
  std::array<float, 3> offset{};
  std::array<float, 3> value{};
  float base = 2.0f;
};

struct Table {
  std::variant<lut::Lut1d, lut::Lut3d> lut;
  // The reader is chosen by the name's ending (".spi1d", ".spi3d", ".cube", any letter case).
  static std::expected<Table, OcioError> read(std::string_view name, std::span<const std::uint8_t> bytes);
};

using NamedTable = std::pair<std::string, Table>;

struct Plan {
  std::vector<Step> steps;

  std::vector<std::string> files() const;
  std::expected<lut::Rgb, OcioError> apply(std::span<const NamedTable> tables, float r, float g, float b) const;
  // Cost grows with the cube of n: 33 means 35937 grid colours. Colours between grid points are
  // interpolated later, so the result approximates what apply computes.
  std::expected<lut::Lut3d, OcioError> bake(std::span<const NamedTable> tables, std::uint64_t n) const;
};

struct Config {
  std::vector<std::pair<std::string, std::string>> roles;
  std::vector<Space> spaces;
  std::uint32_t version = 1;

  static std::expected<Config, OcioError> parse(std::span<const std::uint8_t> bytes);
  std::expected<Plan, OcioError> plan(std::string_view source, std::string_view destination) const;
  const Space* space(std::string_view name) const;

  // Walk state of one plan: steps so far and routes visited.
  struct Walk {
    // A reference, so the vector must outlive the walk.
    std::vector<Step>& steps;
    // A running total for the whole plan, whereas transfers is passed by value and measures depth.
    // Two transfers per level make 65536 routes at level 16 without exceeding the depth limit, so
    // depth alone would not stop them.
    std::uint32_t visits = 0;
  };
  std::expected<void, OcioError> route(std::string_view source, std::string_view destination, Walk& walk,
                                       std::uint32_t transfers) const;
  // Undoing A then B means undoing B first and then A, so an inverted group runs its children last
  // to first, each inverted. Two inversions cancel, so an inverse transform inside an inverted
  // group runs forwards.
  std::expected<void, OcioError> flatten(const Transform& t, bool inverse, Walk& walk, std::uint32_t transfers) const;
};

std::expected<Transform, OcioError> transform(const yaml::Value& value);
std::optional<std::vector<float>> floats(const yaml::Value& value, std::size_t n);

}  // namespace te_image::ocio
