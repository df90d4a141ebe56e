#include "te_audio/stretch.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <emmintrin.h>

#include <te_time/numeric.hpp>

namespace te_audio::stretch {

using te_time::numeric::round_half_away;
using te_time::numeric::saturating_cast;

namespace {

// Linear interpolation at a fractional position; outside the slice reads 0.
inline float read(std::span<const float> in, double x) {
  const std::int64_t n = static_cast<std::int64_t>(in.size());
  // Positions well inside the integer range floor by truncation, without a library call.
  if (x > -4.0e18 && x < 4.0e18) {
    double f = static_cast<double>(static_cast<std::int64_t>(x));
    if (f > x) f -= 1.0;
    const std::int64_t i = static_cast<std::int64_t>(f);
    const float r = static_cast<float>(x - f);
    if (i >= 0 && i + 1 < n) return (1.0f - r) * in[static_cast<std::size_t>(i)] + r * in[static_cast<std::size_t>(i + 1)];
    const float s0 = (i >= 0 && i < n) ? in[static_cast<std::size_t>(i)] : 0.0f;
    const float s1 = (i + 1 >= 0 && i + 1 < n) ? in[static_cast<std::size_t>(i + 1)] : 0.0f;
    return (1.0f - r) * s0 + r * s1;
  }
  const double f = std::floor(x);
  if (!std::isfinite(f)) return 0.0f;
  const std::int64_t i = saturating_cast<std::int64_t>(f);
  const float s0 = (i >= 0 && i < n) ? in[static_cast<std::size_t>(i)] : 0.0f;
  const float s1 = (i + 1 >= 0 && i + 1 < n && i < INT64_MAX) ? in[static_cast<std::size_t>(i + 1)] : 0.0f;
  const float r = static_cast<float>(x - f);
  return (1.0f - r) * s0 + r * s1;
}

// Sums of a[i] × b[i] and of a[i] × b[i + 1] in double precision. Each sum keeps eight partial
// sums (four pairs of lanes over every eight products), then adds them pairwise and the
// remainder in order, so its value does not depend on which lag it was computed beside.
void correlate2(const double* a, const double* b, std::size_t n, double& c0, double& c1) {
  __m128d p0 = _mm_setzero_pd(), p1 = _mm_setzero_pd(), p2 = _mm_setzero_pd(), p3 = _mm_setzero_pd();
  __m128d q0 = _mm_setzero_pd(), q1 = _mm_setzero_pd(), q2 = _mm_setzero_pd(), q3 = _mm_setzero_pd();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128d a0 = _mm_loadu_pd(a + i), a1 = _mm_loadu_pd(a + i + 2);
    const __m128d a2 = _mm_loadu_pd(a + i + 4), a3 = _mm_loadu_pd(a + i + 6);
    p0 = _mm_add_pd(p0, _mm_mul_pd(a0, _mm_loadu_pd(b + i)));
    q0 = _mm_add_pd(q0, _mm_mul_pd(a0, _mm_loadu_pd(b + i + 1)));
    p1 = _mm_add_pd(p1, _mm_mul_pd(a1, _mm_loadu_pd(b + i + 2)));
    q1 = _mm_add_pd(q1, _mm_mul_pd(a1, _mm_loadu_pd(b + i + 3)));
    p2 = _mm_add_pd(p2, _mm_mul_pd(a2, _mm_loadu_pd(b + i + 4)));
    q2 = _mm_add_pd(q2, _mm_mul_pd(a2, _mm_loadu_pd(b + i + 5)));
    p3 = _mm_add_pd(p3, _mm_mul_pd(a3, _mm_loadu_pd(b + i + 6)));
    q3 = _mm_add_pd(q3, _mm_mul_pd(a3, _mm_loadu_pd(b + i + 7)));
  }
  auto finish = [&](__m128d s0, __m128d s1, __m128d s2, __m128d s3, const double* bb) {
    s0 = _mm_add_pd(_mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)), _mm_setzero_pd());
    double lanes[2];
    _mm_storeu_pd(lanes, s0);
    double sum = lanes[0] + lanes[1];
    for (std::size_t j = i; j < n; ++j) sum += a[j] * bb[j];
    return sum;
  };
  c0 = finish(p0, p1, p2, p3, b);
  c1 = finish(q0, q1, q2, q3, b + 1);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b) != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

