#pragma once
// The Kaiser-windowed sinc shared by the stream resampler and varispeed.
#include <cmath>

namespace te_audio::detail {

inline constexpr double kaiser_beta = 8.6;

// Modified Bessel function of order 0 by its power series.
inline double bessel_i0(double z) {
  double sum = 1.0;
  double term = 1.0;
  const double half = z / 2.0;
  for (int k = 1; k <= 31; ++k) {
    const double f = half / k;
    term *= f * f;
    sum += term;
    if (term < 1e-16 * sum) break;
  }
  return sum;
}

inline const double i0_beta = bessel_i0(kaiser_beta);

// Weight of a tap at distance x from the read position, half-width l, cut-off c.
inline double kernel(double x, double l, double c) {
  if (std::fabs(x) > l) return 0.0;
  const double r = x / l;
  const double window = bessel_i0(kaiser_beta * std::sqrt(1.0 - r * r)) / i0_beta;
  const double y = x * c;
  const double sinc = y == 0.0 ? 1.0 : std::sin(M_PI * y) / (M_PI * y);
  return window * sinc;
}

}  // namespace te_audio::detail
