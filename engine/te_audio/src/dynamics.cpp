#include "te_audio/dynamics.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <new>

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

// Frames go through the detectors in slices of at most this many.
constexpr std::size_t slice = 512;

// log10 of a level: for normal finite values, from the natural logarithm of the mantissa scaled
// into [0.5, 2) plus the exponent times log10(2) in two parts. The C library forms its log10 in
// exactly these steps (checked bit for bit against it over every float level), so this only
// drops its wrapper, at about half the cost of the call.
inline double level_log10(double x) {
  if (!(x >= 0x1p-1022 && x <= std::numeric_limits<double>::max())) return std::log10(x);
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto hx = static_cast<std::uint32_t>(bits >> 32);
  const std::int32_t k = static_cast<std::int32_t>(hx >> 20) - 1023;
  const std::uint32_t below = k < 0 ? 1 : 0;  // mantissas of levels below 1 go to [0.5, 1)
  const std::uint64_t scaled = (static_cast<std::uint64_t>((hx & 0x000fffffu) | ((0x3ffu - below) << 20)) << 32) |
                               (bits & 0xffffffffu);
  const double y = static_cast<double>(k + static_cast<std::int32_t>(below));
  const double z = y * 3.69423907715893078616e-13 + 4.34294481903251816668e-01 * std::log(std::bit_cast<double>(scaled));
  return z + y * 3.01029995663611771306e-01;
}

// A run's settings in the form the per-frame steps use.
struct Curve {
  std::size_t first, length;
  Shape shape;
  double threshold, slope, knee, half_knee, floor, makeup;
  double rise, fall;
  std::size_t hold;
  // Levels above 0 and below `quiet` get the target `quiet_target` whatever their exact decibels
  // (the curve is flat there), and levels above `loud` the target 0 (the open gate), so those
  // frames skip the logarithm. The bounds keep a margin far wider than the rounding of either side.
  double quiet, quiet_target, loud;

  Curve(const ChordRun& run, Shape sh, double rate) : first(run.first), length(run.length), shape(sh) {
    const Chord& c = run.chord;
    threshold = c.threshold;
    slope = -1.0;
    if (sh == Shape::Compressor && !std::isinf(c.ratio)) slope = -(1.0 - 1.0 / std::fmax(c.ratio, 1.0));
    knee = std::fmax(c.knee, 0.0);
    half_knee = knee / 2;
    floor = std::fmin(c.range, 0.0);
    makeup = c.makeup;
    auto coeff = [&](double ms) { return ms > 0 ? std::exp(-1.0 / (ms / 1000.0 * rate)) : 0.0; };
    rise = coeff(c.rise);
    fall = coeff(c.fall);
    hold = saturating_cast<std::size_t>(std::fmax(c.hold, 0.0) * rate / 1000.0);
    if (sh == Shape::Gate) {
      quiet = std::pow(10.0, threshold / 20.0) * (1.0 - 1e-6);
      quiet_target = floor;
      loud = std::pow(10.0, threshold / 20.0) * (1.0 + 1e-6);
    } else {
      quiet = std::pow(10.0, (threshold - half_knee) / 20.0) * (1.0 - 1e-6);
      quiet_target = 0.0;
      loud = std::numeric_limits<double>::quiet_NaN();
    }
  }

  double target_db(double db) const {
    if (shape == Shape::Gate) return db > threshold ? 0.0 : floor;
    const double w = db - threshold;
    if (2 * w < -knee) return 0.0;
    if (knee > 0 && 2 * std::fabs(w) <= knee) return slope * (w + half_knee) * (w + half_knee) / (2 * knee);
    if (knee == 0 && w == 0) return 0.0;
    return slope * w;
  }

  bool flat(double level) const { return (level > 0 && level < quiet) || level > loud; }

  // Targets of m <= slice levels. The logarithms go first, in a loop of their own, so that they
  // do not wait on the curve's branches.
  void targets(const double* level, std::size_t m, double* out) const {
    double db[slice];
    for (std::size_t i = 0; i < m; ++i)
      db[i] = flat(level[i]) ? 0.0 : level[i] > 0 ? 20.0 * level_log10(level[i]) : -140.0;
    for (std::size_t i = 0; i < m; ++i)
      out[i] = !flat(level[i]) ? target_db(db[i]) : level[i] > loud ? 0.0 : quiet_target;
  }
};

// Targets of frames [from, from + count), count <= slice, with the curves of their runs; `at`
// is the index of the run of `from` or an earlier one.
template <class Level>
void targets(const std::vector<Curve>& curves, std::size_t& at, std::size_t from, std::size_t count, Level level,
             double* out) {
  double lv[slice];
  for (std::size_t i = 0; i < count; ++i) lv[i] = level(from + i);
  for (std::size_t i = 0; i < count;) {
    while (curves[at].first + curves[at].length <= from + i) ++at;
    const Curve& cv = curves[at];
    const std::size_t m = std::min(count - i, cv.first + cv.length - (from + i));
    cv.targets(lv + i, m, out + i);
    i += m;
  }
}

// One detector's running state through a call.
struct Detector {
  // Look-ahead keeps a queue of the frames of rising targets, each with its target, whose
  // front is the window's minimum. Targets are computed a slice ahead into `pending`. The queue
  // is a ring of a power of two of entries, so a position is a mask away from its index.
  std::vector<std::size_t> queue;
  std::vector<double> queued;
  std::size_t mask = 0, pushed = 0, head = 0, count = 0;
  std::size_t pending_from = 0, pending_to = 0, pending_run = 0;
  double pending[slice];
  double x = 0.0;  // the envelope in dB
  std::size_t held = 0;
  double last_exp = std::numeric_limits<double>::quiet_NaN(), last_gain = 1.0;
  double g[slice], env[slice];

