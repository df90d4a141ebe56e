/*
 * Checks the mixing primitives on blocks of one to four frames, small enough to work out by hand:
 * summing with a gain ramp, scaling in place and crossfading two sources. The calls write into a
 * destination taken from a pool and return a result that is true on success. The last test makes
 * one valid write and then a series of refused calls, and reads the destination at the end to show
 * that only the valid write left a trace.
 */
#include <gtest/gtest.h>

#include <te_audio/mix.hpp>

#include "support.hpp"

using namespace te_audio::mix;
using te_audio::block::BlockPool;
using te_audio::test::block_of;

namespace {
// Copies the channel out, since a vector can be compared and printed by the test macros.
std::vector<float> plane(te_audio::block::BlockBuf& b, std::size_t c) {
  auto p = b.plane_mut(c).value();
  return {p.begin(), p.end()};
}
}  // namespace

TEST(Mix, SumAndGainRamps) {
  BlockPool pool(0);
  auto src = block_of(pool, {{1, 2, 3, 4}});
  struct Case {
    float g0, g1;
    std::vector<float> want;
  } cases[] = {
      {1, 1, {1, 2, 3, 4}},               // unscaled copy into silence
      {0, 1, {0, 0.5f, 1.5f, 3}},         // gains 0, .25, .5, .75: the last frame stops short of g1
      {0.5f, 0.5f, {0.5f, 1, 1.5f, 2}},
  };
  for (const auto& c : cases) {
    // Summing adds to what the destination already holds, so each case starts from fresh silence.
    auto dst = pool.acquire_silent(1, 4).value();
    ASSERT_TRUE(sum_into(dst, src.view(), c.g0, c.g1));
    EXPECT_EQ(plane(dst, 0), c.want) << c.g0 << "→" << c.g1;
  }
  auto dst = pool.acquire(1, 4).value();
  // Gains 0, 0.25, 0.5 and 0.75 on a level of 2 give the expected 0, 0.5, 1 and 1.5.
  std::fill_n(dst.plane_ptr(0), 4, 2.0f);
  ASSERT_TRUE(apply_gain_window(dst, 0, 4, 0, 1));
  EXPECT_EQ(plane(dst, 0), (std::vector<float>{0, 0.5f, 1, 1.5f}));
}

TEST(Mix, CrossfadeLaws) {
  BlockPool pool(0);
  auto out = block_of(pool, {{1, 1, 1, 1}});
  auto in = block_of(pool, {{1, 1, 1, 1}});
  auto dst = pool.acquire_silent(1, 1).value();
  auto o1 = block_of(pool, {{1}});
  auto i1 = block_of(pool, {{1}});
  ASSERT_TRUE(crossfade_window_into(dst, o1.view(), i1.view(), FadeShape::EqualPower, 0, 0.5f, 0.5f, 1));
  // Halfway, both equal-power gains are 0.7071, so two identical signals add up to 1.414 and not
  // 1.
  EXPECT_FLOAT_EQ(dst.plane_ptr(0)[0], 2 * 0.70710677f);
  auto lin = pool.acquire_silent(1, 1).value();
  auto o2 = block_of(pool, {{2}});
  auto i2 = block_of(pool, {{4}});
  ASSERT_TRUE(crossfade_window_into(lin, o2.view(), i2.view(), FadeShape::Linear, 0, 0.5f, 0.5f, 1));
  // Linear gains are 0.5 each: 2 × 0.5 + 4 × 0.5 = 3.
  EXPECT_EQ(lin.plane_ptr(0)[0], 3.0f);

  // Progress is clamped per frame: -1 → 3 over 4 frames gives 0, 0, 1, 1.
  auto a = block_of(pool, {{10, 10, 10, 10}});
  auto b = block_of(pool, {{20, 20, 20, 20}});
  auto d = pool.acquire_silent(1, 4).value();
  ASSERT_TRUE(crossfade_window_into(d, a.view(), b.view(), FadeShape::Linear, 0, -1, 3, 4));
  EXPECT_EQ(plane(d, 0), (std::vector<float>{10, 10, 20, 20}));
  (void)out;
  (void)in;
}

TEST(Mix, RefusalsWriteNothing) {
  BlockPool pool(0);
  auto mono = block_of(pool, {{1, 1, 1, 1}});
  auto stereo = block_of(pool, {{1, 1, 1, 1}, {1, 1, 1, 1}});
  auto dst = pool.acquire_silent(1, 4).value();

  EXPECT_TRUE(sum_window_into(dst, mono.view(), 2, 2, 1, 1));  // ends exactly at the last frame
  // Start 2 plus 3 frames needs 5 frames where there are 4, the two numbers in the message.
  auto e = sum_window_into(dst, mono.view(), 2, 3, 1, 1);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "blok ma 4 próbek, a oczekiwano 5");
  EXPECT_EQ(sum_into(dst, stereo.view(), 1, 1).error().message(), "blok ma 2 kanałów, a oczekiwano 1");
  // SIZE_MAX + 2 would wrap to 1 and pass a plain end check.
  EXPECT_FALSE(sum_window_into(dst, mono.view(), SIZE_MAX, 2, 1, 1));  // saturating end
  EXPECT_FALSE(apply_gain_window(dst, 4, 1, 0, 0));
  EXPECT_FALSE(crossfade_window_into(dst, mono.view(), stereo.view(), FadeShape::Linear, 0, 0, 1, 4));
  // The incoming view has 3 frames, one short of the window.
  EXPECT_FALSE(crossfade_window_into(dst, mono.view(), mono.view(0, 3), FadeShape::Linear, 0, 0, 1, 4));
  // The ones in frames 2 and 3 come from the single accepted sum above.
  EXPECT_EQ(plane(dst, 0), (std::vector<float>{0, 0, 1, 1}));
}
