/*
 * Looks up blend modes by key or code and composites one premultiplied pixel over another. blend()
 * divides each colour channel by its alpha, passes the straight values to apply(), and weighs the
 * result by the product of the two alphas. A mode's numeric value is both its code and its index
 * into the key and name tables, so all of them must keep the same order.
 */
#include "te_image/blend.hpp"

#include <cmath>

namespace te_image::blend {

namespace {
constexpr std::array<std::string_view, BlendMode::count> names = {
    "Normal", "Add",  "Multiply",  "Screen",    "Overlay",    "Darken",   "Lighten",
    "Dodge",  "Burn", "HardLight", "SoftLight", "Difference", "Exclusion"};

// min/max that return the other operand when one is NaN.
inline float min_nan(float a, float b) { return std::fmin(a, b); }
inline float max_nan(float a, float b) { return std::fmax(a, b); }
}  // namespace

std::optional<BlendMode> BlendMode::from_key(std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].size() == key.size() && keys[i] == key) return BlendMode(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::optional<BlendMode> BlendMode::from_code(std::uint32_t code) {
  if (code >= count) return std::nullopt;
  return BlendMode(static_cast<Value>(code));
}

std::string_view BlendMode::key() const { return keys.at(value_); }
std::string_view BlendMode::name() const { return names.at(value_); }

float BlendMode::apply(float B, float S) const {
  switch (value_) {
    case Normal: return S;
    case Add: return B + S;
    case Multiply: return B * S;
    case Screen: return B + S - B * S;
    case Overlay: {
      // Overlay is HardLight with the operands swapped: here the backdrop B picks the branch.
      if (B <= 0.5f) return 2.0f * B * S;
      const float t = 2.0f * B - 1.0f;
      return S + t - t * S;
    }
    case Darken: return min_nan(B, S);
    case Lighten: return max_nan(B, S);
    case Dodge: {
      const float w = max_nan(max_nan(B, S), 1.0f);
      if (B <= 0.0f) return 0.0f;
      // Returning here keeps the divisor 1 - S / w above zero. With B = 0.25 and S = 0.5, w is 1
      // and the result is 0.25 / 0.5 = 0.5.
      if (S >= w) return w;
      return min_nan(B / (1.0f - S / w), w);
    }
    case Burn: {
      const float w = max_nan(max_nan(B, S), 1.0f);
      // Tested before S, so a backdrop already at w stays there even when S is 0.
      if (w - B <= 0.0f) return w;
      if (S <= 0.0f) return 0.0f;
      return w - min_nan((w - B) / (1.0f - (w - S) / w), w);
    }
    case HardLight: {
      if (S <= 0.5f) return B * (2.0f * S);
      const float t = 2.0f * S - 1.0f;
      return B + t - t * B;
    }
    case SoftLight: {
      if (S <= 0.5f) return B - (1.0f - 2.0f * S) * B * (1.0f - B);
      // Both pieces give 0.5 at B = 0.25, so the curve has no jump there.
      const float d = B <= 0.25f ? ((16.0f * B - 12.0f) * B + 4.0f) * B : std::sqrt(max_nan(B, 0.0f));
      return B + (2.0f * S - 1.0f) * (d - B);
    }
    case Difference: return std::fabs(B - S);
    case Exclusion: return B + S - 2.0f * B * S;
  }
  return S;
}

Pixel blend(BlendMode mode, Pixel s, Pixel b) {
  const float sa = s.a, ba = b.a;
  const float k = sa * ba;
  auto channel = [&](float sc, float bc) {
    float x = 0.0f;
    // When either alpha is zero the mode term has no weight, and skipping it avoids dividing by
    // zero.
    if (k > 0.0f) x = mode.apply(bc / ba, sc / sa);
    return bc * (1.0f - sa) + sc * (1.0f - ba) + k * x;
  };
  Pixel out;
  out.r = channel(s.r, b.r);
  out.g = channel(s.g, b.g);
  out.b = channel(s.b, b.b);
  out.a = sa + ba * (1.0f - sa);
  return out;
}

}  // namespace te_image::blend
