#pragma once
// YCbCr and grey frames from decoders into RGBA8 or RGBA32F.
#include <cstdint>
#include <expected>

#include "te_image/colour.hpp"
#include "te_image/error.hpp"
#include "te_image/format.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace te_image::unpack {

// Code levels of one depth and range, in single precision.
struct RangeConstants {
  float luma_offset;
  float luma_span;
  float chroma_span;
  float chroma_centre;
  float largest_code;
};
RangeConstants range_constants(colour::SignalRange range, std::uint32_t bits);

// Bits of code per sample of the YCbCr and grey formats (8, 10 or 16); 0 for RGBA formats.
std::uint32_t code_bits(format::PixelFormat f);

std::expected<frame::Frame, error::ImageError> unpack(const frame::Frame& frame, colour::ColourSpace colour,
                                                      format::ChromaSiting siting, format::PixelFormat target,
                                                      const pool::FramePool& pool);

}  // namespace te_image::unpack
