#include "te_audio/reverb.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <immintrin.h>

#include <te_time/numeric.hpp>

#include "effect_util.hpp"
#include "reverb_paths.hpp"

namespace te_audio::reverb {

using te_audio::detail::sample_at;
using te_time::numeric::clamp_crossing;
using te_time::numeric::round_half_away;
using te_time::numeric::saturating_cast;

std::size_t line_length(std::size_t tuning, std::size_t channel, std::uint32_t rate) {
  const auto n = round_half_away<std::int64_t>(static_cast<double>(tuning) * rate / 44100.0);
  const std::int64_t len = n + static_cast<std::int64_t>(channel_spread * channel);
  return len < 1 ? 1 : static_cast<std::size_t>(len);
}

std::expected<Reverb, te_audio::effect::VersionRefused> Reverb::make(te_types::id::NodeId id, std::uint32_t version,
                                                                     te_types::channels::ChannelLayout channels,
                                                                     te_time::sample_rate::SampleRate rate,
                                                                     Animated<double> amount, Animated<double> size,
                                                                     Animated<double> damping, Animated<double> width) {
  if (version != te_audio::effect::effect_version)
    return std::unexpected(te_audio::effect::VersionRefused{version, te_audio::effect::effect_version});
  return Reverb(id, channels, rate, std::move(amount), std::move(size), std::move(damping), std::move(width));
}

void Reverb::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(1);
  amount_.fingerprint(fp);
  size_.fingerprint(fp);
  damping_.fingerprint(fp);
  width_.fingerprint(fp);
  fp.u64(channels_.channel_count()).u64(rate_.value);
}

bool Reverb::silent_wet() const {
  if (const double* a = amount_.static_value()) return *a <= 0;
  for (const auto& k : amount_.curve()->keys())
    if (!(k.value <= 0)) return false;
  return true;
}

std::size_t Reverb::warmup() const {
  if (silent_wet()) return 0;
  const double big = te_audio::effect::largest(size_);
  const float f = clamp_crossing(static_cast<float>(big), 0.0f, 1.0f) * 0.18f + 0.7f;
  double need = 0;
  if (f > 0 && f < 1)
    need = std::ceil((-4.0 / std::log10(static_cast<double>(f))) * (23.0 + 1617.0 * rate_.value / 44100.0));
  return std::min(saturating_cast<std::size_t>(need), saturating_cast<std::size_t>(3.0 * rate_.value));
}

namespace {

// A run's frames go through the filters in pieces no longer than the shortest delay: within such
// a piece every comb and all-pass reads only values written before it, so the filters work
// through the piece four or eight frames per instruction (of two voices at once with the widest
// registers). Only the combs' damping stores stay a frame-by-frame recurrence, of four or eight
// combs at a time.
constexpr std::size_t piece_max = te_audio::detail::run_grid;

// A delay line kept as a sliding window over a longer buffer: a piece reads its outputs at the
// window's start and appends its inputs after the window's end; the window moves back to the
// buffer's front when the slack runs out.
class Line {
 public:
  static constexpr std::size_t slack = 16 * piece_max;

  explicit Line(std::size_t delay) : delay_(delay), buf_(new float[delay + slack]) {
    std::fill(buf_.get(), buf_.get() + delay, 0.0f);
  }
  std::size_t delay() const { return delay_; }
  float* out() { return buf_.get() + base_; }
  float* in() { return buf_.get() + base_ + delay_; }
  void advance(std::size_t m) {
    base_ += m;
    if (base_ + piece_max > slack) {
      std::memmove(buf_.get(), buf_.get() + base_, delay_ * sizeof(float));
      base_ = 0;
    }
  }

 private:
  std::size_t delay_;
  std::size_t base_ = 0;
  std::unique_ptr<float[]> buf_;
};

struct Voice {
  std::vector<Line> combs, allpasses;
  float store[8] = {};

  Voice(std::size_t channel, std::uint32_t rate) {
    combs.reserve(8);
    allpasses.reserve(4);
    for (std::size_t i = 0; i < 8; ++i) combs.emplace_back(line_length(comb_tunings[i], channel, rate));
    for (std::size_t i = 0; i < 4; ++i) allpasses.emplace_back(line_length(allpass_tunings[i], channel, rate));
  }
  std::size_t shortest() const {
    std::size_t m = combs[0].delay();
    for (const auto& l : combs) m = std::min(m, l.delay());
    for (const auto& l : allpasses) m = std::min(m, l.delay());
    return m;
  }

