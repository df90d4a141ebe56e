#pragma once
// RGBA or grey frames into a delivery format for an encoder.
#include <cstdint>
#include <expected>
#include <vector>

#include "te_image/colour.hpp"
#include "te_image/error.hpp"
#include "te_image/format.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace te_image::pack {

// The chroma grid of a target: factor 2 on a subsampled axis, offset (factor - 1) / 2 where the
// siting puts chroma half-way.
struct Grid {
  float factor_x = 1, factor_y = 1;
  float offset_x = 0, offset_y = 0;
  std::uint32_t chroma_width = 0, chroma_height = 0;
  static Grid of(format::PixelFormat format, format::ChromaSiting siting, std::uint32_t width, std::uint32_t height);
};

// The triangle chroma filter of one axis: identity, or up to four (index, weight) taps per position.
struct Taps {
  struct Tap {
    std::uint32_t index = 0;
    float weight = 0;
  };
  struct Position {
    std::array<Tap, 4> taps{};
    std::uint32_t used = 0;
  };
  bool identity = true;
  std::vector<Position> positions;

  static Taps along(std::uint32_t count, std::uint32_t full_length, float factor, float offset);
};

std::expected<frame::Frame, error::ImageError> pack(const frame::Frame& frame, format::PixelFormat target,
                                                    colour::ColourSpace colour, format::ChromaSiting siting,
                                                    const pool::FramePool& pool);

}  // namespace te_image::pack
