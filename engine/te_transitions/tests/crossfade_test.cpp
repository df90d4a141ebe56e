// The sound crossfade over te_audio's mixing windows.
#include <cmath>
#include <limits>
#include <numbers>

#include <te_audio/block.hpp>
#include <te_audio/mix.hpp>

#include "support.hpp"
#include "te_transitions/crossfade.hpp"

namespace {

using namespace tr_test;
using namespace te_transitions;
using te_audio::block::AudioBlock;
using te_audio::block::BlockPool;
using te_audio::mix::FadeShape;
using te_time::sample_rate::SampleRate;
using te_types::channels::ChannelLayout;

// The pool is built on the first call and then shared by the tests in this file, for their input
// blocks as well as the output of process.
const BlockPool& apool() {
  static const BlockPool p(64u << 20);
  return p;
}

constexpr auto stereo = ChannelLayout::from_mask(0b11);
// At 1000 samples a second, one tick of the samples rate is one sample, so the region numbers in
// these tests read directly as sample indices.
constexpr SampleRate rate{1000};
const auto samples = te_time::rational::Rational::constant(1000, 1);

// A block whose every sample of channel c is f(c, i).
AudioBlock block_of(std::size_t n, float (*f)(std::size_t, std::size_t), std::uint16_t channels = 2) {
  auto b = *apool().acquire(channels, n);
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < n; ++i) b.plane_ptr(c)[i] = f(c, i);
  // Samples are written through plane_ptr before the freeze. The block is stamped 0 whatever
  // position a test uses; the position reaches the fade through the ProcessSpan instead.
  return std::move(b).freeze(RationalTime{0, samples});
}

float ones(std::size_t, std::size_t) { return 1.0f; }
float twos(std::size_t, std::size_t) { return 2.0f; }

// The result of make is dereferenced unchecked, so pass only arguments it accepts. Tests of
// refusals call make themselves.
crossfade::Crossfade fade(TimeRange region, FadeShape shape, double ein = 0, double eout = 0) {
  return *crossfade::Crossfade::make(node(), 1, region, shape, ein, eout, stereo, rate);
}

TimeRange samples_range(std::int64_t start, std::int64_t length) {
  return TimeRange{RationalTime{start, samples}, RationalTime{length, samples}};
}

// Runs one block and returns a copy of one output channel. The start goes in twice, as a sample
// index and as a time, and the two must agree. On an error the vector is empty: a range-for over
// it checks nothing, but EXPECT_TRUE has already failed the test.
std::vector<float> process(const crossfade::Crossfade& x, std::int64_t start, const AudioBlock& a,
                           const AudioBlock& b, std::size_t channel = 0) {
  const te_audio::effect::ProcessSpan span{a.view(), apool(), start, a.frames(), RationalTime{start, samples}};
  auto out = x.process(span, b.view());
  EXPECT_TRUE(out);
  if (!out) return {};
  auto p = *out->plane(channel);
  return {p.begin(), p.end()};
}

TEST(Crossfade, OutsideTheRegionBothPass) {
  const auto x = fade(samples_range(5000, 1000), FadeShape::Linear);
  const auto a = block_of(64, ones), b = block_of(64, twos);
  for (float v : process(x, 0, a, b)) EXPECT_EQ(v, 3.0f);
  // Sample 6000 is the first one past the region 5000 to 5999, so this also checks that the end is
  // exclusive. Both inputs pass at full gain there: 1 + 2 = 3.
  for (float v : process(x, 6000, a, b)) EXPECT_EQ(v, 3.0f);
}

TEST(Crossfade, LinearAndEqualPowerLaws) {
  const auto a = block_of(1000, ones), b = block_of(1000, twos);
  const auto lin = process(fade(samples_range(0, 1000), FadeShape::Linear), 0, a, b);
  const auto pow = process(fade(samples_range(0, 1000), FadeShape::EqualPower), 0, a, b);
  // Progress is taken at the start of a sample, i / 1000, with no half-sample offset. At i = 37
  // the linear sum is 0.963 + 0.074 = 1.037 and the equal-power one about 1.114.
  for (std::size_t i = 0; i < 1000; i += 37) {
    const double q = i / 1000.0;
    EXPECT_NEAR(lin[i], (1 - q) + 2 * q, 1e-5) << i;
    EXPECT_NEAR(pow[i], std::cos(q * std::numbers::pi / 2) + 2 * std::sin(q * std::numbers::pi / 2), 1e-5) << i;
  }
}

