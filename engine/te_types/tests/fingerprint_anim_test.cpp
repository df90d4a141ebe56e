/*
 * Checks the fingerprint stream against fixed digests, then the animation types built on it: curve
 * construction, sampling, value span, equality and their own fingerprints. Expected digests are
 * literals, so a change in framing, field order or number encoding shows up as a mismatch even
 * where the code agrees with itself. The later tests build keyframes through two small helpers
 * that turn ticks and a rate into a time, and a key list into a curve.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "te_types/anim.hpp"
#include "te_types/fingerprint.hpp"

using namespace te_types::anim;
using te_time::rational::Rational;
using te_types::fingerprint::Fingerprint;
using te_types::fingerprint::Fingerprinter;

namespace {

// Spells out the whole digest, unlike short_text(), so a difference in any byte is seen.
std::string hex(const Fingerprint& fp) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : fp.bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Expected digests from tools/fingerprint_vectors.py, which frames the fields on its own.
TEST(Fingerprint, MatchesIndependentlyFramedStreams) {
  // Each call starts a fresh hash with the same domain, so no case inherits fields from another.
  auto base = [] { return Fingerprinter("te.test.v1"); };
  // The two NaNs differ in sign and payload, yet the table expects one digest for both, because
  // canonical_bits folds them together. The two zeros are paired in the same way.
  const double nan_a = std::bit_cast<double>(0x7FF0000000000001ULL);
  const double nan_b = std::bit_cast<double>(0xFFF8000000000123ULL);
  const std::uint8_t raw[] = {0x00, 0xFF};
  Fingerprint abc = Fingerprinter("abc").finish();
  struct Case {
    const char* name;
    Fingerprint got;
    const char* want;
  };
  const Case cases[] = {
      {"domain", abc, "1c3da317b4df6a10de0be35ee72537fd7916ceb1bdd4b70cbc6c0e3fe3b81f57"},
      {"f64 1.0", base().f64(1.0).finish(), "815c6a027fd52aa974e8a2c74eabaee008ab93aef86ccff51d84b8cf8fa671cf"},
      {"f64 0.0", base().f64(0.0).finish(), "b0accb55ed750b79c27d80da5985ffc4b3f0165c03d0b1f4dcf84eaa6c17b367"},
      {"f64 -0.0", base().f64(-0.0).finish(), "b0accb55ed750b79c27d80da5985ffc4b3f0165c03d0b1f4dcf84eaa6c17b367"},
      {"nan a", base().f64(nan_a).finish(), "f48668e92c2a03dab057a3ddf4b7d39fd91263f4ce705fcd0be9e19fde234ed0"},
      {"nan b", base().f64(nan_b).finish(), "f48668e92c2a03dab057a3ddf4b7d39fd91263f4ce705fcd0be9e19fde234ed0"},
      {"u64 1", base().u64(1).finish(), "07b8aa53b95550f02898d4cf4cf4d51462876002885e47cbe1f43adfe03b35db"},
      {"i64 -2", base().i64(-2).finish(), "816b7f5e751a2c7cc9afecb43d3e44a53a5c0e67853139c001a91d3c969e1b52"},
      {"ab c", base().tag("ab").tag("c").finish(), "4fc6414bd5c1ab206471b509ee416ed66f496f6a3adb4b899bbb2c172340c9f5"},
      {"bytes bool", base().bytes(raw).boolean(true).boolean(false).finish(),
       "782cbcaaa5300bcf18801258c1d645f832895647659c81a7034907e3ca8e97fa"},
      {"nested", base().fingerprint(abc).finish(), "2cc317ab90b33e84a33fbd9d295cd974eb00c4d00e984fda3a3e7259d7402e56"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(c.got), c.want) << c.name;
  }
  // The eight payload bytes are identical here, so only the type byte in the header can tell the
  // two apart.
  EXPECT_NE(base().u64(1).finish(), base().i64(1).finish());
  // Both streams carry the letters abc after the domain; the length in front of each field is what
  // separates them.
  EXPECT_NE(base().tag("ab").tag("c").finish(), base().tag("a").tag("bc").finish());
  // finish() reads the running hash without ending it.
  Fingerprinter running("abc");
  EXPECT_EQ(running.finish(), abc);
  // Adding a field after finish() must give the same result as a hash that was never read in
  // between.
  EXPECT_EQ(running.tag("x").finish(), Fingerprinter("abc").tag("x").finish());
}

TEST(Fingerprint, ShortAndDebugForms) {
  // Only the first four bytes matter to the short form. 0x00 and 0x0A check that leading zeros are
  // kept, since each byte must give two digits.
  Fingerprint fp;
  fp.bytes[0] = 0x00;
  fp.bytes[1] = 0x0A;
  fp.bytes[2] = 0xFF;
  fp.bytes[3] = 0x10;
  EXPECT_EQ(fp.short_text(), "000aff10");
  EXPECT_EQ(debug(fp), "fp:000aff10");
}

// The time is ticks divided by rate, in seconds: secs(1, 4) is a quarter of a second, and secs(1,
// 25) and secs(2, 50) are the same instant.
RationalTime secs(std::int64_t ticks, std::int64_t rate = 1) { return {ticks, Rational::constant(rate, 1)}; }

// Dereferences the result unchecked, so the keys must form a valid curve; the error cases call
// make() themselves.
Curve<double> curve(std::vector<Keyframe<double>> keys) { return *Curve<double>::make(std::move(keys)); }

TEST(Curve, Construction) {
  EXPECT_EQ(Curve<double>::make({}).error(), CurveError{});
  // 1/25 and 2/50 are equal instants written at different rates, so times must rise strictly by
  // value and not by tick count.
  EXPECT_EQ(Curve<double>::make({{secs(1, 25), 0.0, Interp::linear()}, {secs(2, 50), 1.0, Interp::linear()}}).error(),
            CurveError{});
  EXPECT_EQ(Curve<double>::make({{secs(2), 0.0, Interp::linear()}, {secs(1), 1.0, Interp::linear()}}).error(),
            CurveError{});
  // The keys all share one time, which is an error too, but the expected result is TooMany: the
  // count is reported ahead of the order.
  std::vector<Keyframe<double>> many(max_keyframes + 1, Keyframe<double>{secs(0), 0.0, Interp::hold()});
  auto too_many = Curve<double>::make(std::move(many));
  EXPECT_EQ(too_many.error(), (CurveError{CurveError::Kind::TooMany, 100001, 100000}));
  EXPECT_EQ(debug(too_many.error()), "TooMany { count: 100001, limit: 100000 }");
}

TEST(Animated, SamplesEachInterpolation) {
  auto make = [](Interp interp) {
    // The interpolation under test sits on the left key, which governs the segment up to the next
    // key. Values run from 0 to 10, so a result is ten times the eased fraction.
    return Animated<double>(curve({{secs(0), 0.0, interp}, {secs(1), 10.0, Interp::linear()}}));
  };
  struct Case {
    Interp interp;
    RationalTime at;
    double want;
  };
  // Times outside the keys hold the nearest end value. Smooth at 1/4 gives 3/16 - 2/64 = 0.15625,
  // hence 1.5625. The bezier case reaches 1.625 at its middle, so 16.25 shows that overshoot is
  // not clamped.
  const Case cases[] = {
      {Interp::linear(), secs(1, 4), 2.5},
      {Interp::linear(), secs(-1, 4), 0.0},
      {Interp::linear(), secs(1), 10.0},
      {Interp::linear(), secs(5), 10.0},
      {Interp::hold(), secs(999, 1000), 0.0},
      {Interp::hold(), secs(1), 10.0},
      {Interp::smooth(), secs(1, 4), 1.5625},
      {Interp::bezier({0.5, 2.0}, {0.5, 2.0}), secs(1, 2), 16.25},
      {Interp::linear(), RationalTime{1, Rational{}}, 0.0},  // an invalid time falls back to the left value
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(make(c.interp).sample(c.at), c.want) << debug(c.interp) << " at " << c.at;
  }
  // With a single key there is no segment, so times before, at and after it all give its value.
  auto single = Animated<double>(curve({{secs(3), 7.0, Interp::smooth()}}));
  for (auto t : {secs(-100), secs(3), secs(1000)}) {
    EXPECT_EQ(single.sample(t), 7.0);
  }
  EXPECT_EQ(Animated<double>::fixed(4.0).sample(secs(9)), 4.0);

  // A time equal to an inner keyframe starts that keyframe's segment.
  auto three = Animated<Point3>(*Curve<Point3>::make({{secs(0), {0, 0, 0}, Interp::linear()},
                                                      {secs(1), {1, 2, 3}, Interp::hold()},
                                                      {secs(2), {9, 9, 9}, Interp::linear()}}));
  EXPECT_EQ(three.sample(secs(1)), (Point3{1, 2, 3}));
  EXPECT_EQ(three.sample(secs(3, 2)), (Point3{1, 2, 3}));
  EXPECT_EQ(three.sample(secs(1, 2)), (Point3{0.5, 1, 1.5}));
}

TEST(Animated, BezierUnit) {
  // These handles mirror each other about the centre, so the midpoint maps to itself.
  EXPECT_NEAR(bezier_unit({0.42, 0}, {0.58, 1}, 0.5), 0.5, 1e-9);
  for (double x : {0.0, 0.1, 0.33, 0.5, 0.9, 1.0}) {
    // With handles on the corners, x and y follow the same cubic, so y equals x at every point.
    EXPECT_NEAR(bezier_unit({0, 0}, {1, 1}, x), x, 1e-6) << x;
    // A handle x of -1 is expected to act exactly like 0, as if limited to the unit range.
    EXPECT_EQ(bezier_unit({-1, 0}, {1, 1}, x), bezier_unit({0, 0}, {1, 1}, x)) << x;
  }
  // Both handles have x = 0.5, so x = 0.5 falls at t = 0.5, where y = 0.375 * 2 + 0.375 * 2 +
  // 0.125 = 1.625.
  EXPECT_NEAR(bezier_unit({0.5, 2.0}, {0.5, 2.0}, 0.5), 1.625, 1e-9);
  // Steep ease-in: Newton's slope vanishes at t = 0, so bisection has to find the point.
  double y = bezier_unit({1, 0}, {1, 1}, 0.2);
  // The y values of the end points and handles all lie in 0 to 1, so the result must too.
  EXPECT_TRUE(std::isfinite(y));
  EXPECT_GE(y, 0.0);
  EXPECT_LE(y, 1.0);
}

TEST(Animated, Span) {
  Point2 v{3, -4};
  EXPECT_EQ(Animated<Point2>::fixed(v).span(), std::make_pair(v, v));
  auto linear = Animated<Point2>(*Curve<Point2>::make({{secs(0), {0, 0}, Interp::linear()}, {secs(1), {10, 20}, Interp::linear()}}));
  EXPECT_EQ(linear.span(), std::make_pair(Point2{0, 0}, Point2{10, 20}));
  auto over = Animated<Point2>(*Curve<Point2>::make(
      {{secs(0), {0, 0}, Interp::bezier({0.5, 2.0}, {0.5, -0.5})}, {secs(1), {10, 20}, Interp::linear()}}));
  // The span is widened by the handles' y values: -0.5 and 2.0 scale (10, 20) to (-5, -10) and
  // (20, 40). It bounds the curve without being its exact extremes.
  EXPECT_EQ(over.span(), std::make_pair(Point2{-5, -10}, Point2{20, 40}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only x of the first key is NaN. It is skipped for that axis alone, so x spans 2 to 2 while y
  // still uses both keys.
  auto with_nan = Animated<Point2>(*Curve<Point2>::make({{secs(0), {nan, 1}, Interp::hold()}, {secs(1), {2, 3}, Interp::linear()}}));
  auto [lo, hi] = with_nan.span();
  EXPECT_EQ(lo.x, 2);
  EXPECT_EQ(hi.x, 2);
  EXPECT_EQ(lo.y, 1);
  EXPECT_EQ(hi.y, 3);
}

TEST(Animated, Equality) {
  auto at = [](RationalTime t, double v, Interp i = Interp::linear()) {
    return Animated<double>(curve({{t, v, i}}));
  };
  // Equality compares instants by value, whereas the fingerprint test below expects the same pair
  // to differ.
  EXPECT_EQ(at(secs(1, 25), 1.0), at(secs(2, 50), 1.0));
  EXPECT_EQ(Animated<double>::fixed(0.0), Animated<double>::fixed(-0.0));
  // Number rules apply: NaN differs from itself, although canonical_bits gives every NaN the same
  // bits.
  EXPECT_NE(Animated<double>::fixed(std::nan("")), Animated<double>::fixed(std::nan("")));
  EXPECT_NE(Animated<double>::fixed(1.0), at(secs(0), 1.0));
  EXPECT_NE(at(secs(0), 1.0, Interp::bezier({0.1, 0}, {1, 1})), at(secs(0), 1.0, Interp::bezier({0.2, 0}, {1, 1})));
  EXPECT_EQ(at(secs(0), 1.0, Interp::hold()), at(secs(0), 1.0, Interp::hold()));
}

TEST(Animated, Fingerprint) {
  // The value adds its fields to a hash the caller has already opened with a domain, so the
  // digests below depend on that text as well.
  auto fp = [](const auto& value) {
    Fingerprinter f("te.anim.v1");
    value.fingerprint(f);
    return hex(f.finish());
  };
  // Expected digests from tools/fingerprint_vectors.py.
  EXPECT_EQ(fp(Animated<double>::fixed(2.5)), "c563ef83cfe108c9097cccc28f96ed383d75eb68026386ffa2c8661a80abaa27");
  auto two = Animated<Point2>(*Curve<Point2>::make(
      {{secs(1, 25), {1, 2}, Interp::linear()}, {secs(50, 25), {3, 4}, Interp::bezier({0.42, 0}, {0.58, 1})}}));
  EXPECT_EQ(fp(two), "45d9dc54339c15ea4927bd289aefa49c50b5a5974f0d6ca5c583296a1db08e43");
  // A static value and a one-keyframe curve differ; so do equal instants at other rates.
  EXPECT_NE(fp(Animated<double>::fixed(1.0)), fp(Animated<double>(curve({{secs(0), 1.0, Interp::hold()}}))));
  EXPECT_NE(fp(Animated<double>(curve({{secs(1, 25), 1.0, Interp::hold()}}))),
            fp(Animated<double>(curve({{secs(2, 50), 1.0, Interp::hold()}}))));
}

}  // namespace