Stretcher::Stretcher(te_time::sample_rate::SampleRate rate) {
  const double r = static_cast<double>(rate.value);
  hop_ = std::max<std::size_t>(1, round_half_away<std::size_t>(r / 1000.0 * 40.0 * 0.5));
  window_ = 2 * hop_;
  search_ = std::max<std::size_t>(1, round_half_away<std::size_t>(r / 1000.0 * 10.0));
  hann_.resize(window_);
  for (std::size_t j = 0; j < window_; ++j)
    hann_[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(j) / static_cast<double>(window_)));
}

std::size_t Stretcher::reach(double speed) const {
  const double s = std::isfinite(speed) ? std::min(std::fabs(speed), 4.0) + 1.0 : 2.0;
  return saturating_cast<std::size_t>(std::ceil(static_cast<double>(window_) * s)) + search_ + 2;
}

void Stretcher::render(std::span<const float> input, const StretchRequest& req, std::span<float> output) const {
  std::fill(output.begin(), output.end(), 0.0f);
  const std::size_t n = output.size();
  if (n == 0 || input.empty() || !std::isfinite(req.speed) || !(req.speed > 0.0)) return;
  const std::int64_t hop = static_cast<std::int64_t>(hop_);
  const std::int64_t end = req.out_start + static_cast<std::int64_t>(n);
  const std::size_t n0 = search_ / 20 >= 3 ? search_ / 20 : 2;
  // The grain reads of one placement, interpolated once: the reference span and the lagged spans
  // overlap, so the search reads from one buffer covering hop + search samples.
  std::vector<float> buf(hop_ + search_ + 1);
  std::vector<double> wide(buf.size() + 1);
  std::vector<double> squares(buf.size() + 1);
  for (std::int64_t f = (floor_div(req.out_start, hop) - 1) * hop; f < end; f += hop) {
    const double k = static_cast<double>(f - req.out_start) * req.speed + req.start;
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = read(input, k + static_cast<double>(i));
    for (std::size_t i = 0; i < buf.size(); ++i) wide[i] = static_cast<double>(buf[i]);
    // Running sums of squares: the energy of any hop-long stretch is a difference of two.
    squares[0] = 0.0;
    for (std::size_t i = 0; i < buf.size(); ++i) squares[i + 1] = squares[i] + wide[i] * wide[i];
    const double energy = squares[hop_];
    double shift = 0.0;
    if (energy > 1e-12) {
      double best_score = 0.3;
      std::size_t best = 0;
      auto consider = [&](std::size_t lag, double c) {
        const double p = squares[lag + hop_] - squares[lag];
        if (p <= 1e-12) return;
        const double score = c / std::sqrt(p * energy);
        if (score > best_score) {
          best_score = score;
          best = lag;
        }
      };
      // Lags two at a time; the last one pairs with a lag past the search, which is not used
      // (the buffer holds one sample more for it).
      for (std::size_t lag = n0; lag <= search_; lag += 2) {
        double c0, c1;
        correlate2(wide.data(), wide.data() + lag, hop_, c0, c1);
        consider(lag, c0);
        if (lag + 1 <= search_) consider(lag + 1, c1);
      }
      if (best != 0) {
        const double t = static_cast<double>(best);
        double r = std::fmod(-static_cast<double>(f) * (req.speed - 1.0), t);
        if (r < 0) r += t;
        if (r > t / 2) r -= t;
        const double lim = static_cast<double>(search_);
        shift = te_time::numeric::clamp_crossing(r, -lim, lim);
      }
    }
    const double pos = k + shift;
    for (std::size_t j = 0; j < window_; ++j) {
      const std::int64_t o = f - req.out_start + static_cast<std::int64_t>(j);
      if (o < 0) continue;
      if (o >= static_cast<std::int64_t>(n)) break;
      output[static_cast<std::size_t>(o)] += hann_[j] * read(input, pos + static_cast<double>(j));
    }
  }
}

}  // namespace te_audio::stretch
