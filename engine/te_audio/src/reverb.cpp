#include "te_audio/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <xmmintrin.h>

#include <te_time/numeric.hpp>

#include "effect_util.hpp"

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
// through the piece four frames per instruction. Only the combs' damping stores stay a
// frame-by-frame recurrence, of four combs at a time.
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

  // One piece of x through the combs and the all-passes; s receives the wet values.
  void piece(const float* x, std::size_t len, float damp, float feedback, float* s) {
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
    std::size_t t = 0;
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
    for (auto& l : combs) l.advance(len);
    for (auto& l : allpasses) l.advance(len);
  }
};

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
      // Pieces of about equal length, in whole groups of four where the delays allow.
      const std::size_t pieces = (m + shortest - 1) / shortest;
      const std::size_t even = std::min(shortest, ((m + pieces - 1) / pieces + 3) / 4 * 4);
      for (std::size_t p = 0; p < m;) {
        const std::size_t len = std::min(even, m - p);
        for (std::size_t c = 0; c < ch; ++c)
          voices[c].piece(sp.input.plane_ptr(c) + k + p, len, damp, feedback, wet.data() + c * piece_max + p);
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

}  // namespace te_audio::reverb
