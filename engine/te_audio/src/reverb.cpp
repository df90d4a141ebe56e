#include "te_audio/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Runs are at most one parameter grid step long, and a run's frames go through the filters in
// pieces no longer than any delay line: within such a piece every comb and all-pass reads only
// values written before it, so each filter can work through the piece one stage at a time, four
// samples per instruction. Only the combs' damping stores stay a sample-by-sample recurrence.
constexpr std::size_t piece_max = te_audio::detail::run_grid;

struct Line {
  std::vector<float> buf;
  std::size_t pos = 0;

  std::size_t room() const { return buf.size() - pos; }
  float* at() { return buf.data() + pos; }
  void advance(std::size_t m) {
    pos += m;
    if (pos == buf.size()) pos = 0;
  }
};

struct Voice {
  Line combs[8];
  float store[8] = {};
  Line allpasses[4];

  Voice(std::size_t channel, std::uint32_t rate) {
    for (std::size_t i = 0; i < 8; ++i) combs[i].buf.assign(line_length(comb_tunings[i], channel, rate), 0.0f);
    for (std::size_t i = 0; i < 4; ++i) allpasses[i].buf.assign(line_length(allpass_tunings[i], channel, rate), 0.0f);
  }

  // Feeds m <= piece_max frames of x and writes their wet values; `work` holds 8 × piece_max floats.
  void run(const float* x, std::size_t m, float damp, float feedback, float* wet, float* work) {
    for (std::size_t k = 0; k < m;) {
      std::size_t len = m - k;
      for (const auto& l : combs) len = std::min(len, l.room());
      for (const auto& l : allpasses) len = std::min(len, l.room());
      piece(x + k, len, damp, feedback, wet + k, work);
      for (auto& l : combs) l.advance(len);
      for (auto& l : allpasses) l.advance(len);
      k += len;
    }
  }

 private:
  void piece(const float* x, std::size_t len, float damp, float feedback, float* s, float* work) {
    float* lines[8];
    for (std::size_t i = 0; i < 8; ++i) lines[i] = combs[i].at();
    const float keep = 1.0f - damp;
    // The combs' outputs: their sum, and the undamped part of each store update.
    std::size_t t = 0;
    const __m128 vkeep = _mm_set1_ps(keep);
    for (; t + 4 <= len; t += 4) {
      __m128 sum = _mm_setzero_ps();
      for (std::size_t i = 0; i < 8; ++i) {
        const __m128 out = _mm_loadu_ps(lines[i] + t);
        sum = _mm_add_ps(sum, out);
        _mm_storeu_ps(work + i * piece_max + t, _mm_mul_ps(out, vkeep));
      }
      _mm_storeu_ps(s + t, sum);
    }
    for (; t < len; ++t) {
      float sum = 0.0f;
      for (std::size_t i = 0; i < 8; ++i) {
        sum += lines[i][t];
        work[i * piece_max + t] = lines[i][t] * keep;
      }
      s[t] = sum;
    }
    // The damping stores, eight independent recurrences side by side.
    float st[8];
    for (std::size_t i = 0; i < 8; ++i) st[i] = store[i];
    for (t = 0; t < len; ++t) {
#pragma GCC unroll 8
      for (std::size_t i = 0; i < 8; ++i) {
        st[i] = work[i * piece_max + t] + st[i] * damp;
        work[i * piece_max + t] = st[i];
      }
    }
    for (std::size_t i = 0; i < 8; ++i) store[i] = st[i];
    // New comb inputs.
    const __m128 vin = _mm_set1_ps(0.015f), vfb = _mm_set1_ps(feedback);
    for (t = 0; t + 4 <= len; t += 4) {
      const __m128 xs = _mm_mul_ps(_mm_loadu_ps(x + t), vin);
      for (std::size_t i = 0; i < 8; ++i)
        _mm_storeu_ps(lines[i] + t, _mm_add_ps(xs, _mm_mul_ps(_mm_loadu_ps(work + i * piece_max + t), vfb)));
    }
    for (; t < len; ++t) {
      const float xs = x[t] * 0.015f;
      for (std::size_t i = 0; i < 8; ++i) lines[i][t] = xs + work[i * piece_max + t] * feedback;
    }
    // All-passes in series.
    const __m128 half = _mm_set1_ps(0.5f);
    for (auto& l : allpasses) {
      float* line = l.at();
      for (t = 0; t + 4 <= len; t += 4) {
        const __m128 b = _mm_loadu_ps(line + t);
        const __m128 v = _mm_add_ps(_mm_loadu_ps(s + t), _mm_mul_ps(b, half));
        _mm_storeu_ps(line + t, v);
        _mm_storeu_ps(s + t, _mm_sub_ps(b, _mm_mul_ps(v, half)));
      }
      for (; t < len; ++t) {
        const float b = line[t];
        const float v = s[t] + b * 0.5f;
        line[t] = v;
        s[t] = b - v * 0.5f;
      }
    }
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
    std::vector<Voice> voices;
    voices.reserve(ch);
    for (std::size_t c = 0; c < ch; ++c) voices.emplace_back(c, rate_.value);
    std::vector<float> wet(ch * piece_max), work(8 * piece_max);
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
      for (std::size_t c = 0; c < ch; ++c)
        voices[c].run(sp.input.plane_ptr(c) + k, m, damp, feedback, wet.data() + c * piece_max, work.data());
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
