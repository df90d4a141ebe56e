/*
 * Checks times, counted in ticks at a rational rate, and the half-open ranges built from them. The
 * cases cover arithmetic across rates, rounding, ordering and range operations, with overflow and
 * non-positive rates as the main failures. Equality compares instants while identical also
 * compares the representation, so tests use identical where the resulting rate matters. Range
 * errors either wrap a time error or report a negative duration.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "te_time/range.hpp"
#include "te_time/time.hpp"

#include "support.hpp"

using te_time::range::RangeError;
using te_time::range::TimeRange;
using te_time::rational::Rational;
using te_time::test::i64_max;
using te_time::test::i64_min;
using te_time::time::RationalTime;
using te_time::time::Rounding;
using te_time::time::TimeError;

namespace {

RationalTime t(std::int64_t ticks, std::int64_t num, std::int64_t den = 1) {
  return RationalTime{ticks, Rational::constant(num, den)};
}

// A rate that no constructor returns, to check that nothing divides by it.
RationalTime with_rate(std::int64_t ticks, std::int64_t num) {
  // For num 0 the default rate stays in place, and the tests below expect it to count as not
  // positive.
  RationalTime time{ticks, {}};
  if (num != 0) {
    time.rate = Rational::constant(num, 1);
  }
  return time;
}

TEST(RationalTime, AddAndSubtractAcrossRates) {
  auto sum = t(1, 24).checked_add(t(1, 25));
  ASSERT_TRUE(sum);
  // The common rate of 24 and 25 is 600, so the operands become 25 and 24 ticks and add up to 49.
  EXPECT_TRUE(sum->identical(t(49, 600)));
  EXPECT_TRUE(t(1, 30000, 1001).checked_add(t(1, 30000, 1001))->identical(t(2, 30000, 1001)));
  EXPECT_TRUE(t(3, 48000).checked_sub(t(1, 24))->identical(t(-1997, 48000)));
  EXPECT_EQ(t(i64_max, 25).checked_add(t(1, 25)).error(), TimeError::Overflow);
  EXPECT_EQ(t(i64_min, 25).checked_sub(t(1, 25)).error(), TimeError::Overflow);
  // The conversion to the common rate overflows although each operand fits.
  EXPECT_EQ(t(i64_max / 2, 24).checked_add(t(0, 25)).error(), TimeError::Overflow);
  // Here the common rate itself overflows: the two rates are neighbours without a common factor,
  // so it would be their product.
  EXPECT_EQ(t(1, i64_max).checked_add(t(1, i64_max - 1)).error(), TimeError::Overflow);
}

TEST(RationalTime, RescaleWithEachRounding) {
  struct Case {
    RationalTime from;
    Rational to;
    std::optional<Rounding> rounding;
    std::int64_t ticks;
    std::optional<TimeError> error;
  };
  const Rational r24 = Rational::constant(24, 1);
  // One tick at 30 is 0.8 ticks at 24: Floor gives 0, Ceil and Nearest give 1, and no rounding
  // mode gives Inexact. Odd tick counts at 48 land on exact halves, which Nearest moves away from
  // zero: 1.5 becomes 2 and -1.5 becomes -2.
  const Case cases[] = {
      {t(1, 30), r24, std::nullopt, 0, TimeError::Inexact},
      {t(1, 30), r24, Rounding::Floor, 0, {}},
      {t(1, 30), r24, Rounding::Ceil, 1, {}},
      {t(1, 30), r24, Rounding::TowardZero, 0, {}},
      {t(1, 30), r24, Rounding::Nearest, 1, {}},
      {t(-1, 30), r24, Rounding::Floor, -1, {}},
      {t(-1, 30), r24, Rounding::Ceil, 0, {}},
      {t(-1, 30), r24, Rounding::TowardZero, 0, {}},
      {t(-1, 30), r24, Rounding::Nearest, -1, {}},
      {t(1, 48), r24, Rounding::Nearest, 1, {}},
      {t(-1, 48), r24, Rounding::Nearest, -1, {}},
      {t(3, 48), r24, Rounding::Nearest, 2, {}},
      {t(-3, 48), r24, Rounding::Nearest, -2, {}},
      {t(2, 48), r24, std::nullopt, 1, {}},
      {t(1000, 30000, 1001), Rational::constant(30, 1), std::nullopt, 1001, {}},
      {t(i64_max, 1), Rational::constant(2, 1), Rounding::Floor, 0, TimeError::Overflow},
      {t(i64_max, 1), Rational::constant(i64_max, 1), Rounding::Floor, 0, TimeError::Overflow},
      {t(5, 24), Rational::constant(0, 1), Rounding::Floor, 0, TimeError::NonPositiveRate},
      {t(5, 24), Rational::constant(-24, 1), Rounding::Floor, 0, TimeError::NonPositiveRate},
      {with_rate(5, 0), r24, Rounding::Floor, 0, TimeError::NonPositiveRate},
      {with_rate(5, -3), r24, Rounding::Floor, 0, TimeError::NonPositiveRate},
  };
  for (const auto& c : cases) {
    auto r = c.from.rescaled_to_rounded(c.to, c.rounding);
    SCOPED_TRACE(to_string(c.from) + " -> " + to_string(c.to));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->ticks, c.ticks);
      // The result must carry the requested rate, not merely name the right instant.
      EXPECT_EQ(r->rate, c.to);
    }
  }
  // The same rate returns the time as it is.
  EXPECT_TRUE(t(7, 25).rescaled_to(Rational::constant(25, 1))->identical(t(7, 25)));
}

TEST(RationalTime, ScaleBy) {
  // Scaling changes the tick count and leaves the rate alone: 10 * 3/2 is 15, still at 25.
  EXPECT_TRUE(t(10, 25).scaled_by(Rational::constant(3, 2))->identical(t(15, 25)));
  EXPECT_EQ(t(11, 25).scaled_by(Rational::constant(1, 2)).error(), TimeError::Inexact);
  EXPECT_EQ(t(11, 25).scaled_by_rounded(Rational::constant(1, 2), Rounding::Nearest)->ticks, 6);
  // The exact value is -5.5. Nearest breaks the tie away from zero and Floor goes down, so both
  // give -6, while TowardZero gives -5.
  EXPECT_EQ(t(11, 25).scaled_by_rounded(Rational::constant(-1, 2), Rounding::Nearest)->ticks, -6);
  EXPECT_EQ(t(11, 25).scaled_by_rounded(Rational::constant(-1, 2), Rounding::Floor)->ticks, -6);
  EXPECT_EQ(t(11, 25).scaled_by_rounded(Rational::constant(-1, 2), Rounding::TowardZero)->ticks, -5);
  EXPECT_EQ(t(i64_max, 25).scaled_by(Rational::constant(2, 1)).error(), TimeError::Overflow);
  EXPECT_EQ(with_rate(4, 0).scaled_by(Rational::constant(1, 2)).error(), TimeError::NonPositiveRate);
}

TEST(RationalTime, AsSeconds) {
  EXPECT_EQ(t(1001, 30000, 1001).as_seconds(), Rational::constant(1001 * 1001, 30000));
  // The maximum shares no factor with 30000, so nothing cancels and the numerator, 1001 times the
  // maximum, does not fit.
  EXPECT_EQ(t(i64_max, 30000, 1001).as_seconds().error(), te_time::rational::RationalError::Overflow);
  EXPECT_EQ(with_rate(3, 0).as_seconds().error(), te_time::rational::RationalError::ZeroDenominator);
  // A negative rate is reported the same way as a zero one, and as a RationalError, not a
  // TimeError.
  EXPECT_EQ(with_rate(3, -2).as_seconds().error(), te_time::rational::RationalError::ZeroDenominator);
}

TEST(RationalTime, OrdersByInstant) {
  EXPECT_EQ(t(1, 25), t(2, 50));
  EXPECT_FALSE(t(1, 25).identical(t(2, 50)));
  // 1001/30000 s against 1000/30000 s: the NTSC frame is slightly longer.
  EXPECT_GT(t(1, 30000, 1001), t(1, 30));
  EXPECT_LT(t(-1, 3), t(0, 7));
  EXPECT_LT(t(-1, 3), t(0, 30000, 1001));
  // Deep continued fractions: neighbours of 1/3 s at huge rates.
  EXPECT_LT(t(i64_max / 3, i64_max), t(i64_max / 3 + 1, i64_max));
  // A third of the maximum is 3074457345618258602.33, so this tick count falls just below 1/3 s
  // and the next one just above. Comparing through doubles would lose the difference.
  EXPECT_LT(t(3074457345618258602, i64_max), t(1, 3));
  EXPECT_GT(t(3074457345618258603, i64_max), t(1, 3));
  EXPECT_LT(t(i64_min, 1), t(i64_max, i64_max));
  // A rate that is not positive is unordered against everything, itself included.
  auto bad = with_rate(1, 0);
  EXPECT_EQ(bad <=> t(1, 25), std::partial_ordering::unordered);
  EXPECT_EQ(with_rate(1, -5) <=> t(1, 25), std::partial_ordering::unordered);
  EXPECT_FALSE(bad == bad);
  // The named function reports the bad rate as an error where the operators can only say
  // unordered.
  EXPECT_EQ(te_time::time::compare(bad, t(0, 1)).error(), TimeError::NonPositiveRate);
}

TEST(RationalTime, TextsAndCodes) {
  EXPECT_EQ(to_string(t(-5, 30000, 1001)), "-5@30000/1001");
  EXPECT_EQ(to_string(t(5, 25)), "5@25");
  EXPECT_EQ(te_time::time::message(TimeError::NonPositiveRate), "cz\xC4\x99stotliwo\xC5\x9B\xC4\x87 musi by\xC4\x87 dodatnia");
  EXPECT_EQ(te_time::time::message(TimeError::Inexact),
            "wynik nie jest ca\xC5\x82kowit\xC4\x85 liczb\xC4\x85 takt\xC3\xB3w w tej cz\xC4\x99stotliwo\xC5\x9B" "ci");
  EXPECT_EQ(te_time::time::rounding_from_code(0), Rounding::Floor);
  EXPECT_EQ(te_time::time::rounding_from_code(1), Rounding::Ceil);
  EXPECT_EQ(te_time::time::rounding_from_code(2), Rounding::TowardZero);
  EXPECT_EQ(te_time::time::rounding_from_code(3), Rounding::Nearest);
  // Codes outside 0 to 3 give no value instead of falling back to a default mode.
  EXPECT_EQ(te_time::time::rounding_from_code(4), std::nullopt);
  EXPECT_EQ(te_time::time::rounding_from_code(-1), std::nullopt);
}

TEST(TimeRange, BoundsAndContainment) {
  auto empty = TimeRange::from_bounds(t(5, 25), t(5, 25));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->duration.ticks, 0);
  EXPECT_EQ(TimeRange::from_bounds(t(5, 25), t(4, 25)).error(), RangeError::negative_duration());
  // The bad rate is reported as a time error, since without a valid rate the bounds cannot be
  // ordered.
  EXPECT_EQ(TimeRange::from_bounds(with_rate(5, 0), t(4, 25)).error(), RangeError::from_time(TimeError::NonPositiveRate));

  TimeRange r{t(0, 25), t(10, 25)};
  // Comparing with true also fails if contains returned an error. The range ends at 10/25 s, which
  // is 20/50 s, so tick 19 at 50 is inside and tick 20 is not.
  EXPECT_EQ(r.contains(t(0, 50)), true);
  EXPECT_EQ(r.contains(t(19, 50)), true);
  EXPECT_EQ(r.contains(t(20, 50)), false);
  EXPECT_EQ(r.contains(t(-1, 50)), false);
  EXPECT_EQ(r.contains(with_rate(0, 0)).error(), TimeError::NonPositiveRate);
  // An empty range does not contain even its own start, because the end is exclusive.
  EXPECT_EQ(TimeRange::empty_at(t(3, 25)).contains(t(3, 25)), false);
}

TEST(TimeRange, IntersectAndExtend) {
  TimeRange a{t(0, 25), t(10, 25)};
  TimeRange b{t(10, 25), t(10, 25)};
  // Ranges that merely touch do not intersect. Their intersection succeeds and holds nothing,
  // which is distinct from an error.
  EXPECT_EQ(a.intersects(b), false);
  auto none = a.intersection(b);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  TimeRange inner_empty = TimeRange::empty_at(t(5, 25));
  // An empty range strictly inside another counts as intersecting it, but one placed exactly at
  // the start does not.
  EXPECT_EQ(a.intersects(inner_empty), true);
  EXPECT_EQ(a.intersects(TimeRange::empty_at(t(0, 25))), false);

  TimeRange c{t(1, 5), t(2, 5)};  // [5, 15) at 25/1
  auto overlap = a.intersection(c);
  ASSERT_TRUE(overlap && *overlap);
  // The overlap keeps the start as given, at rate 5, while its duration is compared by instant
  // alone: from 5/25 to 10/25 s.
  EXPECT_TRUE((*overlap)->start.identical(t(1, 5)));
  EXPECT_EQ((*overlap)->duration, t(5, 25));

  // The result spans both ranges and the gap between them: ticks 0 to 10 and 20 to 30 give 0 to
  // 30.
  auto wide = a.extended_by(TimeRange{t(20, 25), t(10, 25)});
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->start.identical(t(0, 25)));
  EXPECT_EQ(wide->duration, t(30, 25));

  // Both fields fit but their sum passes the maximum, so every operation that needs the end has to
  // report Overflow.
  TimeRange huge{t(i64_max - 1, 25), t(5, 25)};
  EXPECT_EQ(huge.end_exclusive().error(), TimeError::Overflow);
  EXPECT_EQ(a.intersection(huge).error(), RangeError::from_time(TimeError::Overflow));
  EXPECT_EQ(debug(a), "TimeRange { start: 0@25, duration: 10@25 }");
  EXPECT_EQ(debug(RangeError::from_time(TimeError::Overflow)), "Time(Overflow)");
  EXPECT_EQ(debug(RangeError::negative_duration()), "NegativeDuration");
  EXPECT_EQ(message(RangeError::negative_duration()), "czas trwania nie mo\xC5\xBC" "e by\xC4\x87 ujemny");
  EXPECT_EQ(message(RangeError::from_time(TimeError::Overflow)), te_time::time::message(TimeError::Overflow));
}

}  // namespace
