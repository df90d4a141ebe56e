#pragma once
// Monotone tone curves through control points, baked into a 4096-entry table.
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "te_image/error.hpp"

namespace te_types::fingerprint {
class Fingerprinter;
}

namespace te_image::curve {

using error::ImageError;

inline constexpr std::size_t table_size = 4096;

struct ToneCurve {
  std::vector<float> table;
  float first = 0.0f;
  float last = 1.0f;
  float step = 0.0f;
  float slope_low = 1.0f;
  float slope_high = 1.0f;
  bool identity = false;

  // At least two points with finite coordinates and strictly rising x.
  static std::expected<ToneCurve, ImageError> make(std::span<const std::pair<double, double>> points);

  float at(float x) const;

  te_types::fingerprint::Fingerprinter& fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
};

}  // namespace te_image::curve
