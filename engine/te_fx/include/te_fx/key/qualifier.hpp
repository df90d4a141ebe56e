#pragma once
// A hue, saturation and luma qualifier: the coverage of one pixel, for the effect masks.
#include <array>
#include <utility>

namespace te_fx::key::qualifier {

struct Qualifier {
  std::pair<float, float> hue{0, 0};  // degrees, from towards increasing hue to, wrapping at 360
  float hue_soft = 0;
  std::pair<float, float> sat{0, 1};  // between the smaller and the larger
  float sat_soft = 0;
  std::pair<float, float> lum{0, 1};
  float lum_soft = 0;

  // In [0, 1].
  float coverage(std::array<float, 3> rgb) const;
};

}  // namespace te_fx::key::qualifier