  // Frames from t of one piece of x through the combs and the all-passes; s receives the wet
  // values. The lines do not advance here: a piece may be shared out between the wide pass and
  // this one.
  void piece(std::size_t t, const float* x, std::size_t len, float damp, float feedback, float* s) {
    const float* outs[8];
    float* ins[8];
    for (std::size_t i = 0; i < 8; ++i) {
      outs[i] = combs[i].out();
      ins[i] = combs[i].in();
    }
    const float keep = 1.0f - damp;
    // Four frames at a time: the combs' outputs come as one register per comb; turned into one
    // register per frame (four combs each), the damping stores of four combs advance together
    // frame by frame; turned back, they give the combs' new inputs.
    const __m128 vkeep = _mm_set1_ps(keep), vd = _mm_set1_ps(damp);
    const __m128 vin = _mm_set1_ps(0.015f), vfb = _mm_set1_ps(feedback);
    const float* aouts[4];
    float* ains[4];
    for (std::size_t j = 0; j < 4; ++j) {
      aouts[j] = allpasses[j].out();
      ains[j] = allpasses[j].in();
    }
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 st0 = _mm_loadu_ps(store), st1 = _mm_loadu_ps(store + 4);
    for (; t + 4 <= len; t += 4) {
      __m128 sum = _mm_setzero_ps();
      __m128 a[4], b[4];
      for (std::size_t i = 0; i < 4; ++i) {
        const __m128 out = _mm_loadu_ps(outs[i] + t);
        sum = _mm_add_ps(sum, out);
        a[i] = _mm_mul_ps(out, vkeep);
      }
      for (std::size_t i = 0; i < 4; ++i) {
        const __m128 out = _mm_loadu_ps(outs[4 + i] + t);
        sum = _mm_add_ps(sum, out);
        b[i] = _mm_mul_ps(out, vkeep);
      }
      // The all-passes in series over the combs' sum.
      for (std::size_t j = 0; j < 4; ++j) {
        const __m128 o = _mm_loadu_ps(aouts[j] + t);
        const __m128 v = _mm_add_ps(sum, _mm_mul_ps(o, half));
        _mm_storeu_ps(ains[j] + t, v);
        sum = _mm_sub_ps(o, _mm_mul_ps(v, half));
      }
      _mm_storeu_ps(s + t, sum);
      _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
      _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
      for (std::size_t u = 0; u < 4; ++u) {
        st0 = _mm_add_ps(a[u], _mm_mul_ps(st0, vd));
        st1 = _mm_add_ps(b[u], _mm_mul_ps(st1, vd));
        a[u] = st0;
        b[u] = st1;
      }
      _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
      _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
      const __m128 xs = _mm_mul_ps(_mm_loadu_ps(x + t), vin);
      for (std::size_t i = 0; i < 4; ++i) {
        _mm_storeu_ps(ins[i] + t, _mm_add_ps(xs, _mm_mul_ps(a[i], vfb)));
        _mm_storeu_ps(ins[4 + i] + t, _mm_add_ps(xs, _mm_mul_ps(b[i], vfb)));
      }
    }
    _mm_storeu_ps(store, st0);
    _mm_storeu_ps(store + 4, st1);
    for (; t < len; ++t) {
      float sum = 0.0f;
      const float xs = x[t] * 0.015f;
      for (std::size_t i = 0; i < 8; ++i) {
        const float out = outs[i][t];
        sum += out;
        store[i] = out * keep + store[i] * damp;
        ins[i][t] = xs + store[i] * feedback;
      }
      for (std::size_t j = 0; j < 4; ++j) {
        const float o = aouts[j][t];
        const float v = sum + o * 0.5f;
        ains[j][t] = v;
        sum = o - v * 0.5f;
      }
      s[t] = sum;
    }
  }
  void advance(std::size_t len) {
    for (auto& l : combs) l.advance(len);
    for (auto& l : allpasses) l.advance(len);
  }
};

// The same steps eight frames and eight combs per instruction where the processor has the wider
// registers. The damping stores are a recurrence frame by frame, one chain per voice; two voices
// go through each group of frames side by side so their chains overlap. Every lane does the
// four-frame pass's operations in the same order, so the samples are the same.
#define TE_WIDE __attribute__((target("avx2")))
#define TE_WIDE_INLINE __attribute__((target("avx2"), always_inline)) inline

struct WideLanes {
  const float* outs[8];
  float* ins[8];
  const float* aouts[4];
  float* ains[4];
  const float* x;
  float* s;
};

TE_WIDE_INLINE void transpose8(__m256 (&r)[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

struct WideGains {
  __m256 keep, damp, in, feedback, half;
};

// Frames t to t + 7 of one voice; st holds its eight damping stores.
TE_WIDE_INLINE void wide_step(const WideLanes& l, std::size_t t, const WideGains& g, __m256& st) {
  __m256 sum = _mm256_setzero_ps();
  __m256 a[8];
  for (std::size_t i = 0; i < 8; ++i) {
    const __m256 out = _mm256_loadu_ps(l.outs[i] + t);
    sum = _mm256_add_ps(sum, out);
    a[i] = _mm256_mul_ps(out, g.keep);
  }
  for (std::size_t j = 0; j < 4; ++j) {
    const __m256 o = _mm256_loadu_ps(l.aouts[j] + t);
    const __m256 v = _mm256_add_ps(sum, _mm256_mul_ps(o, g.half));
    _mm256_storeu_ps(l.ains[j] + t, v);
    sum = _mm256_sub_ps(o, _mm256_mul_ps(v, g.half));
  }
  _mm256_storeu_ps(l.s + t, sum);
  transpose8(a);
  for (std::size_t u = 0; u < 8; ++u) {
    st = _mm256_add_ps(a[u], _mm256_mul_ps(st, g.damp));
    a[u] = st;
  }
  transpose8(a);
  const __m256 xs = _mm256_mul_ps(_mm256_loadu_ps(l.x + t), g.in);
  for (std::size_t i = 0; i < 8; ++i)
    _mm256_storeu_ps(l.ins[i] + t, _mm256_add_ps(xs, _mm256_mul_ps(a[i], g.feedback)));
}

// The whole groups of eight frames of a piece for one or two voices; answers the frames done.
TE_WIDE std::size_t wide_piece(Voice* const* v, const float* const* x, float* const* s, std::size_t count,
                               std::size_t len, float damp, float feedback) {
  WideLanes l[2];
  for (std::size_t c = 0; c < count; ++c) {
    for (std::size_t i = 0; i < 8; ++i) {
      l[c].outs[i] = v[c]->combs[i].out();
      l[c].ins[i] = v[c]->combs[i].in();
    }
    for (std::size_t j = 0; j < 4; ++j) {
      l[c].aouts[j] = v[c]->allpasses[j].out();
      l[c].ains[j] = v[c]->allpasses[j].in();
    }
    l[c].x = x[c];
    l[c].s = s[c];
  }
  const WideGains g{_mm256_set1_ps(1.0f - damp), _mm256_set1_ps(damp), _mm256_set1_ps(0.015f),
                    _mm256_set1_ps(feedback), _mm256_set1_ps(0.5f)};
  std::size_t t = 0;
  if (count == 2) {
    __m256 st0 = _mm256_loadu_ps(v[0]->store), st1 = _mm256_loadu_ps(v[1]->store);
    for (; t + 8 <= len; t += 8) {
      wide_step(l[0], t, g, st0);
      wide_step(l[1], t, g, st1);
    }
    _mm256_storeu_ps(v[0]->store, st0);
    _mm256_storeu_ps(v[1]->store, st1);
  } else {
    __m256 st0 = _mm256_loadu_ps(v[0]->store);
    for (; t + 8 <= len; t += 8) wide_step(l[0], t, g, st0);
    _mm256_storeu_ps(v[0]->store, st0);
  }
  return t;
}

// With 512-bit registers the two voices share each register, one voice in each half, so one
// instruction does the work of two; the shuffles keep to their halves.
// GCC 12 reports the intrinsics' own undefined placeholders as uninitialised once inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define TE_WIDER __attribute__((target("avx512f")))
#define TE_WIDER_INLINE __attribute__((target("avx512f"), always_inline)) inline

TE_WIDER_INLINE __m512 pair_load(const float* p, const float* q) {
  const __m256d lo = _mm256_castps_pd(_mm256_loadu_ps(p)), hi = _mm256_castps_pd(_mm256_loadu_ps(q));
  return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1));
}

TE_WIDER_INLINE void pair_store(float* p, float* q, __m512 v) {
  _mm256_storeu_ps(p, _mm512_castps512_ps256(v));
  _mm256_storeu_ps(q, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
}

TE_WIDER_INLINE void transpose8_halves(__m512 (&r)[8], __m512i lo, __m512i hi) {
  const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]), t1 = _mm512_unpackhi_ps(r[0], r[1]);
  const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]), t3 = _mm512_unpackhi_ps(r[2], r[3]);
  const __m512 t4 = _mm512_unpacklo_ps(r[4], r[5]), t5 = _mm512_unpackhi_ps(r[4], r[5]);
  const __m512 t6 = _mm512_unpacklo_ps(r[6], r[7]), t7 = _mm512_unpackhi_ps(r[6], r[7]);
  const __m512 u0 = _mm512_shuffle_ps(t0, t2, 0x44), u1 = _mm512_shuffle_ps(t0, t2, 0xEE);
  const __m512 u2 = _mm512_shuffle_ps(t1, t3, 0x44), u3 = _mm512_shuffle_ps(t1, t3, 0xEE);
  const __m512 u4 = _mm512_shuffle_ps(t4, t6, 0x44), u5 = _mm512_shuffle_ps(t4, t6, 0xEE);
  const __m512 u6 = _mm512_shuffle_ps(t5, t7, 0x44), u7 = _mm512_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm512_permutex2var_ps(u0, lo, u4);
  r[1] = _mm512_permutex2var_ps(u1, lo, u5);
  r[2] = _mm512_permutex2var_ps(u2, lo, u6);
  r[3] = _mm512_permutex2var_ps(u3, lo, u7);
  r[4] = _mm512_permutex2var_ps(u0, hi, u4);
  r[5] = _mm512_permutex2var_ps(u1, hi, u5);
  r[6] = _mm512_permutex2var_ps(u2, hi, u6);
  r[7] = _mm512_permutex2var_ps(u3, hi, u7);
}

