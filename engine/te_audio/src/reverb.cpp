#include "te_audio/reverb.hpp"

#include <cmath>
#include <new>
#include <cstring>
#include <vector>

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

struct Line {
  std::vector<float> buf;
  std::size_t pos = 0;
};

struct Voice {
  Line combs[8];
  float store[8] = {};
  Line allpasses[4];

  Voice(std::size_t channel, std::uint32_t rate) {
    for (std::size_t i = 0; i < 8; ++i) combs[i].buf.assign(line_length(comb_tunings[i], channel, rate), 0.0f);
    for (std::size_t i = 0; i < 4; ++i) allpasses[i].buf.assign(line_length(allpass_tunings[i], channel, rate), 0.0f);
  }

  float run(float x, float damp, float feedback) {
    float s = 0.0f;
    for (std::size_t i = 0; i < 8; ++i) {
      Line& l = combs[i];
      const float out = l.buf[l.pos];
      store[i] = out * (1.0f - damp) + store[i] * damp;
      l.buf[l.pos] = x * 0.015f + store[i] * feedback;
      if (++l.pos == l.buf.size()) l.pos = 0;
      s += out;
    }
    for (auto& l : allpasses) {
      const float b = l.buf[l.pos];
      const float v = s + b * 0.5f;
      l.buf[l.pos] = v;
      if (++l.pos == l.buf.size()) l.pos = 0;
      s = b - v * 0.5f;
    }
    return s;
  }
};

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
    std::vector<float> wet(ch);
    const std::int64_t s0 = sp.start - static_cast<std::int64_t>(w);
    for (std::size_t k = 0; k < n;) {
      const std::int64_t a0 = s0 + static_cast<std::int64_t>(k);
      const std::size_t m = te_audio::detail::run_length(a0, n - k);
      auto at = [&](const Animated<double>& v) {
        return clamp_crossing(static_cast<float>(sample_at(v, rate_, a0, sp.time)), 0.0f, 1.0f);
      };
      const float a = at(amount_), dry = 1.0f - a;
      const float feedback = at(size_) * 0.18f + 0.7f;
      const float damp = at(damping_) * 0.4f;
      const float wd = at(width_), wet1 = wd * 0.5f + 0.5f, wet2 = (1.0f - wd) * 0.5f;
      for (std::size_t j = k; j < k + m; ++j) {
        float total = 0.0f;
        for (std::size_t c = 0; c < ch; ++c) {
          wet[c] = voices[c].run(sp.input.plane_ptr(c)[j], damp, feedback);
          total += wet[c];
        }
        if (j < w) continue;
        for (std::size_t c = 0; c < ch; ++c) {
          const float mixed =
              ch >= 2 ? wet1 * wet[c] + wet2 * (total - wet[c]) / static_cast<float>(ch - 1) : wet[c];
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
