/*
 * Exercises Stretcher::render, which fills an output buffer from an input signal at a given speed
 * while keeping the pitch. A request carries the input position of the first output sample, the
 * speed, and that sample's place on the output timeline. The last number matters because grains
 * start at multiples of the hop on that timeline, so separate calls can place the same grains.
 * Most tests check one property each; the last compares render with a slow reference that sums
 * each grain directly.
 */
#include <gtest/gtest.h>

#include <random>

#include <te_audio/stretch.hpp>

#include "support.hpp"

using te_audio::stretch::StretchRequest;
using te_audio::stretch::Stretcher;
using te_time::sample_rate::SampleRate;

// The expected sizes fit rate / 50 for the hop, twice that for the window and rate / 100 for the
// search. At rate 10 both divisions give 0, so the last case pins a minimum of 1.
TEST(Stretch, SizesAndReach) {
  struct Case {
    std::uint32_t rate;
    std::size_t hop, window, search;
  } cases[] = {{48000, 960, 1920, 480}, {44100, 882, 1764, 441}, {10, 1, 2, 1}};
  for (const auto& c : cases) {
    Stretcher s(SampleRate{c.rate});
    EXPECT_EQ(s.hop(), c.hop);
    EXPECT_EQ(s.window(), c.window);
    EXPECT_EQ(s.search(), c.search);
  }
  Stretcher s(SampleRate{48000});
  // 4322 is 4 × 960 + 480 + 2 and 10082 is 10 × 960 + 480 + 2, so the reach does not simply scale
  // with speed. NaN must give the same figure as speed 1.
  EXPECT_EQ(s.reach(1), 4322u);
  EXPECT_EQ(s.reach(10), 10082u);
  EXPECT_EQ(s.reach(NAN), 4322u);
}

TEST(Stretch, UnusableSpeedsAndInputsGiveSilence) {
  Stretcher s(SampleRate{48000});
  const auto in = te_audio::test::sine(8000, 440, 48000);
  for (double speed : {0.0, -1.0, double(INFINITY), double(NAN)}) {
    // Filled with 9 so that a render which returns early without writing fails the test.
    std::vector<float> out(500, 9.0f);
    s.render(in, StretchRequest{100, speed, 0}, out);
    EXPECT_EQ(out, std::vector<float>(500, 0.0f)) << speed;
  }
  std::vector<float> out(10, 9.0f);
  s.render({}, StretchRequest{0, 1, 0}, out);
  EXPECT_EQ(out, std::vector<float>(10, 0.0f));
}

TEST(Stretch, UnitSpeedReadsTheInput) {
  Stretcher s(SampleRate{48000});
  const auto in = te_audio::test::sine(20000, 440, 48000);
  std::vector<float> out(4000);
  // out_start 5000: both grains over every output sample lie inside the input.
  s.render(in, StretchRequest{8000, 1, 5000}, out);
  // At speed 1 grains need no shift, and the two overlapping windows add up to 1, so the input
  // comes back unchanged.
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], in[8000 + i], 1e-5) << i;
}

TEST(Stretch, SplitCallsJoinSeamlessly) {
  Stretcher s(SampleRate{48000});
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0, 0.01f);
  auto in = te_audio::test::sine(40000, 220, 48000);
  for (auto& x : in) x += noise(rng);
  struct Case {
    double speed;
  } cases[] = {{0.5}, {1.5}, {3.0}};
  for (const auto& c : cases) {
    std::vector<float> whole(3000), a(1234), b(3000 - 1234);
    s.render(in, StretchRequest{12000, c.speed, 7000}, whole);
    s.render(in, StretchRequest{12000, c.speed, 7000}, a);
    // The second call must move both positions by the 1234 samples already made: at speed 1.5 the
    // input start becomes 12000 + 1851 = 13851 and the output start 8234.
    s.render(in, StretchRequest{12000 + 1234 * c.speed, c.speed, 7000 + 1234}, b);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], whole[i]);
    for (std::size_t i = 0; i < b.size(); ++i) ASSERT_NEAR(b[i], whole[1234 + i], 1e-4) << c.speed << " " << i;
  }
}

TEST(Stretch, KeepsThePitch) {
  // A 440 Hz tone played at 1.5× speed still has its zero crossings 440 times a second.
  Stretcher s(SampleRate{48000});
  const auto in = te_audio::test::sine(96000, 440, 48000);
  std::vector<float> out(24000);
  s.render(in, StretchRequest{10000, 1.5, 48000}, out);
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
  // The output lasts 24000 / 48000 = 0.5 s and a cycle crosses zero twice, hence the two
  // divisions. Plain resampling would give about 660 Hz here.
  EXPECT_NEAR(static_cast<double>(crossings) / 2 / 0.5, 440.0, 10.0);
}

