#include "te_audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

#include <emmintrin.h>

#include <te_time/numeric.hpp>

#include "kernel.hpp"

namespace te_audio::resample {

using te_audio::detail::kernel;
using te_audio::error::OutOfMemory;
using te_audio::error::TooLong;
using te_audio::error::WrongChannelCount;
using te_time::numeric::saturating_cast;

namespace {

using i128 = __int128;

i128 floor_div(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}
i128 ceil_div(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if ((a % b) != 0 && a > 0) ++q;
  return q;
}

constexpr std::uint32_t max_cached_phases = 4096;

te_time::time::RationalTime stamp(SampleRate rate, std::int64_t index) {
  return te_time::time::RationalTime{index, te_time::rational::Rational::constant(rate.value, 1)};
}

}  // namespace

Resampler::Resampler(SampleRate from, SampleRate to, std::uint16_t channels)
    : history_(channels), from_(from), to_(to), channels_(channels) {
  // A zero rate is refused by every call; the sizes then only need to stay finite.
  const double ratio = to.value == 0 ? 1.0 : std::max(static_cast<double>(from.value) / static_cast<double>(to.value), 1.0);
  half_ = saturating_cast<std::size_t>(std::ceil(24.0 * ratio));
  cutoff_ = std::min(1.0, 1.0 / ratio);
  const std::uint32_t g = std::gcd(from.value, to.value);
  const std::uint32_t period = g == 0 ? 0 : to.value / g;
  if (from != to && period != 0 && period <= max_cached_phases && half_ <= 4096) phases_ = period;
}

std::expected<AudioBlock, AudioError> Resampler::process(const BlockView& input, const BlockPool& pool) {
  if (from_.value == 0 || to_.value == 0)
    return std::unexpected(AudioError(te_audio::error::ImpossibleRatio{from_.value, to_.value}));
  if (input.channels != channels_) return std::unexpected(AudioError(WrongChannelCount{channels_, input.channels}));
  const std::size_t n = input.frames;
  if (from_ == to_) {
    auto buf = pool.acquire(channels_, n);
    if (!buf) return std::unexpected(buf.error());
    for (std::size_t c = 0; c < channels_; ++c)
      if (n > 0) std::memcpy(buf->plane_ptr(c), input.plane_ptr(c), n * sizeof(float));
    const std::int64_t first = next_out_;
    total_ += static_cast<std::int64_t>(n);
    next_out_ += static_cast<std::int64_t>(n);
    return std::move(*buf).freeze(stamp(to_, first));
  }
  // A failed call must leave the stream as it was, so the append is undone on any failure.
  const std::size_t kept = history_len();
  try {
    for (std::size_t c = 0; c < channels_; ++c) {
      const float* p = input.plane_ptr(c);
      history_[c].insert(history_[c].end(), p, p + n);
    }
  } catch (...) {
    for (auto& h : history_) h.resize(std::min(h.size(), kept));
    return std::unexpected(AudioError(OutOfMemory{n * sizeof(float) * channels_}));
  }
  total_ += static_cast<std::int64_t>(n);
  auto out = emit(pool, false);
  if (!out) {
    for (auto& h : history_) h.resize(kept);
    total_ -= static_cast<std::int64_t>(n);
  }
  return out;
}

std::expected<AudioBlock, AudioError> Resampler::flush(const BlockPool& pool) {
  if (from_.value == 0 || to_.value == 0)
    return std::unexpected(AudioError(te_audio::error::ImpossibleRatio{from_.value, to_.value}));
  if (from_ == to_) {
    auto buf = pool.acquire(channels_, 0);
    if (!buf) return std::unexpected(buf.error());
    return std::move(*buf).freeze(stamp(to_, next_out_));
  }
  return emit(pool, true);
}

std::expected<AudioBlock, AudioError> Resampler::emit(const BlockPool& pool, bool final) {
  const i128 from = from_.value, to = to_.value;
  const i128 half = static_cast<i128>(half_);
  // Smallest n >= next_out with floor(from n / to) > limit.
  const i128 limit = final ? static_cast<i128>(total_) - 1 : static_cast<i128>(total_) - 1 - half;
  i128 e = std::max<i128>(next_out_, ceil_div((limit + 1) * to, from));
  const i128 count = e - next_out_;
  if (count > static_cast<i128>(te_audio::block::max_frames))
    return std::unexpected(AudioError(TooLong{static_cast<std::size_t>(std::min<i128>(count, std::numeric_limits<std::int64_t>::max())),
                                              te_audio::block::max_frames}));
  const std::size_t frames = static_cast<std::size_t>(count);
  auto buf = pool.acquire(channels_, frames);
  if (!buf) return std::unexpected(buf.error());

  const std::size_t taps = 2 * half_;
  try {
    weights_.resize(taps);
    if (phases_ != 0 && phase_ready_.empty()) {
      phase_weights_.resize(phases_ * (taps + 1));
      phase_ready_.assign(phases_, false);
    }
  } catch (...) {
    return std::unexpected(AudioError(OutOfMemory{taps * sizeof(double)}));
  }
  const i128 step = phases_ != 0 ? to / static_cast<i128>(phases_) : 1;  // the gcd of the rates
  const std::int64_t hist_len = static_cast<std::int64_t>(history_len());
  const double l = static_cast<double>(half_);
  for (std::size_t k = 0; k < frames; ++k) {
    const i128 n = static_cast<i128>(next_out_) + static_cast<i128>(k);
    const i128 s = floor_div(from * n, to);
    const double d = static_cast<double>(from * n - s * to) / static_cast<double>(to);
    const std::int64_t first_tap = static_cast<std::int64_t>(s - half + 1);
    const double* weights = weights_.data();
    double wsum = 0.0;
    auto compute = [&](double* w) {
      double sum = 0.0;
      for (std::size_t t = 0; t < taps; ++t) {
        const double x = static_cast<double>(static_cast<std::int64_t>(t) - static_cast<std::int64_t>(half_) + 1) - d;
        w[t] = kernel(x, l, cutoff_);
        sum += w[t];
      }
      return sum;
    };
    if (phases_ != 0) {
      const std::size_t phase = static_cast<std::size_t>((from * n - s * to) / step);
      double* w = phase_weights_.data() + phase * (taps + 1);
      if (!phase_ready_[phase]) {
        w[taps] = compute(w);
        phase_ready_[phase] = true;
      }
      weights = w;
      wsum = w[taps];
    } else {
      wsum = compute(weights_.data());
    }
    for (std::size_t c = 0; c < channels_; ++c) {
      const float* h = history_[c].data();
      double acc = 0.0;
      for (std::size_t t = 0; t < taps; ++t) {
        const std::int64_t idx = first_tap + static_cast<std::int64_t>(t) - base_;
        const double v = (idx >= 0 && idx < hist_len) ? static_cast<double>(h[idx]) : 0.0;
        acc += v * weights[t];
      }
      buf->plane_ptr(c)[k] = wsum == 0.0 ? 0.0f : static_cast<float>(acc / wsum);
    }
  }
  const std::int64_t first = next_out_;
  next_out_ = static_cast<std::int64_t>(e);
  const i128 b = floor_div(from * e, to) + 1 - half;
  if (b > base_) {
    const std::size_t drop =
        static_cast<std::size_t>(std::min<i128>(b - base_, static_cast<i128>(history_len())));
    for (auto& h : history_) h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ = static_cast<std::int64_t>(b);
  }
  return std::move(*buf).freeze(stamp(to_, first));
}

std::size_t speed_reach(double speed) {
  if (!std::isfinite(speed)) return 25;
  const double h = std::clamp(std::fabs(speed), 1.0, 16.0);
  return static_cast<std::size_t>(std::ceil(h * 24.0)) + 1;
}

namespace {

// Varispeed scales the kernel with the speed h: half-width 24 h and cut-off 1 / h, so a tap at
// distance x weighs K(|x| / (24 h)) with one fixed shape K on [0, 1]. K is tabulated once per
// process as a cubic per interval through the exact values of the neighbouring grid points; the
// interpolation error stays near 1e-9 of the kernel's peak, far below the f32 output's resolution.
// 24 × 172 intervals put the integer distances of unit speed on grid points, where the table gives
// the directly evaluated weights.
class SpeedKernel {
 public:
  static constexpr std::size_t intervals = 24 * 172;
  // The table runs a tenth past the window's edge along the shape's smooth continuation, for the
  // phase tables below, which interpolate across the edge.
  static constexpr std::size_t covered = intervals + intervals / 10;

