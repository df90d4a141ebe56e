#pragma once
// Separable symmetric blur: box and Gaussian, edge pixels repeated.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace te_image::blur {

enum class BlurShape : std::uint8_t { Gaussian = 0, Box = 1 };

// Radii beyond the largest frame side are refused: the kernel would only grow past any picture.
inline constexpr double max_radius = 65536.0;

// w[0] the centre tap, w[i] each of the two taps at distance i; normalised to a total of 1.
std::vector<float> kernel(BlurShape shape, float radius);

std::expected<void, error::ImageError> blur_plane(std::span<float> plane, std::uint32_t width, std::uint32_t height,
                                                  BlurShape shape, double radius);

std::expected<frame::Frame, error::ImageError> blur(const frame::Frame& frame, BlurShape shape, double radius,
                                                    const pool::FramePool& pool);

// The vertical pass for one output row of four-float pixels.
void down(std::span<const float* const> rows, std::uint32_t y, std::span<const float> kernel, std::uint32_t width,
          std::span<float> out);

}  // namespace te_image::blur