namespace {

// The grains placed by direct sums over the interpolated input, sample by sample.
std::vector<float> stretch_reference(const std::vector<float>& in, double start, double speed, std::int64_t out_start,
                                     std::size_t n, std::int64_t hop, std::size_t search) {
  // Linear interpolation with zeros outside the input. Floor keeps the fraction positive below
  // zero: x = -0.25 gives index -1 and r = 0.75, so the result is 0.75 × in[0].
  auto v = [&](double x) {
    const double f = std::floor(x);
    const auto i = static_cast<std::int64_t>(f);
    const auto len = static_cast<std::int64_t>(in.size());
    const float s0 = i >= 0 && i < len ? in[static_cast<std::size_t>(i)] : 0.0f;
    const float s1 = i + 1 >= 0 && i + 1 < len ? in[static_cast<std::size_t>(i + 1)] : 0.0f;
    const auto r = static_cast<float>(x - f);
    return (1.0f - r) * s0 + r * s1;
  };
  std::vector<float> out(n, 0.0f);
  // Rounds down, also for negative starts, then steps back one grain because a grain is two hops
  // long. For out_start -700 and hop 960 this gives -1 - 1 = -2, so the first grain starts at
  // -1920 and still reaches the buffer.
  const std::int64_t first = (out_start >= 0 ? out_start / hop : -((-out_start + hop - 1) / hop)) - 1;
  for (std::int64_t f = first * hop; f < out_start + static_cast<std::int64_t>(n); f += hop) {
    const double k = static_cast<double>(f - out_start) * speed + start;
    double e = 0;
    for (std::int64_t i = 0; i < hop; ++i) e += double(v(k + i)) * v(k + i);
    double shift = 0, best_score = 0.3;
    std::size_t best = 0;
    if (e > 1e-12) {
      for (std::size_t lag = search / 20; lag <= search; ++lag) {
        double p = 0, c = 0;
        for (std::int64_t i = 0; i < hop; ++i) {
          p += double(v(k + lag + i)) * v(k + lag + i);
          c += double(v(k + i)) * v(k + lag + i);
        }
        // The score is a normalised correlation, so loudness does not favour a lag. It must beat
        // 0.3, and a tie keeps the shorter lag.
        if (p > 1e-12 && c / std::sqrt(p * e) > best_score) {
          best_score = c / std::sqrt(p * e);
          best = lag;
        }
      }
    }
    if (best != 0) {
      const double t = static_cast<double>(best);
      // Brings the grain into phase with the output modulo the lag, by the shortest move either
      // way. For f = 960, speed 1.5 and lag 300, fmod(-480, 300) is -180, which becomes 120; 120
      // is under 150, so it stays.
      double r = std::fmod(-static_cast<double>(f) * (speed - 1.0), t);
      if (r < 0) r += t;
      if (r > t / 2) r -= t;
      shift = std::clamp(r, -double(search), double(search));
    }
    for (std::int64_t j = 0; j < 2 * hop; ++j) {
      const std::int64_t o = f - out_start + j;
      if (o < 0 || o >= static_cast<std::int64_t>(n)) continue;
      const auto w = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(j) / (2.0 * hop)));
      out[static_cast<std::size_t>(o)] += w * v(k + shift + static_cast<double>(j));
    }
  }
  return out;
}

}  // namespace

// A tone with a period of 300 samples and rich harmonics, so one lag clearly scores best, under
// a slow swell, so that the grains' windows matter.
TEST(Stretch, MatchesDirectSumsOverTheGrains) {
  std::vector<float> in(30000);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double ph = 2 * M_PI * static_cast<double>(i) / 300.0;
    const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * static_cast<double>(i) / 7777.0);
    in[i] = static_cast<float>(swell * (0.5 * std::sin(ph) + 0.25 * std::sin(2 * ph + 0.3) + 0.125 * std::sin(3 * ph + 1.1)));
  }
  Stretcher s(SampleRate{48000});
  struct Case {
    double start, speed;
    std::int64_t out_start;
  } cases[] = {{10000.25, 1.5, 0}, {12000.5, 0.7, 4321}, {8000, 1.0, -700}, {9000.75, 2.2, 96000}};
  for (const auto& c : cases) {
    std::vector<float> out(2500);
    s.render(in, {c.start, c.speed, c.out_start}, out);
    const auto want = stretch_reference(in, c.start, c.speed, c.out_start, out.size(), 960, 480);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], want[i], 1e-5) << c.speed << " " << i;
  }
}
