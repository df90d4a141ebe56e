// The reverb and dynamics processors against plain frame-by-frame evaluations of the same steps:
// the processors work in pieces, slices and parallel lanes, and must give the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <cmath>
#include <limits>

#include <te_audio/dynamics.hpp>
#include <te_audio/reverb.hpp>
#include <te_time/numeric.hpp>

#include "../src/reverb_paths.hpp"
#include "support.hpp"

using te_audio::block::BlockPool;
using te_audio::effect::Animated;
using te_audio::effect::ProcessSpan;
using te_audio::test::block_of;
using te_audio::test::plane_vec;
using te_time::sample_rate::SampleRate;
using te_types::channels::ChannelLayout;
using Planes = std::vector<std::vector<float>>;

namespace {

// Shared by the tests here, with a 16 MiB shelf. Recycled buffers keep old samples, so a processor
// that leaves output unwritten can show up as a difference.
BlockPool reference_pool(1 << 24);

Animated<double> steady(double v) { return Animated<double>::fixed(v); }
// Times are sample indices at the given rate: from 0.2 at 0 to 1.0 at 4000, index 2000 gives 0.6.
Animated<double> ramp(std::int64_t rate, std::int64_t t0, double v0, std::int64_t t1, double v1) {
  std::vector<te_types::anim::Keyframe<double>> k{{te_audio::test::at(t0, rate), v0, te_types::anim::Interp::linear()},
                                                  {te_audio::test::at(t1, rate), v1, te_types::anim::Interp::linear()}};
  return te_types::anim::Curve<double>::make(std::move(k)).value();
}
double value_at(const Animated<double>& v, std::int64_t rate, std::int64_t index) {
  if (const double* s = v.static_value()) return *s;
  return v.sample(te_audio::test::at(index, rate));
}
// Returns a length, not a position: the frames up to the next multiple of 256 on the absolute
// timeline, capped at what is left. The second modulo handles times before zero: -1 maps to 255
// and yields a run of 1, while 100 yields 156.
std::size_t run_end(std::int64_t a, std::size_t left) {
  const std::int64_t mod = ((a % 256) + 256) % 256;
  return std::min<std::size_t>(left, static_cast<std::size_t>(256 - mod));
}

// A signal with silence, quiet and loud stretches, a lone peak and exact zeros.
Planes material(std::size_t channels, std::size_t n, bool silent_start) {
  Planes p(channels, std::vector<float>(n));
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < n; ++i) {
      // The level drops 12 dB every 700 samples through seven steps, then starts over. Channels
      // are shifted by one step, so linked and separate detectors see different levels.
      const double env = std::pow(10.0, -0.6 * static_cast<double>((i / 700 + c) % 7));
      float v = static_cast<float>(env * std::sin(0.013 * static_cast<double>(i * (c + 3)) + c));
      if (i % 501 == 0) v = 0.0f;
      // Order matters: the peak overrides the periodic zero, and the silent start below overrides
      // both. The peak falls one sample later in each channel.
      if (i == n / 2 + c) v = 1.0f;
      if (silent_start && i < 1300) v = 0.0f;
      p[c][i] = v;
    }
  return p;
}

// "" when equal, else where the first sample differs.
std::string first_difference(const Planes& got, const Planes& want) {
  if (got.size() != want.size()) return "channel count";
  for (std::size_t c = 0; c < got.size(); ++c) {
    if (got[c].size() != want[c].size()) return "length of channel " + std::to_string(c);
    // Comparing bit patterns allows no rounding tolerance, tells -0.0 from 0.0, and lets identical
    // NaNs count as equal.
    for (std::size_t i = 0; i < got[c].size(); ++i)
      if (std::bit_cast<std::uint32_t>(got[c][i]) != std::bit_cast<std::uint32_t>(want[c][i]))
        return "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " + std::to_string(got[c][i]) +
               " instead of " + std::to_string(want[c][i]);
  }
  return "";
}

// The input holds w warm-up frames, the frames to produce, then a frames of look-ahead. start is
// the time of the first produced frame, so the input itself begins w frames earlier.
template <class Node>
Planes process(const Node& node, const Planes& in, std::int64_t start, std::size_t w, std::size_t a,
               std::int64_t rate) {
  auto blk = block_of(reference_pool, in);
  auto v = blk.view();
  const std::size_t frames = in[0].size() - w - a;
  auto out = node.process(ProcessSpan{v, reference_pool, start, frames, te_audio::test::at(start, rate), w, a}).value();
  Planes p;
  for (std::size_t c = 0; c < out.channels(); ++c) p.push_back(plane_vec(out, c));
  return p;
}

struct ReverbParams {
  Animated<double> amount, size, damping, width;
};

