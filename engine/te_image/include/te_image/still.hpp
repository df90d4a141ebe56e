#pragma once
// Still images: PNG, JPEG, WebP and TIFF bytes to a frame, and frames to PNG bytes.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "te_image/colour.hpp"
#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_time/time.hpp"

namespace te_image::pool {
class FramePool;
}

namespace te_image::still {

using error::ImageError;
using frame::Frame;
using te_time::time::RationalTime;

enum class StillFormat : std::uint8_t { Png = 0, Jpeg = 1, WebP = 2, Tiff = 3 };

// "PNG", "JPEG", "WebP", "TIFF".
std::string_view display(StillFormat f);

struct Unrecognised {
  bool operator==(const Unrecognised&) const = default;
};
struct Malformed {
  StillFormat format{};
  std::string detail;  // the decoder's own description
  bool operator==(const Malformed&) const = default;
};
struct Unsupported {
  StillFormat format{};
  std::string_view what;  // static text
  bool operator==(const Unsupported&) const = default;
};
struct Image {
  ImageError error;
  bool operator==(const Image&) const = default;
};

struct StillError {
  using Variant = std::variant<Unrecognised, Malformed, Unsupported, Image>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  StillError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly
  StillError(ImageError e) : value(Image{std::move(e)}) {}  // NOLINT

  template <class Case>
  const Case* get() const {
    return std::get_if<Case>(&value);
  }
  bool operator==(const StillError&) const = default;

  std::string text() const;
};

struct DecodedStill {
  std::optional<std::vector<std::uint8_t>> icc_profile;
  Frame frame;
  colour::ColourSpace colour;
  bool straight_alpha = true;
};

inline constexpr std::uint64_t still_byte_budget = 1073741824;      // 1 GiB
inline constexpr std::uint64_t tiff_value_limit = 1048576;          // 1 MiB
inline constexpr std::uint64_t tiff_buffer_limit = 134217728;       // 128 MiB
inline constexpr std::uint32_t jpeg_largest_side = 65536;

// Every still is tagged sRGB, whatever the file says.
inline constexpr colour::ColourSpace still_colour{colour::Primaries::Bt709, colour::TransferFunction::Srgb,
                                                  colour::MatrixCoefficients::Identity, colour::SignalRange::Full};

// From at most the first 12 bytes.
std::optional<StillFormat> sniff(std::span<const std::uint8_t> bytes);

std::expected<DecodedStill, StillError> decode(std::span<const std::uint8_t> bytes, const pool::FramePool& pool,
                                               RationalTime pts);
std::expected<DecodedStill, StillError> decode_as(StillFormat format, std::span<const std::uint8_t> bytes,
                                                  const pool::FramePool& pool, RationalTime pts);

// Tightly packed rows of width x channels samples (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA).
std::expected<Frame, ImageError> frame_from_u8(const pool::FramePool& pool, std::uint32_t width,
                                               std::uint32_t height, std::span<const std::uint8_t> samples,
                                               std::uint32_t channels, RationalTime pts);
std::expected<Frame, ImageError> frame_from_u16(const pool::FramePool& pool, std::uint32_t width,
                                                std::uint32_t height, std::span<const std::uint16_t> samples,
                                                std::uint32_t channels, RationalTime pts);

// Rgba8, Rgba16, Grey8 or Grey16 as a complete PNG file; `straight` false unpremultiplies.
std::expected<std::vector<std::uint8_t>, StillError> encode_png(const Frame& frame, bool straight);

}  // namespace te_image::still