  SpeedKernel() : poly_(4 * (covered + 1)) {
    std::vector<double> g(covered + 5);  // g[j + 1] is K(j / intervals), j from -1 to covered + 3
    for (std::size_t i = 0; i < g.size(); ++i) {
      const double j = std::fabs(static_cast<double>(i) - 1.0);
      g[i] = j <= intervals ? te_audio::detail::kernel(24.0 * j / intervals, 24.0, 1.0) : beyond(j / intervals);
    }
    for (std::size_t j = 0; j <= covered; ++j) {
      const double ym = g[j], y0 = g[j + 1], y1 = g[j + 2], y2 = g[j + 3];
      double* c = poly_.data() + 4 * j;
      c[0] = y0;
      c[1] = -ym / 3.0 - y0 / 2.0 + y1 - y2 / 6.0;
      c[2] = (ym + y1) / 2.0 - y0;
      c[3] = (y2 - ym) / 6.0 + (y0 - y1) / 2.0;
    }
  }

  // Weight at t = |x| × intervals / half-width, 0 <= t <= covered.
  double at(double t) const {
    const auto j = static_cast<std::uint32_t>(t);
    const double f = t - static_cast<double>(j);
    const double* c = poly_.data() + 4 * j;
    return c[0] + f * (c[1] + f * (c[2] + f * c[3]));
  }
  // Four coefficients per interval, constant term first.
  const double* data() const { return poly_.data(); }

