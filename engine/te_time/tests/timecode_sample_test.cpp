/*
 * Checks timecode labels, sample numbers and the conversions from floating point to integers.
 * Timecodes turn a frame number into hours, minutes, seconds and frames, with drop-frame numbering
 * tested both by table and by walking a whole hour. Sample numbers rescale a time to an integer
 * sample rate under a chosen rounding. The numeric helpers are tested at the values where plain
 * casts or naive rounding go wrong.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "te_time/numeric.hpp"
#include "te_time/sample_rate.hpp"
#include "te_time/timecode.hpp"

#include "support.hpp"

using te_time::rational::Rational;
using te_time::test::i64_max;
using te_time::test::i64_min;
using te_time::sample_rate::SampleRate;
using te_time::time::RationalTime;
using te_time::time::Rounding;
using te_time::time::TimeError;
using te_time::timecode::Timecode;
using te_time::timecode::TimecodeError;

namespace {

TEST(Timecode, FromFrame) {
  struct Case {
    std::int64_t frame;
    Rational rate;
    bool drop;
    std::string_view text;
    std::optional<TimecodeError> error;
  };
  const Rational ntsc = Rational::constant(30000, 1001);
  // At 30000/1001 each minute not divisible by ten drops two labels, so frame 1800 reads ;02 and
  // ten minutes hold 10 * 1800 - 9 * 2 = 17982 frames. At 60000/1001 four labels are dropped, so
  // frame 3600 reads ;04. Hours stop at 99, making 360000 * 25 the first frame refused at 25.
  const Case cases[] = {
      {1800, ntsc, true, "00:01:00;02", {}},
      {1799, ntsc, true, "00:00:59;29", {}},
      {17982, ntsc, true, "00:10:00;00", {}},
      {17981, ntsc, true, "00:09:59;29", {}},
      {3596, Rational::constant(60000, 1001), true, "00:00:59;56", {}},
      {3600, Rational::constant(60000, 1001), true, "00:01:00;04", {}},
      {1800, ntsc, false, "00:01:00:00", {}},
      {-1, Rational::constant(25, 1), false, "-00:00:00:01", {}},
      {(3600 + 2 * 60 + 3) * 25 + 4, Rational::constant(25, 1), false, "01:02:03:04", {}},
      {360000LL * 25 - 1, Rational::constant(25, 1), false, "99:59:59:24", {}},
      {255, Rational::constant(256, 1), false, "00:00:00:255", {}},
      {360000LL * 25, Rational::constant(25, 1), false, "", TimecodeError::HoursOverflow},
      {i64_max, ntsc, true, "", TimecodeError::HoursOverflow},
      {i64_min, Rational::constant(25, 1), false, "", TimecodeError::HoursOverflow},
      {0, Rational::constant(25, 1), true, "", TimecodeError::NoDropFrame},
      {0, Rational::constant(24000, 1001), true, "", TimecodeError::NoDropFrame},
      {0, Rational::constant(24, 1001), false, "", TimecodeError::UnsupportedRate},
      {0, Rational::constant(-25, 1), false, "", TimecodeError::UnsupportedRate},
      {0, Rational::constant(1, 2), false, "", TimecodeError::UnsupportedRate},
      // The frames field is 8 bits: one second must hold at most 256 frames.
      {300, Rational::constant(300, 1), false, "", TimecodeError::UnsupportedRate},
      {300, Rational::constant(300000, 1001), false, "", TimecodeError::UnsupportedRate},
  };
  for (const auto& c : cases) {
    auto tc = Timecode::from_frame(c.frame, c.rate, c.drop);
    SCOPED_TRACE(std::to_string(c.frame) + " at " + to_string(c.rate));
    if (c.error) {
      ASSERT_FALSE(tc);
      EXPECT_EQ(tc.error(), *c.error);
    } else {
      ASSERT_TRUE(tc);
      EXPECT_EQ(to_string(*tc), c.text);
    }
  }
}

// Drop-frame numbering skips exactly the first two frame numbers of every minute except each
// tenth one: walking frame by frame over an hour never repeats or skips a label otherwise.
TEST(Timecode, DropFrameLabelsAdvanceByOne) {
  const Rational ntsc = Rational::constant(30000, 1001);
  // Turns a label into the number it would have if no labels were dropped, so consecutive labels
  // differ by 1.
  auto label = [](const Timecode& tc) {
    return ((tc.hours * 60 + tc.minutes) * 60 + tc.seconds) * 30 + tc.frames;
  };
  auto previous = Timecode::from_frame(0, ntsc, true);
  ASSERT_TRUE(previous);
  // An hour has 108000 labels less two for each of 54 minutes, which leaves 107892 frames.
  for (std::int64_t f = 1; f < 107892; ++f) {
    auto tc = Timecode::from_frame(f, ntsc, true);
    ASSERT_TRUE(tc);
    std::uint32_t step = label(*tc) - label(*previous);
    // True at the first frame of a minute that drops labels. There the step goes from 1799 to
    // 1802, passing over frames 00 and 01.
    bool skips = tc->seconds == 0 && tc->frames == 2 && tc->minutes % 10 != 0;
    ASSERT_EQ(step, skips ? 3u : 1u) << f << " " << to_string(*tc);
    previous = tc;
  }
  EXPECT_EQ(to_string(*Timecode::from_frame(107892, ntsc, true)), "01:00:00;00");
}

TEST(SampleRate, SampleNumbers) {
  struct Case {
    std::uint32_t hz;
    RationalTime time;
    Rounding rounding;
    std::int64_t index;
    std::optional<TimeError> error;
  };
  auto t = [](std::int64_t ticks, std::int64_t num, std::int64_t den = 1) {
    return RationalTime{ticks, Rational::constant(num, den)};
  };
  // One tick at 30 is exactly 1600 samples, so the rounding modes agree. One tick at 44100 is
  // about 1.09 samples, which separates Ceil from Floor, and the negative rows separate TowardZero
  // from Floor.
  const Case cases[] = {
      {48000, t(1, 30), Rounding::Floor, 1600, {}},
      {48000, t(1, 30), Rounding::Ceil, 1600, {}},
      {48000, t(1, 30), Rounding::Nearest, 1600, {}},
      {48000, t(1, 44100), Rounding::Floor, 1, {}},
      {48000, t(1, 44100), Rounding::Nearest, 1, {}},
      {48000, t(1, 44100), Rounding::Ceil, 2, {}},
      {48000, t(-1, 44100), Rounding::TowardZero, -1, {}},
      {48000, t(-1, 44100), Rounding::Floor, -2, {}},
      {48000, t(1, 30000, 1001), Rounding::Nearest, 1602, {}},  // 1601.6
      {44100, t(i64_max, 44100), Rounding::Floor, i64_max, {}},
      {48000, t(i64_max, 44100), Rounding::Floor, 0, TimeError::Overflow},
      {0, t(1, 30), Rounding::Floor, 0, TimeError::NonPositiveRate},
      {48000, RationalTime{1, Rational{}}, Rounding::Floor, 0, TimeError::NonPositiveRate},
  };
  for (const auto& c : cases) {
    auto n = SampleRate{c.hz}.sample_number(c.time, c.rounding);
    SCOPED_TRACE(to_string(c.time) + " at " + std::to_string(c.hz));
    if (c.error) {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), *c.error);
    } else {
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, c.index);
    }
  }
  // The reverse direction: a sample number becomes a time whose rate is the sample rate, and
  // negative numbers are allowed.
  EXPECT_TRUE(SampleRate{48000}.sample(-7)->identical(RationalTime{-7, Rational::constant(48000, 1)}));
  EXPECT_EQ(SampleRate{0}.sample(1).error(), TimeError::NonPositiveRate);
  EXPECT_EQ(SampleRate{44100}.as_rational(), Rational::constant(44100, 1));
  EXPECT_EQ(debug(SampleRate{48000}), "SampleRate(48000)");
}

TEST(Numeric, SaturatingConversionsAndClamp) {
  using namespace te_time::numeric;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN becomes 0 and infinities go to the nearest limit. A plain cast of such values would be
  // undefined behaviour.
  EXPECT_EQ(saturating_cast<std::int64_t>(nan), 0);
  EXPECT_EQ(saturating_cast<std::int64_t>(inf), i64_max);
  EXPECT_EQ(saturating_cast<std::int64_t>(-inf), i64_min);
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775807.0), i64_max);  // rounds up to 2^63
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0), i64_min);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
  EXPECT_EQ(saturating_cast<std::uint8_t>(-3.0), 0);
  // The fraction is cut off toward zero, not rounded: 254.9 gives 254 and -2.9 gives -2.
  EXPECT_EQ(saturating_cast<std::uint8_t>(254.9), 254);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2.9), -2);
  // This literal is 2^64, one past the largest unsigned 64-bit value.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());

  struct Round {
    double in;
    std::int64_t out;
  };
  // Two inputs defeat adding 0.5 and truncating: the largest double below 0.5 would reach 1.0, and
  // 2^52 + 1 would round up to the next even integer. Halves go away from zero, as with 2.5 and
  // -2.5.
  for (auto [in, out] : {Round{0.5, 1}, Round{-0.5, -1}, Round{1.49999, 1}, Round{2.5, 3}, Round{-2.5, -3},
                         Round{0.49999999999999994, 0}, Round{4503599627370497.0, 4503599627370497},
                         Round{nan, 0}, Round{1e300, i64_max}, Round{-1e300, i64_min}}) {
    EXPECT_EQ(round_half_away<std::int64_t>(in), out) << in;
  }
  // Rounds to 256 and then saturates, so rounding must not carry the value past the type's limit.
  EXPECT_EQ(round_half_away<std::uint8_t>(255.5), 255);

  EXPECT_EQ(clamp_crossing(5, 0, 10), 5);
  EXPECT_EQ(clamp_crossing(-5, 0, 10), 0);
  EXPECT_EQ(clamp_crossing(15, 0, 10), 10);
  EXPECT_EQ(clamp_crossing(5, 10, 0), 10);  // crossed bounds: the lower bound wins
  EXPECT_EQ(clamp_crossing(-5, 10, 0), 10);
  // NaN passes through instead of being replaced by a bound.
  EXPECT_TRUE(std::isnan(clamp_crossing(nan, 0.0, 1.0)));
  static_assert(clamp_crossing(3, 1, 2) == 2);
  static_assert(saturating_cast<int>(1e20) == std::numeric_limits<int>::max());
}

}  // namespace
