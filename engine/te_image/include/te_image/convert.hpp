#pragma once
// Single-plane rows to and from the float hub row (R, G, B, A as 32-bit floats per pixel), and
// the whole-frame conversion between formats.
#include <cstdint>
#include <expected>
#include <span>

#include "te_image/colour.hpp"
#include "te_image/error.hpp"
#include "te_image/format.hpp"

namespace te_image::frame {
class Frame;
class FrameBuf;
class BufferRef;
}  // namespace te_image::frame
namespace te_image::pool {
class FramePool;
}

namespace te_image::convert {

using error::ImageError;
using format::PixelFormat;

// 4 for RGBA formats, 1 for grey (and any other 8-bit plane read as grey).
constexpr std::uint32_t channels_of(PixelFormat f) { return format::is_rgba(f) ? 4 : 1; }

// Bytes of one sample of the format's plane 0 (1, 2 or 4).
constexpr std::uint32_t sample_bytes(PixelFormat f) {
  switch (f) {
    case PixelFormat::Rgba16:
    case PixelFormat::Rgba16F:
    case PixelFormat::Grey16:
    case PixelFormat::P010: return 2;
    case PixelFormat::Rgba32F:
    case PixelFormat::Grey32F: return 4;
    default: return 1;
  }
}

// The first n elements of a row into n hub pixels. A source or destination too short for n
// elements is a programming error and aborts.
void read_hub_slice(std::span<const std::uint8_t> src, PixelFormat format, std::uint32_t channels, std::size_t n,
                    std::span<float> dst);
// n hub pixels into the first n elements of a row (integer formats clamp to 0..1).
void write_hub_slice(std::span<std::uint8_t> dst, PixelFormat format, std::uint32_t channels, std::size_t n,
                     std::span<const float> src);

std::expected<void, ImageError> read_hub_row(const frame::BufferRef& pixels, PixelFormat format,
                                             std::uint32_t channels, std::uint32_t row, std::uint32_t width,
                                             std::span<float> dst);
std::expected<void, ImageError> write_hub_row(frame::FrameBuf& buf, PixelFormat format, std::uint32_t channels,
                                              std::uint32_t row, std::uint32_t width, std::span<const float> src);

std::expected<void, ImageError> read_rgba_row(const frame::Frame& frame, std::uint32_t row, std::span<float> dst);
std::expected<void, ImageError> write_rgba_row(frame::FrameBuf& buf, std::uint32_t row, std::span<const float> src);

// Half-precision conversions: exact widening; narrowing rounds to nearest even, no clamping.
float half_to_float(std::uint16_t h);
std::uint16_t float_to_half(float f);

// Any frame to another single-plane format (YUV sources through unpack).
std::expected<frame::Frame, ImageError> to_format(const frame::Frame& frame, PixelFormat target,
                                                  colour::ColourSpace colour, format::ChromaSiting siting,
                                                  const pool::FramePool& pool);

}  // namespace te_image::convert