  void start(std::size_t a) {
    const std::size_t ring = a > 0 ? std::bit_ceil(a + 2) : 0;
    mask = ring > 0 ? ring - 1 : 0;
    queue.resize(ring);
    queued.resize(ring);
  }

  // For frames k0 to k0 + len - 1, the smallest target of frames k to k + a, into out.
  template <class Level>
  void ahead_min(std::size_t k0, std::size_t len, std::size_t a, std::size_t n, const std::vector<Curve>& curves,
                 Level level, double* out) {
    std::size_t* const qi = queue.data();
    double* const qv = queued.data();
    // Locals, so that the stores into the queue need not be taken to touch them.
    std::size_t p = pushed, h = head, c = count;
    const std::size_t m = mask;
    for (std::size_t i = 0; i < len; ++i) {
      const std::size_t k = k0 + i;
      for (; p <= k + a && p < n; ++p) {
        if (p >= pending_to) {
          pending_from = p;
          pending_to = std::min(n, p + slice);
          targets(curves, pending_run, pending_from, pending_to - pending_from, level, pending);
        }
        const double t = pending[p - pending_from];
        while (c > 0 && qv[(h + c - 1) & m] >= t) --c;
        qi[(h + c) & m] = p;
        qv[(h + c) & m] = t;
        ++c;
      }
      while (qi[h] < k) {
        h = (h + 1) & m;
        --c;
      }
      out[i] = qv[h];
    }
    pushed = p;
    head = h;
    count = c;
  }

  void smooth(const Curve& cv, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
      if (g[i] >= x) {
        x = (x - g[i]) * cv.rise + g[i];
        held = 0;
      } else if (held < cv.hold) {
        ++held;
      } else {
        x = (x - g[i]) * cv.fall + g[i];
      }
      env[i] = x;
    }
  }

  // Two detectors through a run without hold, where a falling target moves x at once and only
  // the coefficient differs; the two envelopes are independent and advance side by side.
  static void smooth_pair(Detector& p, Detector& q, const Curve& cv, std::size_t len) {
    double xp = p.x, xq = q.x;
    bool rp = false, rq = false;
    for (std::size_t i = 0; i < len; ++i) {
      const bool up = p.g[i] >= xp, uq = q.g[i] >= xq;
      rp |= up;
      rq |= uq;
      xp = (xp - p.g[i]) * (up ? cv.rise : cv.fall) + p.g[i];
      xq = (xq - q.g[i]) * (uq ? cv.rise : cv.fall) + q.g[i];
      p.env[i] = xp;
      q.env[i] = xq;
    }
    p.x = xp;
    q.x = xq;
    if (rp) p.held = 0;
    if (rq) q.held = 0;
  }

  double gain(const Curve& cv, std::size_t i) {
    const double e = (env[i] + cv.makeup) / 20.0;
    if (e != last_exp) {
      last_exp = e;
      last_gain = std::pow(10.0, e);
    }
    return last_gain;
  }
};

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
    // The runs over the whole span; the smoothing uses the same runs up to the block's end.
    std::vector<Curve> curves;
    for (const auto& run : chords(s0, n, animated(), sp.time)) curves.emplace_back(run, shape_, rate_.value);
    const std::size_t detectors = settings_.link ? 1 : ch;
    const std::size_t body = w + sp.frames;

    std::vector<Detector> dets(detectors);
    for (auto& det : dets) det.start(a);
    auto level_at = [&](std::size_t d, std::size_t k) {
      if (!settings_.link) return std::fabs(double(sp.input.plane_ptr(d)[k]));
      double level = 0.0;
      for (std::size_t c = 0; c < ch; ++c) {
        const double v = std::fabs(double(sp.input.plane_ptr(c)[k]));
        if (v > level) level = v;  // a NaN sample leaves the level as it is
      }
      return level;
    };
    // Each run goes in slices: the slice's targets first, then its smoothing, then its gains.
    for (const Curve& cv : curves) {
      if (cv.first >= body) break;
      const std::size_t stop = std::min(body, cv.first + cv.length);
      for (std::size_t k0 = cv.first; k0 < stop; k0 += slice) {
        const std::size_t len = std::min(slice, stop - k0);
        for (std::size_t d = 0; d < detectors; ++d) {
          Detector& det = dets[d];
          auto level = [&](std::size_t k) { return level_at(d, k); };
          if (a == 0) {
            std::size_t run = static_cast<std::size_t>(&cv - curves.data());
            targets(curves, run, k0, len, level, det.g);
          } else {
            det.ahead_min(k0, len, a, n, curves, level, det.g);
          }
        }
        std::size_t d = 0;
        if (cv.hold == 0)
          for (; d + 2 <= detectors; d += 2) Detector::smooth_pair(dets[d], dets[d + 1], cv, len);
        for (; d < detectors; ++d) dets[d].smooth(cv, len);
        // Only frames of the block itself are multiplied; the pre-roll only settles x.
        for (d = 0; d < detectors; ++d) {
          Detector& det = dets[d];
          const std::size_t first_c = settings_.link ? 0 : d, last_c = settings_.link ? ch : d + 1;
          for (std::size_t i = k0 < w ? w - k0 : 0; i < len; ++i) {
            const double gain = det.gain(cv, i);
            const std::size_t k = k0 + i;
            for (std::size_t c = first_c; c < last_c; ++c)
              out->plane_ptr(c)[k - w] = static_cast<float>(double(sp.input.plane_ptr(c)[k]) * gain);
          }
        }
      }
    }
    return std::move(*out).freeze(sp.time);
  } catch (const std::bad_alloc&) {
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

}  // namespace te_audio::dynamics
