/*
 * Turns control points into a sampled tone curve and evaluates it. make validates the points, fits
 * a cubic Hermite curve with limited tangents and samples it at even steps; at interpolates
 * linearly between those samples and continues in a straight line beyond both ends. at depends on
 * the table and fields that make fills in.
 */
#include "te_image/curve.hpp"

#include <cmath>

#include "te_image/messages.hpp"
#include "te_time/numeric.hpp"
#include "te_types/fingerprint.hpp"

namespace te_image::curve {

std::expected<ToneCurve, ImageError> ToneCurve::make(std::span<const std::pair<double, double>> points) {
  const std::size_t n = points.size();
  if (n < 2) return std::unexpected(error::InvalidParameter{messages::curve_too_few});
  for (const auto& [x, y] : points)
    if (!std::isfinite(x) || !std::isfinite(y)) return std::unexpected(error::InvalidParameter{messages::curve_not_number});
  // Strictly rising x keeps every interval width above zero, which the divisions below depend on.
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (!(points[i].first < points[i + 1].first))
      return std::unexpected(error::InvalidParameter{messages::curve_not_rising});

  std::vector<double> s(n - 1), m(n);
  for (std::size_t k = 0; k + 1 < n; ++k)
    s[k] = (points[k + 1].second - points[k].second) / (points[k + 1].first - points[k].first);
  m[0] = s[0];
  m[n - 1] = s[n - 2];
  // A point where the slope changes sign or is flat gets a level tangent, so the curve does not
  // swing past it.
  for (std::size_t i = 1; i + 1 < n; ++i) m[i] = s[i - 1] * s[i] <= 0.0 ? 0.0 : (s[i - 1] + s[i]) / 2.0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (s[k] == 0.0) {
      m[k] = 0.0;
      m[k + 1] = 0.0;
      continue;
    }
    const double alpha = m[k] / s[k], beta = m[k + 1] / s[k];
    const double r2 = alpha * alpha + beta * beta;
    // Limits the tangent pair to keep the curve from overshooting inside the interval. With slopes
    // 1 and 8 the middle tangent is 4.5; the first interval has r2 = 21.25 and tau of about 0.651,
    // which cuts it to about 2.93. Later intervals only shrink a shared tangent, so earlier limits
    // still hold.
    if (r2 > 9.0) {
      const double tau = 3.0 / std::sqrt(r2);
      m[k] = tau * alpha * s[k];
      m[k + 1] = tau * beta * s[k];
    }
  }

  ToneCurve c;
  c.table.resize(table_size);
  const double x0 = points[0].first;
  // The 4095 steps here and the index limit 4094 in at both go with table_size and must change
  // together with it.
  const double h = (points[n - 1].first - x0) / 4095.0;
  std::size_t i = 0;
  for (std::size_t k = 0; k < table_size; ++k) {
    const double x = static_cast<double>(k) * h + x0;
    while (x > points[i + 1].first && i + 2 < n) ++i;
    const double xi = points[i].first, xj = points[i + 1].first;
    const double w = xj - xi;
    double t = (x - xi) / w;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double t2 = t * t, t3 = t2 * t;
    const double v = (2 * t3 - 3 * t2 + 1) * points[i].second + (t3 - 2 * t2 + t) * w * m[i] +
                     (-2 * t3 + 3 * t2) * points[i + 1].second + (t3 - t2) * w * m[i + 1];
    c.table[k] = static_cast<float>(v);
  }
  // Pins both ends to the exact control values, free of rounding from the sampling.
  c.table[0] = static_cast<float>(points[0].second);
  c.table[table_size - 1] = static_cast<float>(points[n - 1].second);
  c.first = static_cast<float>(x0);
  c.last = static_cast<float>(points[n - 1].first);
  c.step = static_cast<float>(h);
  c.slope_low = static_cast<float>(m[0]);
  c.slope_high = static_cast<float>(m[n - 1]);
  c.identity = c.slope_low == 1.0f && c.slope_high == 1.0f;
  for (std::size_t k = 0; c.identity && k < table_size; ++k) {
    const float line = static_cast<float>(k) * c.step + c.first;
    if (!(std::fabs(c.table[k] - line) <= 4.7683716e-7f)) c.identity = false;
  }
  return c;
}

float ToneCurve::at(float x) const {
  if (identity) return x;
  if (x <= first) return (x - first) * slope_low + table[0];
  if (x >= last) return (x - last) * slope_high + table[table_size - 1];
  const float p = (x - first) / step;
  // The clamp keeps u + 1 inside the table even if p rounds up to 4095; f is then 1 and the last
  // entry is returned.
  const auto i = te_time::numeric::clamp_crossing<std::int64_t>(
      te_time::numeric::saturating_cast<std::int64_t>(static_cast<double>(p)), 0, 4094);
  const float f = p - static_cast<float>(i);
  const auto u = static_cast<std::size_t>(i);
  return f * table[u + 1] + (1.0f - f) * table[u];
}

te_types::fingerprint::Fingerprinter& ToneCurve::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
  // The length goes in before the samples, so it marks where the table ends and the other fields
  // begin.
  fp.tag("tone-curve").u64(table.size());
  for (float v : table) fp.f64(static_cast<double>(v));
  fp.f64(first).f64(last).f64(slope_low).f64(slope_high);
  return fp;
}

}  // namespace te_image::curve
