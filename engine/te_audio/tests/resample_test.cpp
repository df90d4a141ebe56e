/*
 * Checks two kinds of rate conversion: a streaming Resampler between fixed sample rates and
 * resample_speed, which reads a span of input at a changing speed. The Resampler keeps input
 * history and a running output time between process calls, and flush delivers the frames still
 * waiting for later input. Tests compare different block sizes, a failed call against a fresh
 * instance, and a round trip against the source. The speed kernel is checked against a slow direct
 * evaluation written out here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <te_audio/resample.hpp>

#include "support.hpp"

using namespace te_audio::resample;
using te_audio::block::BlockPool;
using te_audio::test::block_of;
using te_audio::test::plane_vec;
using te_audio::test::sine;

namespace {

// Runs a whole signal through a resampler in blocks of the given size, flush included.
std::vector<float> run(const std::vector<float>& in, std::uint32_t from, std::uint32_t to, std::size_t chunk) {
  BlockPool pool(1 << 22);
  Resampler r(SampleRate{from}, SampleRate{to}, 1);
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += chunk) {
    std::vector<float> part(in.begin() + at, in.begin() + std::min(in.size(), at + chunk));
    auto blk = r.process(block_of(pool, {part}).view(), pool).value();
    // Each block must be stamped with the number of frames already put out, so blocks join without
    // gap or overlap.
    EXPECT_EQ(blk.time().ticks, static_cast<std::int64_t>(out.size()));
    auto p = plane_vec(blk, 0);
    out.insert(out.end(), p.begin(), p.end());
  }
  // The last frames need input to the right of their position and come out only here.
  auto tail = plane_vec(r.flush(pool).value(), 0);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace

TEST(Resampler, DerivedKernelSizes) {
  // Cutoff is to/from, at most 1, and the half width is 24 / cutoff rounded up: 44100/48000 =
  // 0.91875 and 24 / 0.91875 = 26.1, so 27.
  struct Case {
    std::uint32_t from, to;
    std::size_t half;
    double cutoff;
  } cases[] = {{48000, 44100, 27, 0.91875}, {44100, 48000, 24, 1}, {96000, 48000, 48, 0.5}};
  for (const auto& c : cases) {
    Resampler r(SampleRate{c.from}, SampleRate{c.to}, 2);
    EXPECT_EQ(r.half(), c.half);
    EXPECT_DOUBLE_EQ(r.cutoff(), c.cutoff);
  }
}

TEST(Resampler, EmitsOnlyFullySupportedFrames) {
  BlockPool pool(0);
  Resampler r(SampleRate{48000}, SampleRate{44100}, 2);
  auto in = block_of(pool, {std::vector<float>(480, 0.1f), std::vector<float>(480, 0.2f)});
  auto out = r.process(in.view(), pool).value();
  // Output frame 416 reads around input 452.8 and needs taps up to 452 + 27 = 479, the last one
  // present. Frame 417, at 453.9, would need 480 and has to wait.
  EXPECT_EQ(out.frames(), 417u);
  EXPECT_EQ(out.channels(), 2);
  // The history keeps only what later frames still need.
  EXPECT_EQ(r.base(), 48000 * 417 / 44100 + 1 - 27);
}

TEST(Resampler, EqualRatesPassThrough) {
  BlockPool pool(0);
  Resampler r(SampleRate{48000}, SampleRate{48000}, 1);
  auto in = block_of(pool, {{1, 2, 3}});
  EXPECT_EQ(plane_vec(r.process(in.view(), pool).value(), 0), (std::vector<float>{1, 2, 3}));
  auto second = r.process(in.view(), pool).value();
  EXPECT_EQ(second.time().ticks, 3);
  auto end = r.flush(pool).value();
  // Nothing is held back at equal rates, so the flush is empty but still carries the time reached,
  // 6.
  EXPECT_EQ(end.frames(), 0u);
  EXPECT_EQ(end.time().ticks, 6);
}

TEST(Resampler, ConstantStaysConstantAwayFromTheEdges) {
  const auto out = run(std::vector<float>(4800, 0.5f), 48000, 44100, 1000);
  ASSERT_NEAR(out.size(), 4410u, 2u);
  EXPECT_LT(out[0], 0.49f);  // taps before the first sample count as silence
  // 40 output frames at either end are skipped, more than the 27 input frames the kernel reaches.
  for (std::size_t i = 40; i + 40 < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f, 1e-6) << i;
}

TEST(Resampler, BlockSizeDoesNotChangeTheResult) {
  const auto in = sine(3000, 997, 44100);
  const auto whole = run(in, 44100, 48000, 3000);
  // Chunks of 1 and 64 frames make many calls that depend on kept history. Equality is exact, so a
  // position must not pick up rounding from where the cuts fall.
  for (std::size_t chunk : {1u, 64u, 1000u}) EXPECT_EQ(run(in, 44100, 48000, chunk), whole) << chunk;
}

TEST(Resampler, FailedCallLeavesTheStreamUsable) {
  BlockPool pool(0);
  // The ratio is 24, so 48000 input frames would need 1,152,000 output frames, more than one block
  // may hold.
  Resampler r(SampleRate{8000}, SampleRate{192000}, 1);
  auto big = block_of(pool, {std::vector<float>(48000, 0.25f)});
  auto e = r.process(big.view(), pool);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is<te_audio::error::TooLong>());
  auto stereo = block_of(pool, {{1}, {1}});
  EXPECT_EQ(r.process(stereo.view(), pool).error().message(), "blok ma 2 kanałów, a oczekiwano 1");

  Resampler fresh(SampleRate{8000}, SampleRate{192000}, 1);
  auto small = block_of(pool, {sine(500, 440, 8000)});
  // Matching a fresh instance shows that neither refused call left input or time behind; the total
  // counts just the 500 accepted frames.
  EXPECT_EQ(plane_vec(r.process(small.view(), pool).value(), 0),
            plane_vec(fresh.process(small.view(), pool).value(), 0));
  EXPECT_EQ(r.total(), 500);
}

TEST(Resampler, SineSurvivesARoundTrip) {
  const std::size_t n = 44100;
  const auto in = sine(n, 1000, 44100);
  const auto back = run(run(in, 44100, 48000, 4096), 48000, 44100, 4096);
  ASSERT_GE(back.size(), n - 2);
  double sig = 0, err = 0;
  // The first and last 1000 frames are skipped because silence beyond the signal bends them.
  // Samples are compared index by index, so a delay would count as error too.
  for (std::size_t i = 1000; i + 1000 < n; ++i) {
    sig += double(in[i]) * in[i];
    err += (double(back[i]) - in[i]) * (double(back[i]) - in[i]);
  }
  const double snr = 10 * std::log10(sig / err);
  // 80 dB means an error power under 1e-8 of the signal power.
  EXPECT_GT(snr, 80.0);
  RecordProperty("snr_db", std::to_string(snr));
}

TEST(Varispeed, ReachAndUnitSpeed) {
  struct Case {
    double speed;
    std::size_t want;
  } cases[] = {{1.0, 25}, {2.0, 49}, {100.0, 385}, {NAN, 25}, {INFINITY, 25}, {-2.0, 49}, {0.5, 25}};
  // The reach is 24 × speed + 1, with the speed's magnitude held between 1 and 16: 2 gives 49 and
  // 100 gives 24 × 16 + 1 = 385. Speeds that are not finite count as 1.
  for (const auto& c : cases) EXPECT_EQ(speed_reach(c.speed), c.want) << c.speed;

  const auto in = sine(400, 1234, 48000);
  std::vector<float> out(200);
  resample_speed(in, SpeedSpan{100, 300, 1}, out);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], in[100 + i], 1e-6) << i;

  // Speed 3 over a span of count would end at −1: the constant speed 1 is used instead.
  std::vector<float> fallback(200);
  // The end speed is twice the average minus the start speed: 2 × 1 - 3 = -1, which would read
  // backwards.
  resample_speed(in, SpeedSpan{100, 300, 3}, fallback);
  EXPECT_EQ(fallback, out);

  // Speed 2 decelerating to 0 at the end is allowed: the read position reaches only the span end.
  std::vector<float> ramp(200);
  resample_speed(in, SpeedSpan{100, 300, 2}, ramp);
  // The read position of frame 1 is 100 + 2 - 0.005 = 101.995, close to sample 102.
  EXPECT_NEAR(ramp[1], in[102], 0.05);
  EXPECT_NE(ramp, out);

  std::vector<float> none;
  resample_speed(in, SpeedSpan{0, 0, 1}, none);
  std::vector<float> far(4);
  // At this size adding 4 changes nothing in a double, and the position is far beyond a 64-bit
  // index; the result must be silence.
  resample_speed(in, SpeedSpan{1e300, 1e300 + 4, 1}, far);
  EXPECT_EQ(far, std::vector<float>(4, 0.0f));
}

// The varispeed kernel evaluated tap by tap, window and sinc computed directly.
std::vector<float> direct_speed(const std::vector<float>& in, const SpeedSpan& sp, std::size_t count) {
  // The read position is e·n² + b·n + start, with e chosen so that n = count lands on the span
  // end. There is no fallback to a constant speed here, so a span must not end at a negative
  // speed.
  const double cnt = static_cast<double>(count), b = sp.speed;
  const double e = (sp.end - sp.start - b * cnt) / (cnt * cnt);
  // Power series of the Bessel function I0, used for the Kaiser window. It stops once a term no
  // longer affects the sum.
  auto i0 = [](double z) {
    double sum = 1, term = 1;
    for (int k = 1; k <= 31; ++k) {
      term *= (z / 2 / k) * (z / 2 / k);
      sum += term;
      if (term < 1e-16 * sum) break;
    }
    return sum;
  };
  std::vector<float> out(count);
  for (std::size_t n = 0; n < count; ++n) {
    // The local speed is the slope of the position. Above 1 it widens the kernel, which lowers its
    // cutoff so that skipped input does not alias.
    const double h = std::clamp(std::fabs(2 * e * n + b), 1.0, 16.0), l = 24 * h;
    const double p = e * n * n + b * n + sp.start;
    double acc = 0, wsum = 0;
    // The loop takes a spare tap on each side, and the distance test inside decides; it also keeps
    // the square root's argument from going negative.
    for (auto t = static_cast<std::int64_t>(std::floor(p - l)) - 1; t <= static_cast<std::int64_t>(p + l) + 1; ++t) {
      const double x = static_cast<double>(t) - p;
      if (std::fabs(x) > l) continue;
      const double y = x / h;
      const double w = i0(8.6 * std::sqrt(1 - (x / l) * (x / l))) / i0(8.6) *
                       (y == 0 ? 1.0 : std::sin(M_PI * y) / (M_PI * y));
      // Taps outside the input still count in the weight sum, so the output fades at the ends
      // instead of being scaled back up.
      wsum += w;
      if (t >= 0 && t < static_cast<std::int64_t>(in.size())) acc += in[static_cast<std::size_t>(t)] * w;
    }
    out[n] = static_cast<float>(acc / wsum);
  }
  return out;
}

// The tabulated kernel stays within an f32 step or two of the direct evaluation.
TEST(Varispeed, MatchesTheDirectKernelAtFractionalPositions) {
  // Two sines plus a step of 0.2 on every 13th sample, which adds content over a wide band.
  std::vector<float> in(3000);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(0.4 * std::sin(i * 0.31) + 0.3 * std::sin(i * 1.7 + 0.2) + 0.2 * ((i * 7919) % 13 == 0));
  // Slow, fast, much faster, slowing below unit speed, accelerating, decelerating through unit
  // speed, and spans running off the ends of the input at a steady and at a changing speed.
  const SpeedSpan spans[] = {{100.37, 100.37 + 0.7 * 400, 0.7},  {300.123, 300.123 + 1.5 * 400, 1.5},
                             {80.6, 80.6 + 3.3 * 400, 3.3},      {100.2, 100.2 + 0.5 * 400, 0.8},
                             {50.5, 50.5 + 2.4 * 400, 1.2},      {200.9, 200.9 + 1.0 * 400, 1.6},
                             {1500.4, 1500.4 + 4.1 * 400, 4.1}, {-30.25, 2900.75, 7.3}};
  // The end speeds stay positive, for instance 2 × 0.5 - 0.8 = 0.2 in the fourth span, so the
  // constant-speed fallback does not come into play.
  for (const auto& sp : spans) {
    std::vector<float> out(400);
    resample_speed(in, sp, out);
    const auto want = direct_speed(in, sp, out.size());
    double worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(double(out[i]) - want[i]));
    EXPECT_LT(worst, 1e-7) << sp.start << " " << sp.speed;
  }
}

TEST(Resampler, ZeroRateIsRefused) {
  BlockPool pool(0);
  auto in = block_of(pool, {{1, 2, 3}});
  for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{0, 48000}, {44100, 0}}) {
    // Construction with a zero rate is allowed; the refusal comes from process and from flush.
    Resampler r(SampleRate{from}, SampleRate{to}, 1);
    EXPECT_EQ(r.process(in.view(), pool).error().message(),
              "przepróbkowanie " + std::to_string(from) + " Hz → " + std::to_string(to) + " Hz nie do policzenia");
    EXPECT_FALSE(r.flush(pool));
  }
}