// Runs each channel through eight parallel combs and then four all-passes in series, one frame at
// a time. Since results are compared bit for bit, the float types and the order of operations are
// part of the reference; an algebraically equal rewrite can change the last bit.
Planes reverb_reference(const Planes& in, const ReverbParams& pr, std::uint32_t rate, std::int64_t start,
                        std::size_t w) {
  using te_time::numeric::clamp_crossing;
  // Each slot is read just before it is overwritten, so the delay equals the buffer length.
  struct Line {
    std::vector<float> buf;
    std::size_t pos = 0;
  };
  struct Voice {
    Line combs[8], all[4];
    float store[8] = {};
  };
  const std::size_t ch = in.size(), n = in[0].size();
  std::vector<Voice> voices(ch);
  for (std::size_t c = 0; c < ch; ++c) {
    for (std::size_t i = 0; i < 8; ++i)
      voices[c].combs[i].buf.assign(te_audio::reverb::line_length(te_audio::reverb::comb_tunings[i], c, rate), 0.0f);
    for (std::size_t i = 0; i < 4; ++i)
      voices[c].all[i].buf.assign(te_audio::reverb::line_length(te_audio::reverb::allpass_tunings[i], c, rate), 0.0f);
  }
  Planes out(ch, std::vector<float>(n - w));
  const std::int64_t s0 = start - static_cast<std::int64_t>(w);
  std::vector<float> wet(ch);
  for (std::size_t k = 0; k < n;) {
    // Parameters are sampled once, at the first frame of a run, and held until the next 256-frame
    // boundary. The first run is shorter when the input starts off that grid.
    const std::int64_t a0 = s0 + static_cast<std::int64_t>(k);
    const std::size_t m = run_end(a0, n - k);
    auto at = [&](const Animated<double>& v) {
      return clamp_crossing(static_cast<float>(value_at(v, rate, a0)), 0.0f, 1.0f);
    };
    const float a = at(pr.amount), dry = 1.0f - a, feedback = at(pr.size) * 0.18f + 0.7f;
    // wet1 and wet2 add up to 1: a width of 0.4 gives 0.7 and 0.3, and a width of 1 keeps the
    // channels apart.
    const float damp = at(pr.damping) * 0.4f, wd = at(pr.width), wet1 = wd * 0.5f + 0.5f, wet2 = (1.0f - wd) * 0.5f;
    for (std::size_t j = k; j < k + m; ++j) {
      float total = 0.0f;
      for (std::size_t c = 0; c < ch; ++c) {
        Voice& v = voices[c];
        const float x = in[c][j];
        float s = 0.0f;
        for (std::size_t i = 0; i < 8; ++i) {
          Line& l = v.combs[i];
          const float o = l.buf[l.pos];
          // A one-pole low-pass inside the loop: damping affects what is fed back, while the sum
          // below takes the undamped delayed sample.
          v.store[i] = o * (1.0f - damp) + v.store[i] * damp;
          l.buf[l.pos] = x * 0.015f + v.store[i] * feedback;
          l.pos = (l.pos + 1) % l.buf.size();
          s += o;
        }
        for (auto& l : v.all) {
          const float b = l.buf[l.pos];
          // The same 0.5 is used forward here and backward below, which keeps the stage all-pass:
          // it spreads the sound in time without colouring its spectrum.
          const float u = s + b * 0.5f;
          l.buf[l.pos] = u;
          l.pos = (l.pos + 1) % l.buf.size();
          s = b - u * 0.5f;
        }
        wet[c] = s;
        total += s;
      }
      // Warm-up frames are skipped only after passing through the lines, so the first produced
      // frame already carries their tail.
      if (j < w) continue;
      for (std::size_t c = 0; c < ch; ++c) {
        // The second term averages the other channels, which needs the total over all of them,
        // hence the separate loop. A single channel bypasses it, as ch - 1 would divide by zero.
        const float mixed =
            ch >= 2 ? wet1 * wet[c] + wet2 * (total - wet[c]) / static_cast<float>(ch - 1) : wet[c];
        out[c][j - w] = in[c][j] * dry + mixed * a;
      }
    }
    k += m;
  }
  return out;
}

}  // namespace

