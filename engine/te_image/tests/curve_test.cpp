/*
 * Checks a tone curve built from control points: which point lists are refused, and how the
 * finished curve evaluates inside and beyond its points. Values between the points come close to a
 * smooth curve, and values outside continue in a straight line with the end slopes.
 */
#include "te_image/curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "te_image/messages.hpp"

namespace {

using te_image::curve::ToneCurve;
using Points = std::vector<std::pair<double, double>>;

TEST(ToneCurve, RefusalsInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Points points;
    std::string_view what;
  };
  // The count is checked first, so a single NaN point reports too few points. After that come
  // non-finite values, then x, which must rise strictly: a repeated x is refused as well as a
  // falling one.
  const Case cases[] = {
      {{}, te_image::messages::curve_too_few},
      {{{nan, 0.0}}, te_image::messages::curve_too_few},
      {{{0.0, 0.0}, {1.0, std::numeric_limits<double>::infinity()}}, te_image::messages::curve_not_number},
      {{{0.0, 0.0}, {0.0, 1.0}}, te_image::messages::curve_not_rising},
      {{{0.0, 0.0}, {0.5, 1.0}, {0.4, 1.0}}, te_image::messages::curve_not_rising},
  };
  for (const auto& c : cases) {
    auto r = ToneCurve::make(c.points);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), te_image::error::InvalidParameter{c.what});
  }
}

TEST(ToneCurve, DiagonalIsIdentity) {
  auto c = ToneCurve::make(Points{{0, 0}, {1, 1}});
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->identity);
  EXPECT_EQ(c->at(0.3f), 0.3f);
  // Identity must not clamp, so values above 1 pass through unchanged.
  EXPECT_EQ(c->at(1.5f), 1.5f);
  EXPECT_EQ(c->table.size(), 4096u);
}

TEST(ToneCurve, ShapesAndExtrapolation) {
  auto bend = ToneCurve::make(Points{{0, 0}, {0.5, 0.8}, {1, 1}});
  ASSERT_TRUE(bend.has_value());
  EXPECT_FALSE(bend->identity);
  EXPECT_EQ(bend->at(0.0f), 0.0f);
  EXPECT_EQ(bend->at(1.0f), 1.0f);
  // The first segment rises 0.8 over 0.5, a slope of 1.6, so -0.5 extends to -0.5 * 1.6 = -0.8.
  EXPECT_FLOAT_EQ(bend->slope_low, 1.6f);
  EXPECT_FLOAT_EQ(bend->at(-0.5f), -0.8f);
  EXPECT_NEAR(bend->at(0.5f), 0.8f, 1e-3f);

  auto peak = ToneCurve::make(Points{{0, 0}, {0.5, 1}, {1, 0}});
  ASSERT_TRUE(peak.has_value());
  // A smooth curve through a peak could overshoot it; no table entry may exceed the highest point.
  for (float v : peak->table) EXPECT_LE(v, 1.0f);

  auto flat = ToneCurve::make(Points{{0, 0.5}, {0.5, 0.5}, {1, 1}});
  ASSERT_TRUE(flat.has_value());
  // A level segment stays exactly level, with no ripple from the rise that follows.
  for (float x = 0.0f; x <= 0.5f; x += 0.01f) EXPECT_EQ(flat->at(x), 0.5f) << x;

  auto inner = ToneCurve::make(Points{{0.2, 0.1}, {0.5, 0.6}, {0.8, 0.7}});
  ASSERT_TRUE(inner.has_value());
  EXPECT_FLOAT_EQ(inner->at(0.1f), 0.1f + (0.1f - 0.2f) * inner->slope_low);
  EXPECT_FLOAT_EQ(inner->at(0.9f), 0.7f + (0.9f - 0.8f) * inner->slope_high);
}

}  // namespace
