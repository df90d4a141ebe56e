/*
 * Checks the arithmetic of the colour kernels on single colours, against numbers written out in
 * each test. A test builds a kernel from constant parameters, renders a tiny solid frame and reads
 * back one pixel, mostly by way of `through` and `expect_rgb`. Where a setting should change
 * nothing, the test asks instead whether the output shares the input's storage. Parameters outside
 * their range and refused curves are covered beside the ordinary values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "te_fx/colour/balance.hpp"
#include "te_fx/colour/curves.hpp"
#include "te_fx/colour/hue.hpp"
#include "te_fx/colour/mixer.hpp"
#include "te_fx/colour/temperature.hpp"
#include "te_fx/colour/tone.hpp"
#include "te_fx/colour/wheels.hpp"

namespace {

using namespace fx_test;
using namespace te_fx::colour;
using XYs = std::vector<std::pair<double, double>>;

// One opaque pixel rendered through a kernel, straight colour out.
std::array<float, 4> through(const te_fx::kernel::VideoKernel& k, Rgba c) {
  // With an opaque colour, premultiplied and straight values are the same, so the pixel can be
  // compared directly.
  return pixel(run(k, solid(pool(), sz(1, 1), c)), 0, 0);
}

// Looks at colour only; tests that care about alpha check element 3 themselves.
void expect_rgb(std::array<float, 4> got, float r, float g, float b, float tol = 1e-5f) {
  EXPECT_NEAR(got[0], r, tol);
  EXPECT_NEAR(got[1], g, tol);
  EXPECT_NEAR(got[2], b, tol);
}

TEST(Wheels, GainLiftAndGamma) {
  // The last three arguments are the masters for lift, gamma and gain, neutral by default.
  auto w = [](Point3 lift, Point3 gamma, Point3 gain, double lm = 0, double gm = 1, double km = 1) {
    return *wheels::Wheels::make(node(), 1, val3(lift.x, lift.y, lift.z), val3(gamma.x, gamma.y, gamma.z),
                                 val3(gain.x, gain.y, gain.z), val(lm), val(gm), val(km));
  };
  const auto doubled = through(w({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), {0.1f, 0.2f, 0.3f, 1});
  expect_rgb(doubled, 0.2f, 0.4f, 0.6f);
  EXPECT_EQ(doubled[3], 1.0f);
  // Lift fades out towards white: 0 rises by the full 0.1, 0.5 by half of it to 0.55, and 1 stays
  // where it is.
  const auto lifted = w({0.1, 0.1, 0.1}, {1, 1, 1}, {1, 1, 1});
  expect_rgb(through(lifted, {0, 1, 0.5f, 1}), 0.1f, 1.0f, 0.55f);
  // Masters add to lift and multiply gain and gamma; gamma 2 takes the square root.
  expect_rgb(through(w({0, 0, 0}, {2, 1, 1}, {1, 1, 1}, 0, 1, 1), {0.25f, 0.25f, 0.25f, 1}), 0.5f, 0.25f, 0.25f);
  expect_rgb(through(w({0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0, 1, 3), {0.1f, 0.2f, 0.3f, 1}), 0.3f, 0.6f, 0.9f);
  // Asks the resolved parameters themselves whether they are neutral, without rendering anything.
  const auto c = w({0, 0, 0}, {1, 1, 1}, {1, 1, 1}).at(frame_time(0));
  EXPECT_TRUE(c.identity());
}

TEST(Balance, WeightsByLuminance) {
  auto b = [](Point3 s, Point3 m, Point3 h) {
    return *balance::Balance::make(node(), 1, val3(s.x, s.y, s.z), val3(m.x, m.y, m.z), val3(h.x, h.y, h.z));
  };
  // On greys, luminance equals the channel value. The shadow weight is full at 0 and has gone by
  // 0.6, so the second pixel comes back unchanged.
  const auto shadows = b({0.1, 0, 0}, {0, 0, 0}, {0, 0, 0});
  expect_rgb(through(shadows, {0, 0, 0, 1}), 0.1f, 0, 0);
  expect_rgb(through(shadows, {0.6f, 0.6f, 0.6f, 1}), 0.6f, 0.6f, 0.6f);
  // The mirror case: the full -0.2 reaches blue at white, and nothing at 0.25.
  const auto highs = b({0, 0, 0}, {0, 0, 0}, {0, 0, -0.2});
  expect_rgb(through(highs, {1, 1, 1, 1}), 1, 1, 0.8f);
  expect_rgb(through(highs, {0.25f, 0.25f, 0.25f, 1}), 0.25f, 0.25f, 0.25f);
  // Y = 0.25: shadow weight 0.5, midtone weight 0.5.
  expect_rgb(through(b({0.2, 0, 0}, {0, 0.2, 0}, {0, 0, 0}), {0.25f, 0.25f, 0.25f, 1}), 0.35f, 0.35f, 0.25f);
}

TEST(Curves, ComposeMasterOverChannel) {
  // `lift` maps x to 0.5 + 0.5x. Green and blue skip the channel step through `id`, so 0.8 becomes
  // 0.9 and 0.2 becomes 0.6.
  const XYs id{{0, 0}, {1, 1}}, half{{0, 0}, {1, 0.5}}, lift{{0, 0.5}, {1, 1}};
  // Red through half, then master lift: 0.8 -> 0.4 -> 0.7 (the other order would give 0.45).
  const auto c = *curves::Curves::make(node(), 1, lift, half, id, id);
  expect_rgb(through(c, {0.8f, 0.8f, 0.2f, 1}), 0.7f, 0.9f, 0.6f, 1e-4f);
}

TEST(Curves, RefusalsNameTheParameter) {
  // One broken curve for each kind of refusal: too few points, x that does not increase, and a
  // coordinate that is not a number.
  const XYs id{{0, 0}, {1, 1}}, one{{0.5, 0.5}}, flat{{0.3, 0}, {0.3, 1}}, nan{{0, 0}, {1, NAN}};
  struct Case {
    XYs m, r, g, b;
    std::string_view parameter;
    std::string_view text;
  };
  // The third row has a bad blue curve as well as a bad green one and expects "green": the first
  // bad curve in the order master, red, green, blue is the one reported.
  const Case cases[] = {
      {one, id, id, id, "master", "parametr punkty krzywej — potrzeba co najmniej dwóch nie ma sensownej wartości"},
      {id, flat, id, id, "red", "parametr punkty krzywej — x musi rosnąć nie ma sensownej wartości"},
      {id, id, nan, one, "green", "parametr punkty krzywej — współrzędna nie jest liczbą nie ma sensownej wartości"},
      {id, id, id, flat, "blue", "parametr punkty krzywej — x musi rosnąć nie ma sensownej wartości"},
  };
  for (const Case& c : cases) {
    auto made = curves::Curves::make(node(), 1, c.m, c.r, c.g, c.b);
    ASSERT_FALSE(made);
    const auto* refused = std::get_if<curves::CurveRefused>(&made.error());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->parameter, c.parameter);
    EXPECT_EQ(refused->error.display(), c.text);
  }
  // The master curve is bad here too, yet the version is what gets refused, so it is checked
  // before the points.
  auto v = curves::Curves::make(node(), 2, one, id, id, id);
  EXPECT_EQ(std::get<te_fx::kernel::VersionRefused>(v.error()), (te_fx::kernel::VersionRefused{2, 1}));
}

TEST(Mixer, SwapsRedAndBlue) {
  // Each triple holds the weights of input red, green and blue for one output channel. Output red
  // takes only blue, 0.1, and the zero tolerance demands exact results.
  const auto m = *mixer::Mixer::make(node(), 1, val3(0, 0, 1), val3(0, 1, 0), val3(1, 0, 0));
  expect_rgb(through(m, {0.9f, 0.5f, 0.1f, 1}), 0.1f, 0.5f, 0.9f, 0);
  // Weights need not add up to 1. Red is 0.5 x 0.2 + 0.5 x 0.4 = 0.3, and blue is 2 x 0.1 = 0.2.
  const auto mix = *mixer::Mixer::make(node(), 1, val3(0.5, 0.5, 0), val3(0, 1, 0), val3(0, 0, 2));
  expect_rgb(through(mix, {0.2f, 0.4f, 0.1f, 1}), 0.3f, 0.4f, 0.2f);
}

TEST(Temperature, GainsAtTheEnds) {
  struct Case {
    float t, n;
    std::array<float, 3> want;
  };
  const Case cases[] = {
      {0, 0, {1, 1, 1}},
      {1, 0, {2.4535f, 0.6668f, 0.0196f}},
      {-1, 0, {0.7923f, 1.0102f, 1.5105f}},
      {0, 1, {1.2650f, 0.8945f, 1.2650f}},
      {3, 0, {2.4535f, 0.6668f, 0.0196f}},  // clamped
  };
  for (const Case& c : cases) {
    // The gains come from a free function, so they can be tested without a kernel or a frame. A
    // temperature of 3 must give the same gains as 1.
    const auto g = temperature::gains(c.t, c.n);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], c.want[k], 2e-4f) << c.t << " " << c.n << " " << k;
    // Luminance is kept.
    EXPECT_NEAR(0.212639f * g[0] + 0.715169f * g[1] + 0.072192f * g[2], 1.0f, 1e-6f);
  }
  // Grey 0.5 times the red gain 2.4535 is about 1.2268, so values above 1 must come through
  // unclipped.
  const auto warm = *temperature::Temperature::make(node(), 1, val(1), val(0));
  expect_rgb(through(warm, {0.5f, 0.5f, 0.5f, 1}), 1.2268f, 0.3334f, 0.0098f, 2e-4f);
}

TEST(Hue, FullTurnsAndHalfTurn) {
  const Frame in = solid(pool(), sz(2, 2), {1, 0, 0, 1});
  // Whole turns in either direction count as no turn, and the kernel hands back the input itself.
  for (double turns : {360.0, -720.0, 0.0}) {
    const auto h = *hue::Hue::make(node(), 1, val(turns));
    EXPECT_TRUE(same_storage(run(h, in), in)) << turns;
  }
  const auto half = *hue::Hue::make(node(), 1, val(180));
  // Red starts at 1 with luminance y = 0.212639. Half a turn mirrors it about y, to 2y - 1 =
  // -0.574722, and the negative value must survive.
  const auto red = pixel(run(half, in), 0, 0);
  const float y = 0.212639f;
  EXPECT_NEAR(0.212639f * red[0] + 0.715169f * red[1] + 0.072192f * red[2], y, 1e-6f);
  // Opposite colour difference: Cr = (R - Y) / 1.574722 changes sign.
  EXPECT_NEAR((red[0] - y) / 1.574722f, -(1.0f - y) / 1.574722f, 1e-5f);
  // Blue starts at 0, which is y below the luminance, and so ends y above it, at 2y = 0.425278.
  EXPECT_NEAR((red[2] - y) / 1.855616f, y / 1.855616f, 1e-5f);
}

TEST(Tone, LooksAndAmounts) {
  using tone::Look;
  // The amount blends from the original to the full look and is limited to 0 to 1: below, 1.7 acts
  // like 1 and -0.2 like 0.
  auto t = [](Look l, double a) { return *tone::Tone::make(node(), l, 1, val(a)); };
  const Rgba px{0.8f, 0.4f, 0.2f, 1};
  const float y = (0.212639f * 0.8f + 0.715169f * 0.4f) + 0.072192f * 0.2f;
  expect_rgb(through(t(Look::Greyscale, 1), px), y, y, y);
  expect_rgb(through(t(Look::Greyscale, 0.5), px), (0.8f + y) / 2, (0.4f + y) / 2, (0.2f + y) / 2);
  expect_rgb(through(t(Look::Greyscale, 1.7), px), y, y, y);
  // Sepia is the luminance times a fixed tint. Here y is about 0.4706, so red comes out near
  // 0.5234.
  expect_rgb(through(t(Look::Sepia, 1), px), 1.112049f * y, 0.989724f * y, 0.771762f * y);
  // 1 - 1.5 would be negative, and the expected 0 shows that invert stops at black.
  expect_rgb(through(t(Look::Invert, 1), {1, 1.5f, 0.25f, 1}), 0, 0, 0.75f);
  const Frame in = solid(pool(), sz(2, 1), px);
  EXPECT_TRUE(same_storage(run(t(Look::Sepia, -0.2), in), in));
  EXPECT_TRUE(same_storage(run(t(Look::Invert, 0), in), in));
  // Invert works on straight colour: a half-transparent white turns black, alpha kept.
  const auto ghost = pixel(run(t(Look::Invert, 1), solid(pool(), sz(1, 1), {1, 1, 1, 0.5f})), 0, 0);
  // Black is 0 whether or not it is multiplied by alpha, so the check holds for the premultiplied
  // result as well.
  expect_rgb(ghost, 0, 0, 0);
  EXPECT_EQ(ghost[3], 0.5f);
  EXPECT_EQ(t(Look::Sepia, 1).kind_name(), "talvo.colour.sepia");
}

}  // namespace
