#include "te_audio/dynamics.hpp"

#include <bit>
#include <cmath>
#include <new>
#include <deque>
#include <limits>

#include <te_time/numeric.hpp>

#include "effect_util.hpp"

namespace te_audio::dynamics {

using te_audio::detail::sample_at;
using te_audio::effect::largest;
using te_time::numeric::saturating_cast;

std::expected<Dynamics, te_audio::effect::VersionRefused> Dynamics::make(te_types::id::NodeId id, Shape shape,
                                                                         std::uint32_t version,
                                                                         te_types::channels::ChannelLayout channels,
                                                                         te_time::sample_rate::SampleRate rate,
                                                                         DynamicsSettings settings) {
  if (version != te_audio::effect::effect_version)
    return std::unexpected(te_audio::effect::VersionRefused{version, te_audio::effect::effect_version});
  return Dynamics(id, shape, channels, rate, std::move(settings));
}

const char* Dynamics::kind_name() const {
  switch (shape_) {
    case Shape::Compressor: return "talvo.audio.compressor";
    case Shape::Limiter: return "talvo.audio.limiter";
    case Shape::Gate: return "talvo.audio.gate";
  }
  return "talvo.audio.compressor";
}

void Dynamics::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
  const auto& s = settings_;
  fp.tag(kind_name()).u64(1);
  for (const auto* a : {&s.threshold, &s.ratio, &s.attack, &s.release, &s.knee, &s.makeup, &s.hold, &s.range})
    a->fingerprint(fp);
  fp.u64(std::bit_cast<std::uint64_t>(s.lookahead_ms)).u64(s.link ? 1 : 0);
  fp.u64(channels_.channel_count()).u64(rate_.value);
}

bool Dynamics::animated() const {
  const auto& s = settings_;
  for (const auto* a : {&s.threshold, &s.ratio, &s.attack, &s.release, &s.knee, &s.makeup, &s.hold, &s.range})
    if (!a->is_static()) return true;
  return false;
}

Chord Dynamics::chord(std::int64_t i, const te_time::time::RationalTime& fb) const {
  const auto& s = settings_;
  auto at = [&](const Animated<double>& a) { return sample_at(a, rate_, i, fb); };
  const double attack = at(s.attack), release = at(s.release);
  const bool gate = shape_ == Shape::Gate;
  return Chord{at(s.threshold), at(s.ratio),  at(s.knee),   at(s.makeup), at(s.range),
               gate ? attack : release, gate ? release : attack, gate ? at(s.hold) : 0.0};
}

std::vector<ChordRun> Dynamics::chords(std::int64_t first, std::size_t count, bool animated,
                                       const te_time::time::RationalTime& fb) const {
  std::vector<ChordRun> runs;
  if (!animated) {
    runs.push_back({0, count, chord(first, fb)});
    return runs;
  }
  for (std::size_t k = 0; k < count;) {
    const std::int64_t a = first + static_cast<std::int64_t>(k);
    const std::size_t m = te_audio::detail::run_length(a, count - k);
    runs.push_back({k, m, chord(a, fb)});
    k += m;
  }
  return runs;
}

std::size_t Dynamics::lookahead() const {
  if (shape_ != Shape::Limiter) return 0;
  return saturating_cast<std::size_t>(static_cast<double>(rate_.value) * std::fmax(settings_.lookahead_ms, 0.0) /
                                      1000.0);
}

std::size_t Dynamics::warmup() const {
  const auto& s = settings_;
  const double rate = rate_.value;
  if (largest(s.makeup) == 0.0) {
    if (shape_ == Shape::Compressor && largest(s.ratio) <= 1.0) return 0;
    if (shape_ == Shape::Gate && largest(s.range) >= 0.0) return 0;
  }
  auto coeff = [&](double ms) { return ms > 0 ? std::exp(-1.0 / (ms / 1000.0 * rate)) : 0.0; };
  const double p = std::fmax(coeff(largest(s.attack)), coeff(largest(s.release)));
  const std::size_t hold = saturating_cast<std::size_t>(std::fmax(largest(s.hold), 0.0) * rate / 1000.0);
  std::size_t need;
  if (!(p > 0)) {
    need = hold;
  } else if (p >= 1) {
    need = std::numeric_limits<std::size_t>::max();
  } else {
    const std::size_t tail = saturating_cast<std::size_t>(std::ceil(-20.72326583694641 / std::log(p)));
    need = hold > std::numeric_limits<std::size_t>::max() - tail ? std::numeric_limits<std::size_t>::max() : hold + tail;
  }
  return std::min(need, saturating_cast<std::size_t>(rate * 0.5));
}

