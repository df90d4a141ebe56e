/*
 * Checks the maps that give every pixel a progress value, from the shapes that compute it and from
 * the luma of a frame. ProgressMap::make fills a whole map that is read by row, while a sampler
 * yields single points or one row of the same shape. Most checks rest on symmetry, order or
 * equality between shapes, with exact values where pixel centres make them easy to derive.
 */
#include <gtest/gtest.h>

#include "support.hpp"
#include "te_image/progress_map.hpp"

namespace {

using namespace te_image;
using namespace te_image::progress_map;
using namespace test_support;

TEST(ProgressMap, LinearBlindsBarn) {
  auto m = ProgressMap::make({Linear{0}}, 4, 2);
  // Values are taken at pixel centres: (0 + 0.5) / 4 = 0.125, then steps of 0.25. Hence neither 0
  // nor 1 is reached, and turning by 180 degrees reverses the row.
  for (std::uint32_t y = 0; y < 2; ++y) {
    auto r = m.row(y);
    EXPECT_FLOAT_EQ(r[0], 0.125f);
    EXPECT_FLOAT_EQ(r[1], 0.375f);
    EXPECT_FLOAT_EQ(r[2], 0.625f);
    EXPECT_FLOAT_EQ(r[3], 0.875f);
  }
  auto back = ProgressMap::make({Linear{180}}, 4, 2);
  EXPECT_FLOAT_EQ(back.row(1)[0], 0.875f);
  auto diag = ProgressMap::make({Linear{45}}, 7, 3);
  for (float v : diag.values) {
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
  EXPECT_EQ(*std::min_element(diag.values.begin(), diag.values.end()), diag.row(0)[0]);
  EXPECT_EQ(*std::max_element(diag.values.begin(), diag.values.end()), diag.row(2)[6]);
  // A count of 0 acts as 1, and a single blind is the same as a linear wipe at that angle.
  EXPECT_EQ(ProgressMap::make({Blinds{0, 30}}, 9, 5).values, ProgressMap::make({Blinds{1, 30}}, 9, 5).values);
  EXPECT_EQ(ProgressMap::make({Blinds{1, 30}}, 9, 5).values, ProgressMap::make({Linear{30}}, 9, 5).values);
  // Five columns have a middle one whose centre lies on the axis, so its value is exactly 0.
  auto barn = ProgressMap::make({Barn{0}}, 5, 3);
  EXPECT_FLOAT_EQ(barn.row(1)[2], 0.0f);
  EXPECT_FLOAT_EQ(barn.row(0)[0], barn.row(2)[4]);
}

TEST(ProgressMap, IrisClockAndSampler) {
  for (auto metric : {Metric::Euclidean, Metric::Chebyshev, Metric::Manhattan}) {
    auto m = ProgressMap::make({Iris{metric, 0, 0}}, 6, 4);
    EXPECT_LT(m.row(1)[2], m.row(0)[0]);
    EXPECT_LT(m.row(0)[0], 1.0f);
    EXPECT_EQ(*std::max_element(m.values.begin(), m.values.end()), m.row(3)[5]);
  }
  // The centre is moved to the right and down, so the bottom right corner is now nearer than the
  // top left.
  auto corner = ProgressMap::make({Iris{Metric::Euclidean, 0.5, 2.0 / 6}}, 6, 4);
  EXPECT_LT(corner.row(3)[5], corner.row(0)[0]);
  const ProgressShape clock{Clock{90, 0, 0}};
  auto s = clock.sampler(101, 101);
  EXPECT_LT(s.at(100, 50), 0.01f);  // right of the centre: the sweep starts there
  // Straight below the centre is a quarter of the way round, so the sweep runs clockwise.
  EXPECT_NEAR(s.at(50, 100), 0.25f, 0.01f);
  std::vector<float> row(101);
  s.row_into(7, row);
  auto m = ProgressMap::make(clock, 101, 101);
  // Compared exactly, because sampler and map must agree to the last bit.
  EXPECT_TRUE(std::equal(row.begin(), row.end(), m.row(7).begin()));
}

TEST(ProgressMap, FromLuma) {
  const auto pool = pool::FramePool::make(pool::MiB);
  // Alpha is 0 and one pixel has red at 3.0. The expected 1 everywhere shows that alpha does not
  // dim the luma and that values above 1 are clamped; otherwise the inverted map would go below 0.
  auto white = make_f32(pool, sz(3, 2), [](std::uint32_t x, auto) { return std::array<float, 4>{x ? 1.0f : 3.0f, 1, 1, 0}; });
  auto m = *ProgressMap::from_luma(white, false);
  for (float v : m.values) EXPECT_EQ(v, 1.0f);
  const auto inverted = *ProgressMap::from_luma(white, true);
  for (float v : inverted.values) EXPECT_EQ(v, 0.0f);
  auto nv = make_frame(pool, format::PixelFormat::Nv12, sz(2, 2), [](auto, auto, auto) { return std::uint8_t(0); });
  EXPECT_EQ(ProgressMap::from_luma(nv, false).error().index(), 8u);
}

}  // namespace