TEST(ReverbReference, PiecesGiveTheFrameByFrameSamples) {
  struct Case {
    std::uint64_t mask;
    std::uint32_t rate;
    std::int64_t start;
    bool animated, silent_start;
  } cases[] = {
      {0b100, 48000, 3000, false, false},  // mono
      {0b11, 48000, 3000, false, true},    // stereo after silence
      {0b11, 48000, 3100, true, false},    // moving parameters, block off the run grid
      {0b111, 44100, 3001, true, false},   // three channels: one pair and one alone
      {0b111111, 8000, 2999, false, false},  // short delays: many pieces per run
  };
  // Every register width the filters can use, whichever this machine would pick.
  using te_audio::reverb::detail::Widest;
  for (const Widest widest : {Widest::bits512, Widest::bits256, Widest::bits128}) {
    // The limit outlives this test's objects, so it is set before each processor is made and put
    // back to the widest after the loops.
    te_audio::reverb::detail::limit_registers(widest);
    for (const auto& c : cases) {
      const auto layout = ChannelLayout::from_mask(c.mask);
      const std::int64_t r = c.rate;
      ReverbParams p{steady(0.6), steady(0.7), steady(0.3), steady(0.4)};
      if (c.animated) p = {ramp(r, 0, 0.2, 4000, 1.0), ramp(r, 0, 0.0, 5000, 1.0), ramp(r, 0, 1.0, 3000, 0.0),
                           ramp(r, 1000, 0.0, 4000, 1.0)};
      auto rv = te_audio::reverb::Reverb::make({}, 1, layout, SampleRate{c.rate}, p.amount, p.size, p.damping, p.width)
                    .value();
      // 1537 is six runs of 256 plus one frame, so the output length is no multiple of the run
      // length.
      const std::size_t w = 3000;
      const auto in = material(layout.channel_count(), w + 1537, c.silent_start);
      EXPECT_EQ(first_difference(process(rv, in, c.start, w, 0, r), reverb_reference(in, p, c.rate, c.start, w)), "")
          << c.mask << " " << c.rate << " " << c.start << " widest " << static_cast<int>(widest);
    }
  }
  te_audio::reverb::detail::limit_registers(Widest::bits512);
}

namespace {

// Works in three passes per detector: a target gain in dB for each frame, the look-ahead minimum,
// then smoothing and applying. The runs and their settings come from the processor's own chords(),
// so this checks the processing and not how settings are sampled.
Planes dynamics_reference(const Planes& in, te_audio::dynamics::Shape shape, const te_audio::dynamics::Dynamics& d,
                          const te_audio::dynamics::DynamicsSettings& s, double rate, std::int64_t start,
                          std::size_t w, std::size_t a) {
  using te_audio::dynamics::Shape;
  const std::size_t ch = in.size(), n = in[0].size(), body = n - a;
  const std::int64_t s0 = start - static_cast<std::int64_t>(w);
  const auto fb = te_audio::test::at(start, static_cast<std::int64_t>(rate));
  Planes out(ch, std::vector<float>(body - w));
  // Linked channels share one detector fed by the loudest of them and so receive the same gain;
  // otherwise each channel has its own.
  const std::size_t detectors = s.link ? 1 : ch;
  // The share of the distance kept per frame: 2 ms at 48000 is 96 frames, giving exp(-1/96), about
  // 0.9896. Zero or negative times give 0, an immediate jump.
  auto coeff = [&](double ms) { return ms > 0 ? std::exp(-1.0 / (ms / 1000.0 * rate)) : 0.0; };
  const bool anim = d.animated();
  for (std::size_t det = 0; det < detectors; ++det) {
    std::vector<double> target(n);
    for (const auto& run : d.chords(s0, n, anim, fb))
      for (std::size_t k = run.first; k < run.first + run.length; ++k) {
        double level = 0.0;
        for (std::size_t c = s.link ? 0 : det; c < (s.link ? ch : det + 1); ++c)
          level = std::fmax(level, std::fabs(static_cast<double>(in[c][k])));
        // Digital zero has no logarithm, so it is given a fixed level of -140 dB.
        const double db = level > 0 ? 20.0 * std::log10(level) : -140.0;
        const auto& cd = run.chord;
        double g;
        if (shape == Shape::Gate) {
          // A positive range counts as 0, so a closed gate never amplifies.
          g = db > cd.threshold ? 0.0 : std::fmin(cd.range, 0.0);
        } else {
          double slope = -1.0;
          // Ratio 4 gives -0.75 dB per dB above the threshold; ratios under 1 are treated as 1,
          // which means no reduction. The limiter keeps -1.
          if (shape == Shape::Compressor && !std::isinf(cd.ratio)) slope = -(1.0 - 1.0 / std::fmax(cd.ratio, 1.0));
          // The knee is a parabola meeting both straight parts at ±kn/2. Exactly at the threshold,
          // with knee 6 and ratio 4, it gives -0.75 * 9 / 12 = -0.5625 dB.
          const double wd = db - cd.threshold, kn = std::fmax(cd.knee, 0.0);
          if (2 * wd < -kn) g = 0.0;
          else if (kn > 0 && 2 * std::fabs(wd) <= kn) g = slope * (wd + kn / 2) * (wd + kn / 2) / (2 * kn);
          else if (kn == 0 && wd == 0) g = 0.0;
          else g = slope * wd;
        }
        target[k] = g;
      }
    if (a > 0) {
      std::vector<double> low(body);
      for (std::size_t k = 0; k < body; ++k)
        low[k] = *std::min_element(target.begin() + static_cast<std::ptrdiff_t>(k),
                                   target.begin() + static_cast<std::ptrdiff_t>(std::min(n, k + a + 1)));
      std::copy(low.begin(), low.end(), target.begin());
    }
    // The smoothed gain in dB and the hold counter live outside the run loop, because a run
    // boundary changes settings but must not restart the envelope.
    double x = 0.0;
    std::size_t held = 0;
    for (const auto& run : d.chords(s0, body, anim, fb)) {
      const double rise = coeff(run.chord.rise), fall = coeff(run.chord.fall);
      const auto hold = static_cast<std::size_t>(std::fmax(run.chord.hold, 0.0) * rate / 1000.0);
      for (std::size_t k = run.first; k < run.first + run.length; ++k) {
        const double g = target[k];
        // Rising gain moves at once and rearms the hold. Falling gain first stays put for hold
        // frames, 960 for 20 ms at 48000, and then decays until the target is reached or passed.
        if (g >= x) {
          x = (x - g) * rise + g;
          held = 0;
        } else if (held < hold) {
          ++held;
        } else {
          x = (x - g) * fall + g;
        }
        if (k < w) continue;
        // Makeup is added after smoothing, so it does not disturb the envelope; 3 dB alone is a
        // factor of about 1.41.
        const double gain = std::pow(10.0, (x + run.chord.makeup) / 20.0);
        for (std::size_t c = s.link ? 0 : det; c < (s.link ? ch : det + 1); ++c)
          out[c][k - w] = static_cast<float>(static_cast<double>(in[c][k]) * gain);
      }
    }
  }
  return out;
}

}  // namespace

