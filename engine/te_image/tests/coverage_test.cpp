/*
 * Checks maps that hold one weight from 0 to 1 per pixel, from building them out of shapes to
 * applying them to frames. Shape coordinates have their origin at the image centre and are divided
 * by the image width on both axes, so x runs from -0.5 to 0.5 and y covers a range that depends on
 * the aspect ratio. Simple shapes are compared with hand-worked pixels, a slanted polygon with a
 * sampled estimate. The last test feeds maps to the blending and keying functions and checks the
 * resulting pixels and refusals.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "te_image/coverage.hpp"

namespace {

using namespace te_image;
using namespace te_image::coverage;
using namespace test_support;

// Independent double-precision estimate of polygon area inside each pixel (64 x 64 sub-samples).
double ref_polygon(const std::vector<Point>& p, std::uint32_t W, std::uint32_t H, std::uint32_t x, std::uint32_t y) {
  int in = 0;
  for (int ky = 0; ky < 64; ++ky)
    for (int kx = 0; kx < 64; ++kx) {
      // Both axes are divided by W, not by W and H, so that a unit has the same length in x and y.
      const double u = (x + (kx + 0.5) / 64 - W / 2.0) / W, v = (y + (ky + 0.5) / 64 - H / 2.0) / W;
      bool inside = false;
      // Even-odd rule: each edge crossed to the right of the sample flips the state. j trails i by
      // one and starts at the last vertex, which closes the outline. A horizontal edge fails the
      // first comparison, so the division by its zero height is not reached.
      for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if (((p[i].y > v) != (p[j].y > v)) && (u < (p[j].x - p[i].x) * (v - p[i].y) / (p[j].y - p[i].y) + p[i].x))
          inside = !inside;
      in += inside;
    }
  return in / 4096.0;
}

TEST(Coverage, UniformRectEllipse) {
  // Weights outside the range are clamped: 1.5 becomes 1 and -0.5 becomes 0.
  EXPECT_EQ(Coverage::uniform(3, 2, 1.5f).values, std::vector<float>(6, 1.0f));
  EXPECT_EQ(Coverage::uniform(3, 2, -0.5f).values, std::vector<float>(6, 0.0f));
  const std::uint32_t W = 16, H = 9;
  // The half sides reach exactly to the image border, and the border pixels must still be full.
  auto full = Coverage::from_shape({Rect{0, 0, 0.5, H / (2.0 * W), 0, 0}}, W, H);
  for (float v : full.values) EXPECT_EQ(v, 1.0f);
  // An edge through the pixel centres of column 8 (u = 0.5/16 there).
  auto half = Coverage::from_shape({Rect{0.5 / 16 - 0.25, 0, 0.25, 1, 0, 0}}, W, H);
  // The right edge lies at 0.5/16 - 0.25 + 0.25 = 0.5/16, the centre of column 8, so half of that
  // pixel is covered.
  EXPECT_FLOAT_EQ(half.row(4)[8], 0.5f);
  EXPECT_EQ(half.row(4)[2], 1.0f);
  EXPECT_EQ(half.row(4)[12], 0.0f);
  // A corner beyond the half side is that half side: a circle; negative corner is square.
  auto circle = Coverage::from_shape({Rect{0, 0, 0.25, 0.25, 0, 9}}, W, W);
  auto disk = Coverage::from_shape({Ellipse{0, 0, 0.25, 0.25, 0}}, W, W);
  for (std::size_t i = 0; i < circle.values.size(); ++i) EXPECT_NEAR(circle.values[i], disk.values[i], 1e-6);
  auto square = Coverage::from_shape({Rect{0, 0, 0.25, 0.25, 0, -1}}, W, W);
  // Pixel (4, 4) has its centre 3.5/16 = 0.21875 from the middle on both axes. That is inside the
  // half side of 0.25, but its diagonal distance of about 0.31 is outside the circle.
  EXPECT_EQ(square.row(4)[4], 1.0f);
  EXPECT_LT(circle.row(4)[4], 1.0f);
  // An ellipse of zero height must not divide by zero. Only the two rows that touch the centre
  // line may hold anything, and a NaN in the other rows would fail the comparison.
  auto line = Coverage::from_shape({Ellipse{0, 0, 0.3, 0, 0}}, W, W);
  for (std::uint32_t y = 0; y < W; ++y)
    for (float v : line.row(y)) EXPECT_TRUE(v == 0.0f || y == 7 || y == 8);
  // A quarter turn swaps the half sides. Row 4 lies 0.21875 above the centre, inside 0.3 but well
  // outside the unrotated 0.1.
  auto rotated = Coverage::from_shape({Rect{0, 0, 0.3, 0.1, 90, 0}}, W, W);
  EXPECT_EQ(rotated.row(4)[8], 1.0f);
  EXPECT_EQ(rotated.row(8)[2], 0.0f);
}

TEST(Coverage, PolygonAgainstDoubleReference) {
  const std::vector<Point> tri{{-0.4, -0.2}, {0.35, -0.1}, {0.05, 0.25}};
  auto c = Coverage::from_shape({Polygon{tri}}, 24, 18);
  for (std::uint32_t y = 0; y < 18; ++y)
    for (std::uint32_t x = 0; x < 24; ++x) EXPECT_NEAR(c.row(y)[x], ref_polygon(tri, 24, 18, x, y), 0.19) << x << "," << y;
  // Two points enclose no area, so the map stays empty.
  auto two = Coverage::from_shape({Polygon{{{0, 0}, {0.2, 0.2}}}}, 8, 8);
  for (float v : two.values) EXPECT_EQ(v, 0.0f);
  // The right edge is at 0.0625 - 0.5 + 0.0625 = -0.375, the border between columns 0 and 1 of
  // eight. One column is full and the next is empty, with no bleeding across.
  auto straight = Coverage::from_shape({Polygon{{{-1, -1}, {0.5 / 8 - 0.5 + 0.0625, -1}, {0.5 / 8 - 0.5 + 0.0625, 1}, {-1, 1}}}}, 8, 8);
  EXPECT_FLOAT_EQ(straight.row(3)[0], 1.0f);
  EXPECT_FLOAT_EQ(straight.row(3)[1], 0.0f);
}

TEST(Coverage, FalloffCombineScaleFeather) {
  // The falloff is zero around the centre and grows outwards. With zero softness it is a plain
  // step at the radius.
  auto hard = Coverage::from_falloff(0, 0, 20, 10, 0.25, 0, 0);
  EXPECT_EQ(hard.row(5)[10], 0.0f);
  EXPECT_EQ(hard.row(0)[0], 1.0f);
  EXPECT_EQ(hard.row(5)[6], 0.0f);  // box distance 0.175 < 0.25
  EXPECT_EQ(hard.row(5)[2], 1.0f);
  auto soft = Coverage::from_falloff(0, 0, 20, 10, 0.1, 0.3, 1);
  EXPECT_GT(soft.row(0)[0], soft.row(5)[7]);
  auto a = Coverage::uniform(4, 4, 0.6f);
  auto b = a;
  // Taking full coverage from 0.6 must stop at 0 and not go to -0.4.
  b.combine(CoverageOp::Subtract, Coverage::uniform(4, 4, 1));
  EXPECT_EQ(b.values, std::vector<float>(16, 0.0f));
  auto c = a;
  c.combine(CoverageOp::Add, Coverage::uniform(4, 4, 0));
  EXPECT_EQ(c.values, a.values);
  // Intersection keeps the smaller weight: 0.6 with 0.25 gives 0.25, where a product would give
  // 0.15.
  c.combine(CoverageOp::Intersect, Coverage::uniform(4, 4, 0.25f));
  EXPECT_EQ(c.values[0], 0.25f);
  // A factor above 1 has no effect, so scaling can only lower coverage.
  c.scale(2.0f);
  EXPECT_EQ(c.values[0], 0.25f);
  c.scale(0.5f);
  EXPECT_EQ(c.values[0], 0.125f);
  EXPECT_EQ(c.feather(-1).error(), error::ImageError(error::InvalidParameter{"radius"}));
  EXPECT_TRUE(c.feather(2));
  // Blurring a constant map must leave it unchanged even near the border, so positions outside the
  // map must not count as zero.
  EXPECT_FLOAT_EQ(c.values[5], 0.125f);
  // Mismatched maps end the process with a message instead of returning an error value, so callers
  // must match sizes beforehand.
  EXPECT_DEATH(a.combine(CoverageOp::Add, Coverage::uniform(3, 4, 0)), "pokrycia o różnych rozmiarach");
}

TEST(Coverage, MixAndKey) {
  const auto pool = pool::FramePool::make(pool::MiB);
  auto first = make_f32(pool, sz(3, 2), [](auto, auto) { return std::array<float, 4>{0.2f, 0.4f, 0.6f, 1}; });
  auto second = make_f32(pool, sz(3, 2), [](auto, auto) { return std::array<float, 4>{1, 0, 0, 1}; });
  // The weight moves the pixel from the first frame to the second: at 0.5, red is 0.2 + 0.8 * 0.5
  // = 0.6 and green is 0.4 - 0.4 * 0.5 = 0.2.
  for (float v : {0.0f, 1.0f, 0.5f}) {
    auto out = *pool.acquire(format::PixelFormat::Rgba32F, sz(3, 2));
    ASSERT_TRUE(mix(Coverage::uniform(3, 2, v), first, second, out));
    auto f = std::move(out).freeze(at(0));
    EXPECT_FLOAT_EQ(px_f32(f, 1, 1)[0], 0.2f + 0.8f * v);
    EXPECT_FLOAT_EQ(px_f32(f, 1, 1)[1], 0.4f - 0.4f * v);
  }
  auto out = *pool.acquire(format::PixelFormat::Rgba32F, sz(3, 2));
  EXPECT_EQ(mix(Coverage::uniform(3, 3, 0), first, second, out).error(), error::ImageError(error::InvalidParameter{"coverage"}));
  auto cov = Coverage::uniform(3, 2, 0.3f);
  ASSERT_TRUE(key_alpha(cov, first, out));
  auto k = std::move(out).freeze(at(0));
  // Only alpha changes. The colour channels are not multiplied by the 0.3.
  EXPECT_EQ(px_f32(k, 2, 0), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.3f}));
  auto nv = make_frame(pool, format::PixelFormat::Nv12, sz(4, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  auto out2 = *pool.acquire(format::PixelFormat::Rgba8, sz(4, 2));
  // The refusal is identified by its position among the error alternatives, so reordering those
  // breaks this check even if the behaviour is the same.
  EXPECT_EQ(key_alpha(Coverage::uniform(4, 2, 1), nv, out2).error().index(), 8u);
}

}  // namespace
