/*
 * Estimates how the picture moved between two frames. Patch::reduce brings each frame to the same
 * small square, and between compares two such patches, so frame size no longer matters there. The
 * transforms fft and fft2 overwrite their real and imaginary spans in place.
 */
#pragma once
// Frame-to-frame motion: translation by phase correlation, small rotation from sub-blocks.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "te_image/error.hpp"

namespace te_image::motion {

inline constexpr std::uint32_t patch_side = 128;

struct Patch {
  // A filled patch has 128 * 128 = 16384 values.
  std::vector<float> values;  // 128 x 128, row-major

  static std::expected<Patch, error::ImageError> reduce(std::span<const float> samples, std::uint32_t width,
                                                        std::uint32_t height);
};

struct Motion {
  float dx = 0, dy = 0, rotation = 0;
};

struct Shift {
  float dx = 0, dy = 0;
};

Motion between(const Patch& earlier, const Patch& later);
Shift shift(std::span<const float> a, std::span<const float> b, std::uint32_t n);
std::vector<float> windowed(std::span<const float> values, std::uint32_t n);
void fft(std::span<float> re, std::span<float> im, bool inverse);
void fft2(std::span<float> re, std::span<float> im, std::uint32_t n, bool inverse);
float subsample(std::span<const float> grid, std::uint32_t n, std::uint32_t column, std::uint32_t row, bool horizontal);

}  // namespace te_image::motion