// The whole groups of eight frames of a piece for two voices; answers the frames done.
TE_WIDER std::size_t wider_piece(Voice* const* v, const float* const* x, float* const* s, std::size_t len,
                                 float damp, float feedback) {
  WideLanes l[2];
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 8; ++i) {
      l[c].outs[i] = v[c]->combs[i].out();
      l[c].ins[i] = v[c]->combs[i].in();
    }
    for (std::size_t j = 0; j < 4; ++j) {
      l[c].aouts[j] = v[c]->allpasses[j].out();
      l[c].ains[j] = v[c]->allpasses[j].in();
    }
  }
  const __m512 keep = _mm512_set1_ps(1.0f - damp), vd = _mm512_set1_ps(damp), vin = _mm512_set1_ps(0.015f);
  const __m512 vfb = _mm512_set1_ps(feedback), half = _mm512_set1_ps(0.5f);
  // Within each half: the low 128 bits of both sources, or the high 128 bits of both.
  const __m512i lo = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
  const __m512i hi = _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
  __m512 st = pair_load(v[0]->store, v[1]->store);
  std::size_t t = 0;
  for (; t + 8 <= len; t += 8) {
    __m512 sum = _mm512_setzero_ps();
    __m512 a[8];
    for (std::size_t i = 0; i < 8; ++i) {
      const __m512 out = pair_load(l[0].outs[i] + t, l[1].outs[i] + t);
      sum = _mm512_add_ps(sum, out);
      a[i] = _mm512_mul_ps(out, keep);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      const __m512 o = pair_load(l[0].aouts[j] + t, l[1].aouts[j] + t);
      const __m512 w = _mm512_add_ps(sum, _mm512_mul_ps(o, half));
      pair_store(l[0].ains[j] + t, l[1].ains[j] + t, w);
      sum = _mm512_sub_ps(o, _mm512_mul_ps(w, half));
    }
    pair_store(s[0] + t, s[1] + t, sum);
    transpose8_halves(a, lo, hi);
    for (std::size_t u = 0; u < 8; ++u) {
      st = _mm512_add_ps(a[u], _mm512_mul_ps(st, vd));
      a[u] = st;
    }
    transpose8_halves(a, lo, hi);
    const __m512 xs = _mm512_mul_ps(pair_load(x[0] + t, x[1] + t), vin);
    for (std::size_t i = 0; i < 8; ++i)
      pair_store(l[0].ins[i] + t, l[1].ins[i] + t, _mm512_add_ps(xs, _mm512_mul_ps(a[i], vfb)));
  }
  pair_store(v[0]->store, v[1]->store, st);
  return t;
}

