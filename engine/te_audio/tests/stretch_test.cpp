#include <gtest/gtest.h>

#include <random>

#include <te_audio/stretch.hpp>

#include "support.hpp"

using te_audio::stretch::StretchRequest;
using te_audio::stretch::Stretcher;
using te_time::sample_rate::SampleRate;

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
  EXPECT_EQ(s.reach(1), 4322u);
  EXPECT_EQ(s.reach(10), 10082u);
  EXPECT_EQ(s.reach(NAN), 4322u);
}

TEST(Stretch, UnusableSpeedsAndInputsGiveSilence) {
  Stretcher s(SampleRate{48000});
  const auto in = te_audio::test::sine(8000, 440, 48000);
  for (double speed : {0.0, -1.0, double(INFINITY), double(NAN)}) {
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
  EXPECT_NEAR(static_cast<double>(crossings) / 2 / 0.5, 440.0, 10.0);
}