 private:
  // The same shape just past the window's edge (the Bessel series continued to a negative
  // argument), so the last intervals interpolate a smooth curve.
  static double beyond(double r) {
    const double q = te_audio::detail::kaiser_beta * te_audio::detail::kaiser_beta * (1.0 - r * r) / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 40; ++k) {
      term *= q / (static_cast<double>(k) * k);
      sum += term;
    }
    const double y = 24.0 * r;
    return sum / te_audio::detail::i0_beta * std::sin(M_PI * y) / (M_PI * y);
  }

  std::vector<double> poly_;
};

// Null when the table could not be allocated; varispeed then evaluates the kernel tap by tap.
const SpeedKernel* speed_kernel() {
  static const std::unique_ptr<SpeedKernel> k = []() -> std::unique_ptr<SpeedKernel> {
    try {
      return std::make_unique<SpeedKernel>();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }();
  return k.get();
}

// At a speed h that holds across a block the taps of an output sample depend only on its read
// position's fraction φ: tap k of 2R + 1 (R = ⌈24 h⌉) lies at distance k − R − φ. The weights are
// tabulated for φ on a grid of `phases` steps per sample and interpolated by a cubic through four
// neighbouring rows, so an output sample reads its weights contiguously. With hP near 512 the
// phase interpolation adds about 1e-10 to the shape table's error.
struct PhaseKernel {
  double h, l;
  std::size_t reach, width, phases;
  std::vector<double> rows;  // phases + 3 rows of `width` weights; row r is φ = (r − 1) / phases

  PhaseKernel(double speed, const SpeedKernel& k) : h(speed), l(24.0 * speed) {
    reach = static_cast<std::size_t>(std::ceil(l));
    width = 2 * reach + 2;
    phases = std::max<std::size_t>(32, static_cast<std::size_t>(std::ceil(512.0 / h)));
    rows.assign((phases + 3) * width, 0.0);
    const double scale = static_cast<double>(SpeedKernel::intervals) / l;
    for (std::size_t r = 0; r < phases + 3; ++r) {
      const double phi = (static_cast<double>(r) - 1.0) / static_cast<double>(phases);
      for (std::size_t t = 0; t <= 2 * reach; ++t) {
        const double u = std::fabs(static_cast<double>(t) - static_cast<double>(reach) - phi) * scale;
        rows[r * width + t] = u <= static_cast<double>(SpeedKernel::covered) ? k.at(u) : 0.0;
      }
    }
  }
};

// A few tables per thread, for the speeds of the clips it renders; null when out of memory.
const PhaseKernel* phase_kernel(double h, const SpeedKernel& k) {
  thread_local std::unique_ptr<PhaseKernel> cache[4];
  thread_local std::size_t next = 0;
  for (const auto& c : cache)
    if (c && c->h == h) return c.get();
  auto& slot = cache[next++ % 4];
  try {
    slot = std::make_unique<PhaseKernel>(h, k);
  } catch (const std::bad_alloc&) {
    slot.reset();
  }
  return slot.get();
}

// One output sample from the phase table, when every tap lies on the input.
inline float phase_sample(const PhaseKernel& pk, const float* in, std::int64_t o, double p) {
  const std::int64_t first = o - static_cast<std::int64_t>(pk.reach);
  const double phi = p - static_cast<double>(o);
  const double s = phi * static_cast<double>(pk.phases);
  std::size_t j = static_cast<std::size_t>(s);
  if (j >= pk.phases) j = pk.phases - 1;
  const double a = s - static_cast<double>(j);
  // Cubic Lagrange weights of the rows at φ − 1/P, φ, φ + 1/P, φ + 2/P (in steps of the grid).
  const __m128d b0 = _mm_set1_pd(-a * (a - 1.0) * (a - 2.0) / 6.0);
  const __m128d b1 = _mm_set1_pd((a + 1.0) * (a - 1.0) * (a - 2.0) / 2.0);
  const __m128d b2 = _mm_set1_pd(-(a + 1.0) * a * (a - 2.0) / 2.0);
  const __m128d b3 = _mm_set1_pd((a + 1.0) * a * (a - 1.0) / 6.0);
  const double* r0 = pk.rows.data() + j * pk.width;
  const double* r1 = r0 + pk.width;
  const double* r2 = r1 + pk.width;
  const double* r3 = r2 + pk.width;
  const float* src = in + first;
  auto weights = [&](std::size_t k) {
    __m128d w = _mm_mul_pd(b0, _mm_loadu_pd(r0 + k));
    w = _mm_add_pd(w, _mm_mul_pd(b1, _mm_loadu_pd(r1 + k)));
    w = _mm_add_pd(w, _mm_mul_pd(b2, _mm_loadu_pd(r2 + k)));
    return _mm_add_pd(w, _mm_mul_pd(b3, _mm_loadu_pd(r3 + k)));
  };
  auto samples = [&](std::size_t k) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + k))));
  };
  // Only the first two taps and the last can lie beyond the half-width, where the weight is 0.
  const __m128d vl = _mm_set1_pd(pk.l);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d x01 = _mm_sub_pd(_mm_set_pd(static_cast<double>(first + 1), static_cast<double>(first)), _mm_set1_pd(p));
  __m128d vw = _mm_and_pd(weights(0), _mm_cmple_pd(_mm_and_pd(x01, magnitude), vl));
  __m128d va = _mm_mul_pd(samples(0), vw);
  const std::size_t last = 2 * pk.reach;
  std::size_t k = 2;
  for (; k + 2 <= last; k += 2) {
    const __m128d w = weights(k);
    vw = _mm_add_pd(vw, w);
    va = _mm_add_pd(va, _mm_mul_pd(samples(k), w));
  }
  double lanes[2];
  _mm_storeu_pd(lanes, vw);
  double wsum = lanes[0] + lanes[1];
  _mm_storeu_pd(lanes, va);
  double acc = lanes[0] + lanes[1];
  for (; k <= last; ++k) {
    double w = r0[k] * _mm_cvtsd_f64(b0) + r1[k] * _mm_cvtsd_f64(b1) + r2[k] * _mm_cvtsd_f64(b2) +
               r3[k] * _mm_cvtsd_f64(b3);
    if (std::fabs(static_cast<double>(first + static_cast<std::int64_t>(k)) - p) > pk.l) w = 0.0;
    wsum += w;
    acc += static_cast<double>(src[k]) * w;
  }
  return wsum == 0.0 ? 0.0f : static_cast<float>(acc / wsum);
}

}  // namespace