TEST(DynamicsReference, SlicesGiveTheFrameByFrameSamples) {
  using te_audio::dynamics::Shape;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Shape shape;
    std::uint64_t mask;
    bool link, animated;
    double ratio, knee, makeup, hold, lookahead;
  } cases[] = {
      {Shape::Compressor, 0b11, false, false, 4, 6, 3, 0, 0},     // two detectors side by side
      {Shape::Compressor, 0b11, true, false, 4, 0, 0, 0, 0},      // linked, hard knee
      {Shape::Compressor, 0b111, false, true, 8, 12, 2, 0, 0},    // a pair and one alone, moving settings
      {Shape::Compressor, 0b100, false, false, inf, 0, 0, 0, 0},  // infinite ratio
      {Shape::Limiter, 0b11, true, false, 1, 0, 0, 0, 5},         // look-ahead
      {Shape::Limiter, 0b11, false, true, 1, 0, 0, 0, 20},        // look-ahead longer than a slice edge
      {Shape::Gate, 0b11, false, false, 1, 0, 0, 20, 0},          // hold
      {Shape::Gate, 0b100, true, true, 1, 0, 0, 40, 0},           // moving hold and range
  };
  const std::int64_t rate = 48000;
  for (const auto& c : cases) {
    te_audio::dynamics::DynamicsSettings s{steady(-24), steady(c.ratio), steady(2), steady(40),
                                           steady(c.knee), steady(c.makeup), steady(c.hold), steady(-60),
                                           c.lookahead, c.link};
    // Ratio and makeup stay fixed even in the animated cases; hold and knee grow from 0 to the
    // value in the table.
    if (c.animated) {
      s.threshold = ramp(rate, 0, -40, 4000, -10);
      s.attack = ramp(rate, 0, 0.5, 3000, 20);
      s.release = ramp(rate, 1000, 20, 5000, 200);
      s.hold = ramp(rate, 0, 0, 4000, c.hold);
      s.range = ramp(rate, 0, -80, 4000, -10);
      s.knee = ramp(rate, 0, 0, 4000, c.knee);
    }
    const auto layout = ChannelLayout::from_mask(c.mask);
    auto d = te_audio::dynamics::Dynamics::make({}, c.shape, 1, layout, SampleRate{48000}, s).value();
    const std::size_t w = 3000, a = d.lookahead();
    // The look-ahead is asked from the processor in frames and appended to the input, so the
    // produced length stays 1537 in each case.
    const auto in = material(layout.channel_count(), w + 1537 + a, false);
    EXPECT_EQ(first_difference(process(d, in, 3100, w, a, rate),
                               dynamics_reference(in, c.shape, d, s, 48000.0, 3100, w, a)),
              "")
        << static_cast<int>(c.shape) << " " << c.mask << " " << c.link << " " << c.animated;
  }
}