namespace {

double target_db(Shape shape, const Chord& c, double level) {
  if (shape == Shape::Gate) return level > c.threshold ? 0.0 : std::fmin(c.range, 0.0);
  double slope = -1.0;
  if (shape == Shape::Compressor && !std::isinf(c.ratio)) slope = -(1.0 - 1.0 / std::fmax(c.ratio, 1.0));
  const double w = level - c.threshold;
  const double k = std::fmax(c.knee, 0.0);
  if (2 * w < -k) return 0.0;
  if (k > 0 && 2 * std::fabs(w) <= k) return slope * (w + k / 2) * (w + k / 2) / (2 * k);
  if (k == 0 && w == 0) return 0.0;
  return slope * w;
}

inline double to_db(double level) { return level > 0 ? 20.0 * std::log10(level) : -140.0; }

}  // namespace

std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> Dynamics::process(
    const te_audio::effect::ProcessSpan& sp) const {
  try {
    const auto ch = static_cast<std::uint16_t>(channels_.channel_count());
    const std::size_t w = sp.warmup, a = sp.lookahead;
    const std::size_t n = w + sp.frames + a;
    if (auto ok = te_audio::detail::check_span(sp, ch, n); !ok) return std::unexpected(ok.error());
    auto out = sp.pool.acquire(ch, sp.frames);
    if (!out) return std::unexpected(out.error());
    if (ch == 0) return std::move(*out).freeze(sp.time);
    const std::int64_t s0 = sp.start - static_cast<std::int64_t>(w);
    const bool anim = animated();
    const auto runs = chords(s0, n, anim, sp.time);
    const std::size_t detectors = settings_.link ? 1 : ch;
    const std::size_t body = w + sp.frames;

    std::vector<double> target(n), gain(body);
    std::deque<std::size_t> window;  // indices of rising targets: the front is the minimum
    for (std::size_t d = 0; d < detectors; ++d) {
      // Target gain of every span frame.
      for (const auto& run : runs)
        for (std::size_t k = run.first; k < run.first + run.length; ++k) {
          double level = 0.0;
          if (settings_.link) {
            for (std::size_t c = 0; c < ch; ++c) level = std::fmax(level, std::fabs(double(sp.input.plane_ptr(c)[k])));
          } else {
            level = std::fabs(double(sp.input.plane_ptr(d)[k]));
          }
          target[k] = target_db(shape_, run.chord, to_db(level));
        }
      // Look-ahead: each frame takes the smallest target of the next `a` frames.
      if (a > 0) {
        window.clear();
        std::size_t next = 0;
        for (std::size_t k = 0; k < body; ++k) {
          for (; next <= k + a && next < n; ++next) {
            while (!window.empty() && target[window.back()] >= target[next]) window.pop_back();
            window.push_back(next);
          }
          while (window.front() < k) window.pop_front();
          target[k] = target[window.front()];
        }
      }
      // Smoothing with attack, release and hold.
      double x = 0.0;
      std::size_t held = 0;
      for (const auto& run : chords(s0, body, anim, sp.time)) {
        const double rate = rate_.value;
        auto coeff = [&](double ms) { return ms > 0 ? std::exp(-1.0 / (ms / 1000.0 * rate)) : 0.0; };
        const double rise = coeff(run.chord.rise), fall = coeff(run.chord.fall);
        const std::size_t hold = saturating_cast<std::size_t>(std::fmax(run.chord.hold, 0.0) * rate / 1000.0);
        for (std::size_t k = run.first; k < run.first + run.length; ++k) {
          const double g = target[k];
          if (g >= x) {
            x = (x - g) * rise + g;
            held = 0;
          } else if (held < hold) {
            ++held;
          } else {
            x = (x - g) * fall + g;
          }
          // Only frames of the block itself are multiplied; the pre-roll only settles x.
          if (k >= w) gain[k] = std::pow(10.0, (x + run.chord.makeup) / 20.0);
        }
      }
      const std::size_t first_c = settings_.link ? 0 : d, last_c = settings_.link ? ch : d + 1;
      for (std::size_t c = first_c; c < last_c; ++c) {
        const float* in = sp.input.plane_ptr(c);
        float* o = out->plane_ptr(c);
        for (std::size_t k = 0; k < sp.frames; ++k) o[k] = static_cast<float>(double(in[w + k]) * gain[w + k]);
      }
    }
    return std::move(*out).freeze(sp.time);
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

}  // namespace te_audio::dynamics
