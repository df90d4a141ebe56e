#pragma once
// Rebuilding the missing field of interlaced pictures, weaving fields, measuring combing.
#include <cstdint>
#include <expected>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace te_image::deinterlace {

enum class FieldParity : std::uint8_t { TopFirst = 0, BottomFirst = 1 };
enum class DeinterlaceMethod : std::uint8_t { Double = 0, Interpolate = 1, Adaptive = 2 };

// Keeps the rows of `field` (0: even rows, 1: odd rows) and rebuilds the others.
std::expected<frame::Frame, error::ImageError> deinterlace(const frame::Frame& frame, std::uint32_t field,
                                                           DeinterlaceMethod method, const pool::FramePool& pool);

// Even rows from first, odd rows from second.
std::expected<frame::Frame, error::ImageError> weave(const frame::Frame& first, const frame::Frame& second,
                                                     const pool::FramePool& pool);

// Share of plane-0 samples that stand out from both vertical neighbours in the same direction.
std::expected<float, error::ImageError> comb_score(const frame::Frame& frame);

// Plane-0 row as floats on the sample's own scale.
std::expected<std::vector<float>, error::ImageError> row_f32(const frame::Frame& frame, std::uint32_t row);

}  // namespace te_image::deinterlace