TEST(Crossfade, RegionStartingInsideTheBlock) {
  const auto a = block_of(200, ones), b = block_of(200, twos);
  // The block starts at sample 1000 and the region at 1100, so out[100] is progress 0. The output
  // steps from 3 to 1 there, because B drops from full gain to none; out[150] is progress 0.5.
  const auto out = process(fade(samples_range(1100, 100), FadeShape::Linear), 1000, a, b);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(out[i], 3.0f) << i;
  EXPECT_NEAR(out[100], 1.0f, 1e-6);
  EXPECT_NEAR(out[150], 1.5f, 1e-6);
  EXPECT_NEAR(out[199], 1.99f, 1e-5);
}

TEST(Crossfade, EasedInChunksOf256) {
  const auto x = fade(samples_range(0, 1000), FadeShape::EqualPower, 0.5, 0);
  const auto a = block_of(1000, ones), b = block_of(1000, twos);
  const auto got = process(x, 0, a, b, 1);
  // The same chunks through the mixing window directly.
  auto want = *apool().acquire_silent(2, 1000);
  // Chunks start at 0, 256, 512 and 768, and the last holds 232 samples. The curve is evaluated
  // only at the two ends of each chunk, so moving a boundary changes the samples, which are
  // compared exactly. Block and region both start at 0 here, so the test cannot tell which of them
  // the chunks are counted from.
  for (std::size_t s0 = 0; s0 < 1000; s0 += 256) {
    const std::size_t s1 = std::min<std::size_t>(s0 + 256, 1000);
    const auto u0 = static_cast<float>(curve::eased(s0 / 1000.0, {0.5, 0}));
    const auto u1 = static_cast<float>(curve::eased(s1 / 1000.0, {0.5, 0}));
    ASSERT_TRUE(te_audio::mix::crossfade_window_into(want, a.view(), b.view(), FadeShape::EqualPower, s0, u0, u1,
                                                     s1 - s0));
  }
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(got[i], want.plane_ptr(1)[i]) << i;
  // The eased curve starts slower than the plain one.
  const auto plain = process(fade(samples_range(0, 1000), FadeShape::EqualPower), 0, a, b, 1);
  // The sum cos + 2 sin rises with progress until about 0.70, so at 0.3 a slower start means a
  // lower value. A sample late in the fade would not give this order.
  EXPECT_LT(got[300], plain[300]);
}

TEST(Crossfade, BlockStartsAnywhereInI64) {
  // first - start and its sum with the length would overflow 64 bits.
  const auto x = fade(samples_range(std::numeric_limits<std::int64_t>::max() / 2, 1000), FadeShape::Linear);
  const auto a = block_of(16, ones), b = block_of(16, twos);
  for (float v : process(x, std::numeric_limits<std::int64_t>::min() + 1, a, b)) EXPECT_EQ(v, 3.0f);
  // The opposite case: the region now lies far behind the block. Starting 20 below the maximum
  // leaves room for the 16 samples, so the block's own end still fits in 64 bits.
  const auto late = fade(samples_range(std::numeric_limits<std::int64_t>::min() / 2, 1000), FadeShape::Linear);
  for (float v : process(late, std::numeric_limits<std::int64_t>::max() - 20, a, b)) EXPECT_EQ(v, 3.0f);
}

TEST(Crossfade, RefusalsAndErrors) {
  EXPECT_EQ(crossfade::Crossfade::make(node(), 2, samples_range(0, 10), FadeShape::Linear, 0, 0, stereo, rate).error(),
            refused::TransitionRefused(refused::VersionRefused{2, 1}));
  EXPECT_EQ(crossfade::Crossfade::make(node(), 1, samples_range(0, 0), FadeShape::Linear, 0, 0, stereo, rate).error(),
            refused::TransitionRefused(refused::EmptyRegion{}));
  // Less than half a sample long at this rate rounds to nothing.
  const TimeRange tiny{RationalTime{0, samples}, RationalTime{1, te_time::rational::Rational::constant(3000, 1)}};
  EXPECT_FALSE(crossfade::Crossfade::make(node(), 1, tiny, FadeShape::Linear, 0, 0, stereo, rate));
  // A mono input for a stereo fade is te_audio's error, not a crash.
  const auto x = fade(samples_range(0, 100), FadeShape::Linear);
  // Both blocks hold 50 frames, so the channel count is the only mismatch. The span is built by
  // hand because the process helper would report the expected error as a test failure.
  const auto a = block_of(50, ones), mono = block_of(50, ones, 1);
  const te_audio::effect::ProcessSpan span{a.view(), apool(), 0, 50, RationalTime{0, samples}};
  EXPECT_FALSE(x.process(span, mono.view()));
  EXPECT_EQ(x.kind_name(), "talvo.transition.crossfade_linear");
  EXPECT_EQ(fade(samples_range(0, 100), FadeShape::EqualPower).kind_name(), "talvo.transition.crossfade");
}

}  // namespace