void resample_speed(std::span<const float> input, const SpeedSpan& span, std::span<float> output) {
  const std::size_t count = output.size();
  if (count == 0) return;
  const double cnt = static_cast<double>(count);
  const double a = span.start;
  const double dist = span.end - span.start;
  double b = span.speed;
  double e = (dist - b * cnt) / (cnt * cnt);
  bool constant = !std::isfinite(b);
  if (!constant) {
    const double sign = b * dist;
    constant = std::isnan(sign) || sign < 0.0 || span.end == span.start || !std::isfinite(e);
  }
  if (!constant) {
    const double fin = (2.0 * e * cnt + b) * dist;
    constant = std::isnan(fin) || fin < 0.0;
  }
  if (constant) {
    b = dist / cnt;
    e = 0.0;
  }
  const SpeedKernel* table = speed_kernel();
  const std::int64_t len = static_cast<std::int64_t>(input.size());
  const float* in = input.data();
  auto speed_at = [&](double nd) {
    const double h = std::fabs(2.0 * e * nd + b);
    return std::isfinite(h) ? std::clamp(h, 1.0, 16.0) : 1.0;
  };
  // The speed is linear in n and keeps its sign, so equal clamped speeds at both ends hold
  // throughout the block.
  const double h_first = speed_at(0.0);
  const PhaseKernel* pk =
      table != nullptr && h_first == speed_at(cnt - 1.0) ? phase_kernel(h_first, *table) : nullptr;
  for (std::size_t n = 0; n < count; ++n) {
    const double nd = static_cast<double>(n);
    const double h = speed_at(nd);
    const double l = 24.0 * h;
    const double p = e * nd * nd + b * nd + a;
    const std::int64_t o = saturating_cast<std::int64_t>(std::floor(p));
    const std::int64_t reach = static_cast<std::int64_t>(std::ceil(l));
    // Far outside the input every tap reads silence; also keeps the tap indices from overflowing.
    if (o < -reach || o > len + reach || !std::isfinite(p)) {
      output[n] = 0.0f;
      continue;
    }
    if (pk != nullptr && o - reach >= 0 && o + reach < len) {
      output[n] = phase_sample(*pk, in, o, p);
      continue;
    }
    if (table == nullptr) {
      const double c = 1.0 / h;
      double acc = 0.0, wsum = 0.0;
      for (std::int64_t t = o - reach; t <= o + reach; ++t) {
        const double w = te_audio::detail::kernel(static_cast<double>(t) - p, l, c);
        wsum += w;
        if (t >= 0 && t < len) acc += static_cast<double>(in[t]) * w;
      }
      output[n] = wsum == 0.0 ? 0.0f : static_cast<float>(acc / wsum);
      continue;
    }
    const SpeedKernel& kern = *table;
    const double scale = static_cast<double>(SpeedKernel::intervals) / l;
    auto weight = [&](std::int64_t t) {
      const double x = std::fabs(static_cast<double>(t) - p);
      return x > l ? 0.0 : kern.at(x * scale);
    };
    // Taps before the input, on it, and after it. Taps on the input go in pairs, one per lane.
    const std::int64_t first = o - reach, last = o + reach;
    const std::int64_t lo = std::clamp<std::int64_t>(0, first, last + 1);
    const std::int64_t hi = std::clamp<std::int64_t>(len, lo, last + 1);
    double before = 0.0, after = 0.0, acc = 0.0;
    for (std::int64_t t = first; t < lo; ++t) before += weight(t);
    std::int64_t t = lo;
    if (hi - lo >= 2) {
      const __m128d vp = _mm_set1_pd(p), vl = _mm_set1_pd(l), vscale = _mm_set1_pd(scale);
      const __m128d edge = _mm_set1_pd(static_cast<double>(SpeedKernel::intervals));
      const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
      const __m128d two = _mm_set1_pd(2.0);
      const double* poly = kern.data();
      __m128d vt = _mm_set_pd(static_cast<double>(t + 1), static_cast<double>(t));
      __m128d vw = _mm_setzero_pd(), va = _mm_setzero_pd();
      for (; t + 2 <= hi; t += 2) {
        const __m128d x = _mm_and_pd(_mm_sub_pd(vt, vp), magnitude);
        const __m128d inside = _mm_cmple_pd(x, vl);
        const __m128d u = _mm_min_pd(_mm_mul_pd(x, vscale), edge);
        const __m128i j = _mm_cvttpd_epi32(u);
        const __m128d f = _mm_sub_pd(u, _mm_cvtepi32_pd(j));
        const double* c0 = poly + 4 * static_cast<std::uint32_t>(_mm_cvtsi128_si32(j));
        const double* c1 = poly + 4 * static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(j, 1)));
        const __m128d lo01 = _mm_loadu_pd(c0), hi01 = _mm_loadu_pd(c1);
        const __m128d lo23 = _mm_loadu_pd(c0 + 2), hi23 = _mm_loadu_pd(c1 + 2);
        __m128d w = _mm_unpackhi_pd(lo23, hi23);
        w = _mm_add_pd(_mm_unpacklo_pd(lo23, hi23), _mm_mul_pd(f, w));
        w = _mm_add_pd(_mm_unpackhi_pd(lo01, hi01), _mm_mul_pd(f, w));
        w = _mm_add_pd(_mm_unpacklo_pd(lo01, hi01), _mm_mul_pd(f, w));
        w = _mm_and_pd(w, inside);
        const __m128d sv = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + t))));
        vw = _mm_add_pd(vw, w);
        va = _mm_add_pd(va, _mm_mul_pd(sv, w));
        vt = _mm_add_pd(vt, two);
      }
      double lanes[2];
      _mm_storeu_pd(lanes, vw);
      before += lanes[0] + lanes[1];
      _mm_storeu_pd(lanes, va);
      acc = lanes[0] + lanes[1];
    }
    for (; t < hi; ++t) {
      const double w = weight(t);
      before += w;
      acc += static_cast<double>(in[t]) * w;
    }
    for (t = hi; t <= last; ++t) after += weight(t);
    const double wsum = before + after;
    output[n] = wsum == 0.0 ? 0.0f : static_cast<float>(acc / wsum);
  }
}

}  // namespace te_audio::resample
