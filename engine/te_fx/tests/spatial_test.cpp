/*
 * Checks the blur and unsharp kernels on small generated frames: which settings hand the input
 * straight back, how a radius becomes tap weights, and how the threshold eases sharpening in.
 * Frames come from the shared pool and go through run(), which fails the test on an error; the
 * case that expects an error calls render() itself. Tap weights are checked both in the table from
 * kernel() and through a rendered impulse, which ties the table to its use.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <te_image/blur.hpp>

#include "support.hpp"
#include "te_fx/spatial/blur.hpp"
#include "te_fx/spatial/unsharp.hpp"

namespace {

using namespace fx_test;
using te_fx::spatial::blur::Blur;
using te_fx::spatial::blur::BlurShape;
using te_fx::spatial::unsharp::sharpen;
using te_fx::spatial::unsharp::Unsharp;

TEST(Blur, NeutralAndTinyRadiiReturnTheInput) {
  const Frame in = checker(pool(), sz(1920, 4), 3, {1, 0, 0, 1}, {0, 0, 1, 1});
  // Radii are fractions of the width, so 0.4 / 1920 is 0.4 of a pixel on this frame. Negative and
  // NaN radii count as neutral too, and the result must share the input's storage.
  for (double radius : {0.0, -0.01, 0.4 / 1920, double(NAN)}) {
    for (BlurShape shape : {BlurShape::Gaussian, BlurShape::Box}) {
      const Blur b = *Blur::make(node(), shape, 1, val(radius));
      EXPECT_TRUE(same_storage(run(b, in), in)) << radius;
    }
  }
}

TEST(Blur, RadiusInWidthsAndTaps) {
  EXPECT_DOUBLE_EQ(te_fx::spatial::blur::pixel_radius(0.01, 1920), 19.2);
  // Box r = 2.3: taps -2..2 weighing 0.8, 1, 1, 1, 0.8 over 4.6.
  const auto box = te_image::blur::kernel(BlurShape::Box, 2.3f);
  // The table holds the centre and one side, so three entries stand for five taps.
  ASSERT_EQ(box.size(), 3u);
  EXPECT_NEAR(box[0], 1.0f / 4.6f, 1e-6f);
  EXPECT_NEAR(box[2], 0.8f / 4.6f, 1e-6f);
  // Gaussian r = 19.2: n = 19, sigma 6.4, outer taps 0.7 exp(-361 / 81.92) before normalising.
  const auto gauss = te_image::blur::kernel(BlurShape::Gaussian, 19.2f);
  ASSERT_EQ(gauss.size(), 20u);
  // Sigma is a third of the radius, 6.4, and 2 * 6.4 * 6.4 = 81.92; 361 is 19 squared. Both outer
  // weights fit r - n + 0.5: 19.2 - 19 + 0.5 = 0.7 here and 2.3 - 2 + 0.5 = 0.8 for the box.
  EXPECT_NEAR(gauss[19] / gauss[0], 0.7 * std::exp(-361.0 / 81.92), 1e-6);
  // Through the kernel: a 2.3-pixel box on an impulse row gives the taps.
  const Frame impulse = painted(pool(), sz(100, 1), [](std::uint32_t x, std::uint32_t) {
    return x == 50 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
  });
  const Blur b = *Blur::make(node(), BlurShape::Box, 1, val(2.3 / 100));
  const Frame out = run(b, impulse);
  EXPECT_NEAR(pixel(out, 52, 0)[0], 0.8f / 4.6f, 1e-6f);
  EXPECT_NEAR(pixel(out, 50, 0)[0], 1.0f / 4.6f, 1e-6f);
  // Three pixels away is beyond the last tap, so the value is exactly zero and needs no tolerance.
  EXPECT_EQ(pixel(out, 53, 0)[0], 0.0f);
}

TEST(Blur, FlatPicturesStayFlatAndAbsurdRadiiAreRefused) {
  const Frame flat = solid(pool(), sz(64, 16), {0.3f, 0.6f, 0.9f, 1});
  const Blur b = *Blur::make(node(), BlurShape::Gaussian, 1, val(0.05));
  const auto p = pixels(run(b, flat));
  for (std::size_t i = 0; i < p.size(); i += 4) EXPECT_NEAR(p[i + 1], 0.6f, 1e-6f);
  // make() accepts these radii and the refusal comes at render time, so render() is called
  // directly; run() would record the expected error as a failure.
  for (double r : {double(INFINITY), 1e12}) {
    const Blur huge = *Blur::make(node(), BlurShape::Box, 1, val(r));
    auto out = render(huge, flat, pool());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().image->display(), "parametr radius nie ma sensownej wartości");
  }
}

TEST(Unsharp, AmountsAndTheKnee) {
  struct Case {
    float i, b, amount, threshold, want;
  };
  // The result is i + amount * (i - b): 0.6 + 0.1 = 0.7, and 0.5 - 2 * 0.1 = 0.3. With threshold
  // 0.1 the difference is faded in by a smoothstep from 0.1 to 0.15, so 0.125 gives 0.625 + 0.5 *
  // 0.125 = 0.6875. The last row shows the same fade for a negative difference.
  const Case cases[] = {
      {0.6f, 0.5f, 1, 0, 0.7f},        {0.5f, 0.6f, 2, 0, 0.3f},
      {0.58f, 0.5f, 1, 0.1f, 0.58f},   // 0.08 is below the threshold
      {0.65f, 0.5f, 1, 0.1f, 0.8f},    // 0.15 reaches the knee: full amount
      {0.625f, 0.5f, 1, 0.1f, 0.6875f},  // 0.125: smoothstep 0.5, half of it
      {0.375f, 0.5f, 1, 0.1f, 0.3125f},
  };
  for (const Case& c : cases) {
    float out = 0;
    sharpen(std::span(&c.i, 1), std::span(&c.b, 1), std::span(&out, 1), c.amount, c.threshold);
    EXPECT_NEAR(out, c.want, 1e-6f) << c.i << " " << c.threshold;
  }
}

TEST(Unsharp, ShortcutsAndFlatPictures) {
  const Frame in = checker(pool(), sz(40, 10), 2, {1, 1, 1, 1}, {0, 0, 0, 1});
  // The values after the version are radius, amount and threshold. Zero amount, zero radius and a
  // NaN amount each hand the input frame back.
  EXPECT_TRUE(same_storage(run(*Unsharp::make(node(), 1, val(0.01), val(0), val(0)), in), in));
  EXPECT_TRUE(same_storage(run(*Unsharp::make(node(), 1, val(0), val(2), val(0)), in), in));
  EXPECT_TRUE(same_storage(run(*Unsharp::make(node(), 1, val(0.01), val(NAN), val(0)), in), in));
  const Frame flat = solid(pool(), sz(40, 10), {0.25f, 0.5f, 0.75f, 1});
  const auto p = pixels(run(*Unsharp::make(node(), 1, val(0.05), val(3), val(0)), flat));
  for (std::size_t i = 0; i < p.size(); i += 4) EXPECT_NEAR(p[i + 2], 0.75f, 1e-6f);
  // Sharpening pushes the checker's edges beyond its range, alpha included, unclamped.
  const Frame sharp = run(*Unsharp::make(node(), 1, val(0.05), val(1), val(0)), in);
  EXPECT_GT(pixel(sharp, 0, 0)[0], 1.0f);
}

}  // namespace
