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
  const double f = std::floor(x);
  if (!std::isfinite(f)) return 0.0f;
  const std::int64_t i = saturating_cast<std::int64_t>(f);
  const std::int64_t n = static_cast<std::int64_t>(in.size());
  const float s0 = (i >= 0 && i < n) ? in[static_cast<std::size_t>(i)] : 0.0f;
  const float s1 = (i + 1 >= 0 && i + 1 < n && i < INT64_MAX) ? in[static_cast<std::size_t>(i + 1)] : 0.0f;
  const float r = static_cast<float>(x - f);
  return (1.0f - r) * s0 + r * s1;
}

// Sum of a[i] × b[i] in double precision, two lanes at a time.
double correlate(const float* a, const float* b, std::size_t n) {
  __m128d acc0 = _mm_setzero_pd(), acc1 = _mm_setzero_pd(), acc2 = _mm_setzero_pd(), acc3 = _mm_setzero_pd();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128 fa = _mm_loadu_ps(a + i), fb = _mm_loadu_ps(b + i);
    const __m128 ga = _mm_loadu_ps(a + i + 4), gb = _mm_loadu_ps(b + i + 4);
    acc0 = _mm_add_pd(acc0, _mm_mul_pd(_mm_cvtps_pd(fa), _mm_cvtps_pd(fb)));
    acc1 = _mm_add_pd(acc1, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(fa, fa)), _mm_cvtps_pd(_mm_movehl_ps(fb, fb))));
    acc2 = _mm_add_pd(acc2, _mm_mul_pd(_mm_cvtps_pd(ga), _mm_cvtps_pd(gb)));
    acc3 = _mm_add_pd(acc3, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(ga, ga)), _mm_cvtps_pd(_mm_movehl_ps(gb, gb))));
  }
  acc0 = _mm_add_pd(_mm_add_pd(acc0, acc1), _mm_add_pd(acc2, acc3));
  acc1 = _mm_setzero_pd();
  double lanes[2];
  _mm_storeu_pd(lanes, _mm_add_pd(acc0, acc1));
  double sum = lanes[0] + lanes[1];
  for (; i < n; ++i) sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
  return sum;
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
  std::vector<double> squares(buf.size() + 1);
  for (std::int64_t f = (floor_div(req.out_start, hop) - 1) * hop; f < end; f += hop) {
    const double k = static_cast<double>(f - req.out_start) * req.speed + req.start;
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = read(input, k + static_cast<double>(i));
    // Running sums of squares: the energy of any hop-long stretch is a difference of two.
    squares[0] = 0.0;
    for (std::size_t i = 0; i < buf.size(); ++i)
      squares[i + 1] = squares[i] + static_cast<double>(buf[i]) * static_cast<double>(buf[i]);
    const double energy = squares[hop_];
    double shift = 0.0;
    if (energy > 1e-12) {
      double best_score = 0.3;
      std::size_t best = 0;
      for (std::size_t lag = n0; lag <= search_; ++lag) {
        const double p = squares[lag + hop_] - squares[lag];
        const double c = correlate(buf.data(), buf.data() + lag, hop_);
        if (p <= 1e-12) continue;
        const double score = c / std::sqrt(p * energy);
        if (score > best_score) {
          best_score = score;
          best = lag;
        }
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
      const float w = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(j) /
                                                               static_cast<double>(window_)));
      output[static_cast<std::size_t>(o)] += w * read(input, pos + static_cast<double>(j));
    }
  }
}

}  // namespace te_audio::stretch
