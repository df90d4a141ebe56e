#pragma once
// Exact quarter turns and mirroring, in every pixel format.
#include <cstdint>
#include <expected>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace te_image::orient {

struct QuarterTurn {
  std::uint8_t turns = 0;  // clockwise, 0..3
  // The nearest quarter turn; 45, 135 and 225 go up, 315 goes to 0.
  static QuarterTurn from_degrees(std::int32_t degrees);
  bool operator==(const QuarterTurn&) const = default;
};

// Mirrors left to right first (when asked), then turns.
std::expected<frame::Frame, error::ImageError> orient(const frame::Frame& frame, bool mirror, QuarterTurn turn,
                                                      const pool::FramePool& pool);

}  // namespace te_image::orient
