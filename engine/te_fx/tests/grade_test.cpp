/*
 * Checks the colour grade at three levels: the fast power function, the coefficients derived from
 * the four parameters, and whole rendered frames. Rendering is compared across its two routes, the
 * frame kernel and the per-pixel stage, and across thread counts, where results must match bit for
 * bit. Neutral settings have to return the input's own storage, and unsupported versions or frames
 * outside CPU memory have to be refused with the right error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <te_image/rows.hpp>

#include "support.hpp"
#include "te_fx/colour/grade.hpp"

namespace {

using namespace fx_test;
using te_fx::colour::grade::approx_pow;
using te_fx::colour::grade::Coefficients;
using te_fx::colour::grade::Grade;

// Exposure, contrast, gamma and saturation, in that order. Version 2 is the one make accepts, and
// the result is dereferenced without a check.
Grade grade(double e, double c, double g, double s) { return *Grade::make(node(), 2, val(e), val(c), val(g), val(s)); }

TEST(ApproxPow, FollowsPowKeepingTheSign) {
  // Relative error over five decades and the exponents the grade meets (100 is gamma 0).
  double worst = 0;
  for (float p : {0.25f, 0.5f, 1.0f / 2.2f, 1.0f, 2.2f, 4.0f, 100.0f}) {
    // Multiplying by 1.013 spaces the samples evenly in relative terms, about 890 of them from
    // 0.001 to 100, so small inputs are covered as densely as large ones.
    for (float x = 1e-3f; x < 100.0f; x *= 1.013f) {
      const double want = std::pow(static_cast<double>(x), static_cast<double>(p));
      // Results far outside float range are skipped: at exponent 100, an input of 0.001 would give
      // 1e-300 and 100 would give 1e200.
      if (want < 1e-30 || want > 1e30) continue;
      const double got = approx_pow(x, p);
      worst = std::max(worst, std::fabs(got - want) / want);
      EXPECT_EQ(approx_pow(-x, p), -approx_pow(x, p));
    }
  }
  EXPECT_LT(worst, 6e-6);  // measured 5.0e-6, at exponent 100
  EXPECT_NEAR(approx_pow(-0.25f, 0.5f), -0.5f, 1e-6f);
  // Negative zero compares equal to zero, so only signbit can show that the sign was kept.
  EXPECT_EQ(std::signbit(approx_pow(-0.0f, 2.0f)), true);
  EXPECT_EQ(approx_pow(0.0f, 2.0f), 0.0f);
  // NaN becomes 0 instead of spreading into the picture.
  EXPECT_EQ(approx_pow(NAN, 2.0f), 0.0f);
  EXPECT_GT(approx_pow(1e-40f, 0.5f), 0.0f);  // subnormals read as the smallest normal
}

TEST(GradeCoefficients, EdgeValues) {
  struct Case {
    double e, c, g, s;
    Coefficients want;
  };
  // The expected values fit k0 = exposure * contrast, k1 = 0.18 * (1 - contrast), k2 = 1 / gamma
  // with gamma held at 0.01 or more, and k3 = saturation. In the last row, contrast 2 gives k1 =
  // -0.18 and gamma 0.5 gives k2 = 2.
  const Case cases[] = {
      {1, 1, 1, 1, {1, 0, 1, 1}},
      {2, 1, 1, 1, {2, 0, 1, 1}},
      {1, 0, 1, 1, {0, 0.18f, 1, 1}},    // contrast 0: everything to mid-grey
      {1, 1, 0, 1, {1, 0, 100, 1}},      // gamma 0 behaves as 0.01
      {1, 1, -3, 1, {1, 0, 100, 1}},
      {1, 2, 0.5, 0, {2, -0.18f, 2, 0}},
  };
  for (const Case& c : cases) {
    const Coefficients k = Coefficients::of(c.e, c.c, c.g, c.s);
    EXPECT_FLOAT_EQ(k.k0, c.want.k0);
    EXPECT_FLOAT_EQ(k.k1, c.want.k1);
    EXPECT_FLOAT_EQ(k.k2, c.want.k2);
    EXPECT_FLOAT_EQ(k.k3, c.want.k3);
  }
  EXPECT_TRUE(Coefficients::of(1, 1, 1, 1).identity());
}

TEST(Grade, RendersEdgeCases) {
  // One opaque pixel, one with alpha 0 that still names a colour, and one half transparent.
  const Frame in = painted(pool(), sz(3, 1), [](std::uint32_t x, std::uint32_t) {
    return x == 0 ? Rgba{0.5f, 0.25f, 0.1f, 1} : x == 1 ? Rgba{0.6f, 0.2f, 0.9f, 0} : Rgba{0.4f, 0.8f, 0.2f, 0.5f};
  });
  {  // contrast 0 maps colour to 0.18 before the gamma step; alpha 0 stays colourless
    const Frame out = run(grade(1, 0, 1, 1), in);
    EXPECT_FLOAT_EQ(pixel(out, 0, 0)[0], 0.18f);
    EXPECT_FLOAT_EQ(pixel(out, 2, 0)[1], 0.09f);  // premultiplied by 0.5
    EXPECT_EQ(pixel(out, 1, 0), (std::array<float, 4>{0, 0, 0, 0}));
  }
  {  // saturation 0 gives the six-digit Rec. 709 luminance
    const Frame out = run(grade(1, 1, 1, 0), in);
    // Uses the opaque pixel 0.5, 0.25, 0.1, which comes to about 0.2923 in all three channels.
    const float y = 0.212639f * 0.5f + 0.715169f * 0.25f + 0.072192f * 0.1f;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(out, 0, 0)[c], y, 1e-7f);
  }
  {  // exposure 2 with gamma 0.5
    // Red 0.5 doubles to 1.0, and the third argument 2 becomes the exponent 1/2, which leaves 1.0
    // unchanged. The tolerance allows for approx_pow.
    const Frame out = run(grade(2, 1, 2, 1), in);
    EXPECT_NEAR(pixel(out, 0, 0)[0], 1.0f, 2e-6f);
    EXPECT_EQ(pixel(out, 0, 0)[3], 1.0f);
  }
}

TEST(Grade, NeutralReturnsTheInputItself) {
  // The frame carries its own time so that the timestamp can be checked along with the storage.
  const Frame in = solid(pool(), sz(4, 4), {0.3f, 0.2f, 0.1f, 1}, te_image::format::PixelFormat::Rgba32F,
                         frame_time(5));
  const Frame out = run(grade(1, 1, 1, 1), in);
  EXPECT_TRUE(same_storage(in, out));
  EXPECT_EQ(out.pts(), in.pts());
}

TEST(Grade, StageMatchesFrameKernel) {
  // The gradient runs from negative values to above 1, and the odd width 37 is no multiple of any
  // even batch size.
  const Frame in = gradient(pool(), sz(37, 3), {-0.2f, 0.1f, 0.9f, 0.3f}, {1.4f, 0.7f, 0.05f, 1.0f});
  for (auto g : {grade(1.3, 1.2, 0.8, 1.4), grade(0.7, 0.6, 2.2, 1.0)}) {
    const Frame frame = run(g, in);
    auto staged = render_stage(g, in, pool(), frame_time(0));
    ASSERT_TRUE(staged);
    const auto a = pixels(frame), b = pixels(*staged);
    // The tolerance is absolute up to magnitude 1 and relative above it: a value of 4 may differ
    // by 8e-6.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 2e-6f * std::max(1.0f, std::fabs(a[i])));
  }
  // The stage exists at every time, also where the grade is neutral.
  EXPECT_NE(grade(1, 1, 1, 1).point(frame_time(0)), nullptr);
}

TEST(Grade, SameBytesOnOneAndEightThreads) {
  const Frame in = gradient(pool(), sz(301, 67), {0.0f, 0.2f, 0.9f, 0.6f}, {1.2f, 0.7f, 0.1f, 1.0f},
                            te_image::format::PixelFormat::Rgba16F);
  const Grade g = grade(1.5, 1.1, 0.7, 1.3);
  std::vector<float> one, eight;
  {
    // Each arena lives in its own block, so the first is gone before the second one starts.
    te_image::rows::ScopedArena arena(1);
    one = pixels(run(g, in));
  }
  {
    te_image::rows::ScopedArena arena(8);
    eight = pixels(run(g, in));
  }
  // Comparing bytes is stricter than comparing floats: it would also catch 0 against -0.
  EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(float)), 0);
}

TEST(Grade, Refusals) {
  for (std::uint32_t v : {0u, 1u, 3u}) {
    auto g = Grade::make(node(), v, val(1), val(1), val(1), val(1));
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), (te_fx::kernel::VersionRefused{v, 2}));
  }
  // Exposure 2 keeps the grade from being neutral, as a neutral one hands back its input.
  const Grade g = grade(2, 1, 1, 1);
  auto out = render(g, outside(sz(8, 8)), pool());
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().image->is<te_image::error::NotOnCpu>());
}

}  // namespace
