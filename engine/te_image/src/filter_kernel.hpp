#pragma once
// The resampling kernels as inline functions, so per-pixel samplers can have them compiled in
// for one filter instead of calling out for every tap.
#include <cmath>

#include "te_image/resample.hpp"

namespace te_image::resample::filters {

inline constexpr float pi = 3.14159265358979323846f;

template <Resampler F>
inline float kernel_at(float x) {
  if constexpr (F == Resampler::Nearest) {
    return x <= 0.5f ? 1.0f : 0.0f;
  } else if constexpr (F == Resampler::Triangle) {
    const float t = 1.0f - x;  // max(1 - x, 0); NaN gives 0, as fmax would
    return t > 0.0f ? t : 0.0f;
  } else if constexpr (F == Resampler::CatmullRom) {
    if (x < 1.0f) return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
    if (x < 2.0f) return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
    return 0.0f;
  } else {
    if (x < 0.000001f) return 1.0f;
    if (x >= 3.0f) return 0.0f;
    const float px = pi * x;
    return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
  }
}

}  // namespace te_image::resample::filters
