#pragma once
// The grade's power function, written with bit-mask selects instead of branches so that row
// loops over it vectorise (the compiler keeps float selects as branches while comparisons may
// trap); every step is the scalar definition's.
#include <bit>
#include <cstdint>

namespace te_fx::detail {

// c ? a : b without a branch.
inline float pick(bool c, float a, float b) {
  const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

inline float approx_pow(float x, float p) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t sign = bits & 0x80000000u;
  std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  const std::uint32_t none = 0u - static_cast<std::uint32_t>((magnitude == 0) | (magnitude > 0x7F800000u));
  magnitude = magnitude < 0x00800000u ? 0x00800000u : magnitude;  // subnormals read as 2^-126
  const float m0 = std::bit_cast<float>((magnitude & 0x007FFFFFu) | 0x3F800000u);
  const std::uint32_t upper = static_cast<std::uint32_t>(m0 > 1.4142135f);
  const float m = pick(upper != 0, m0 * 0.5f, m0);
  const float n = static_cast<float>(static_cast<std::int32_t>(magnitude >> 23) - 127 + static_cast<std::int32_t>(upper));
  const float z = (m - 1.0f) / (m + 1.0f);
  const float w = z * z;
  const float log2a = ((((w * 0.11111111f + 0.14285715f) * w + 0.2f) * w + 0.33333334f) * w + 1.0f) * z * 2.88539f + n;
  float y = log2a * p;
  y = pick(y >= -126.0f, y, -126.0f);  // also NaN (a NaN exponent), which must not reach the integer cast
  y = pick(y > 127.0f, 127.0f, y);
  const float r = (y + 12582912.0f) - 12582912.0f;
  const float f = y - r;
  const float two_f =
      ((((((f * 0.0001540353f + 0.0013333558f) * f + 0.009618129f) * f + 0.05550411f) * f + 0.2402265f) * f +
        0.6931472f) *
           f +
       1.0f);
  const float two_r = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(r) + 127) << 23);
  const std::uint32_t result = std::bit_cast<std::uint32_t>(two_r * two_f) | sign;
  return std::bit_cast<float>((sign & none) | (result & ~none));
}

}  // namespace te_fx::detail
