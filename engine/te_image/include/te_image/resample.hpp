#pragma once
// Separable scaling with one of four filters.
#include <cstdint>
#include <expected>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace te_image::resample {

enum class Resampler : std::uint8_t { Nearest = 0, Triangle = 1, CatmullRom = 2, Lanczos3 = 3 };

// Support radius in source pixels at scale 1.
float radius(Resampler filter);
// Kernel weight at distance x >= 0 from the sampling centre.
float kernel(Resampler filter, float x);

// The filter of one axis: a run of consecutive source indices with weights per destination index.
struct Taps {
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> counts;
  std::vector<std::uint32_t> offsets;
  std::vector<float> weights;

  static Taps make(std::uint32_t source_length, std::uint32_t destination_length, Resampler filter);
};

std::expected<frame::Frame, error::ImageError> scale(const frame::Frame& frame, std::uint32_t width,
                                                     std::uint32_t height, Resampler filter,
                                                     const pool::FramePool& pool);

// Fits the picture into the box with its proportions kept; the bars beside it are transparent.
std::expected<frame::Frame, error::ImageError> scale_into(const frame::Frame& frame, std::uint32_t box_width,
                                                          std::uint32_t box_height, Resampler filter,
                                                          const pool::FramePool& pool);

}  // namespace te_image::resample