#undef TE_WIDER
#undef TE_WIDER_INLINE
#pragma GCC diagnostic pop
#undef TE_WIDE
#undef TE_WIDE_INLINE

std::atomic<detail::Widest> register_limit{detail::Widest::bits512};

bool has_wider() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return yes;
}

bool has_wide() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

// Every comb and all-pass of a fresh voice holds zeros, and silence leaves them so: silent
// pre-roll before any sound needs no filtering.
bool silent(const te_audio::block::BlockView& in, std::size_t from, std::size_t m, std::uint16_t ch) {
  for (std::size_t c = 0; c < ch; ++c) {
    const float* p = in.plane_ptr(c) + from;
    for (std::size_t j = 0; j < m; ++j)
      if (p[j] != 0.0f) return false;
  }
  return true;
}

}  // namespace

std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> Reverb::process(
    const te_audio::effect::ProcessSpan& sp) const {
  try {
    const auto ch = static_cast<std::uint16_t>(channels_.channel_count());
    const std::size_t w = sp.warmup, n = w + sp.frames;
    if (auto ok = te_audio::detail::check_span(sp, ch, n); !ok) return std::unexpected(ok.error());
    auto out = sp.pool.acquire(ch, sp.frames);
    if (!out) return std::unexpected(out.error());
    if (ch == 0) return std::move(*out).freeze(sp.time);
    if (silent_wet()) {
      for (std::size_t c = 0; c < ch; ++c)
        if (sp.frames > 0) std::memcpy(out->plane_ptr(c), sp.input.plane_ptr(c) + w, sp.frames * sizeof(float));
      return std::move(*out).freeze(sp.time);
    }
    std::vector<float> wet(ch * piece_max);
    std::vector<Voice> voices;
    voices.reserve(ch);
    for (std::size_t c = 0; c < ch; ++c) voices.emplace_back(c, rate_.value);
    std::size_t shortest = piece_max;
    for (const auto& v : voices) shortest = std::min(shortest, v.shortest());
    bool fresh = true;
    const auto limit = register_limit.load(std::memory_order_relaxed);
    const bool wide = limit != detail::Widest::bits128 && has_wide();
    const bool wider = limit == detail::Widest::bits512 && has_wider();
    const std::int64_t s0 = sp.start - static_cast<std::int64_t>(w);
    for (std::size_t k = 0; k < n;) {
      const std::int64_t a0 = s0 + static_cast<std::int64_t>(k);
      const std::size_t m = te_audio::detail::run_length(a0, n - k);
      if (fresh && k + m <= w && silent(sp.input, k, m, ch)) {
        k += m;
        continue;
      }
      fresh = false;
      auto at = [&](const Animated<double>& v) {
        return clamp_crossing(static_cast<float>(sample_at(v, rate_, a0, sp.time)), 0.0f, 1.0f);
      };
      const float a = at(amount_), dry = 1.0f - a;
      const float feedback = at(size_) * 0.18f + 0.7f;
      const float damp = at(damping_) * 0.4f;
      const float wd = at(width_), wet1 = wd * 0.5f + 0.5f, wet2 = (1.0f - wd) * 0.5f;
      // Pieces of about equal length, in whole groups of eight where the delays allow.
      const std::size_t pieces = (m + shortest - 1) / shortest;
      const std::size_t even = std::min(shortest, ((m + pieces - 1) / pieces + 7) / 8 * 8);
      for (std::size_t p = 0; p < m;) {
        const std::size_t len = std::min(even, m - p);
        for (std::size_t c = 0; c < ch; c += 2) {
          const std::size_t count = std::min<std::size_t>(2, ch - c);
          Voice* vs[2] = {&voices[c], &voices[c + count - 1]};
          const float* xs[2] = {sp.input.plane_ptr(c) + k + p, sp.input.plane_ptr(c + count - 1) + k + p};
          float* ss[2] = {wet.data() + c * piece_max + p, wet.data() + (c + count - 1) * piece_max + p};
          const std::size_t done = wider && count == 2 ? wider_piece(vs, xs, ss, len, damp, feedback)
                                   : wide ? wide_piece(vs, xs, ss, count, len, damp, feedback)
                                          : 0;
          for (std::size_t q = 0; q < count; ++q) {
            vs[q]->piece(done, xs[q], len, damp, feedback, ss[q]);
            vs[q]->advance(len);
          }
        }
        p += len;
      }
      for (std::size_t j = std::max(k, w); j < k + m; ++j) {
        const std::size_t t = j - k;
        float total = 0.0f;
        for (std::size_t c = 0; c < ch; ++c) total += wet[c * piece_max + t];
        for (std::size_t c = 0; c < ch; ++c) {
          const float own = wet[c * piece_max + t];
          const float mixed = ch >= 2 ? wet1 * own + wet2 * (total - own) / static_cast<float>(ch - 1) : own;
          out->plane_ptr(c)[j - w] = sp.input.plane_ptr(c)[j] * dry + mixed * a;
        }
      }
      k += m;
    }
    return std::move(*out).freeze(sp.time);
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

void detail::limit_registers(detail::Widest widest) { register_limit.store(widest, std::memory_order_relaxed); }

}  // namespace te_audio::reverb
