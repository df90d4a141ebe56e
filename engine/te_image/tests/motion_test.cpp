#include <gtest/gtest.h>

#include <cmath>

#include "te_image/motion.hpp"

namespace {

using namespace te_image::motion;

Patch textured(int shift_x) {
  std::vector<float> v(128 * 128);
  for (int r = 0; r < 128; ++r)
    for (int c = 0; c < 128; ++c) {
      const int sc = ((c - shift_x) % 128 + 128) % 128;
      // Broadband noise around an ordinary mid-grey luma: the estimator must see past the mean.
      std::uint32_t h = static_cast<std::uint32_t>(sc * 73856093u) ^ static_cast<std::uint32_t>(r * 19349663u);
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      h ^= h >> 15;
      v[r * 128 + c] = 0.45f + 0.1f * static_cast<float>(h & 0xFFFF) / 65535.0f;
    }
  return *Patch::reduce(v, 128, 128);
}

TEST(Motion, TranslationAndStillness) {
  const Patch a = textured(0);
  const Motion same = between(a, a);
  EXPECT_NEAR(same.dx, 0, 0.05 / 128);
  EXPECT_NEAR(same.dy, 0, 0.05 / 128);
  EXPECT_NEAR(same.rotation, 0, 1e-3);
  const Motion moved = between(a, textured(5));
  EXPECT_NEAR(moved.dx, 5.0 / 128, 0.5 / 128);
  EXPECT_NEAR(moved.dy, 0, 0.5 / 128);
  EXPECT_NEAR(moved.rotation, 0, 0.01);
  {
    const Patch u = *Patch::reduce(std::vector<float>(4, 0.0f), 2, 2);
    const Motion m = between(u, u);
    EXPECT_EQ(m.dx, 0.0f);
    EXPECT_EQ(m.dy, 0.0f);
    EXPECT_EQ(m.rotation, 0.0f);
  }
}

// A picture as a camera sees it: broad shading, a few gentle waves and the edges of a pattern
// of tiles, so its correlation peak spreads over neighbouring cells.
Patch scene(float shift_x, float shift_y) {
  std::vector<float> v(256 * 192);
  for (int r = 0; r < 192; ++r)
    for (int c = 0; c < 256; ++c) {
      const float x = static_cast<float>(c) - shift_x, y = static_cast<float>(r) - shift_y;
      const bool tile = (static_cast<int>(std::floor(x / 24.0f)) + static_cast<int>(std::floor(y / 20.0f))) % 2 == 0;
      v[static_cast<std::size_t>(r) * 256 + static_cast<std::size_t>(c)] =
          0.3f + 0.001f * x + 0.1f * std::sin(x * 0.21f + y * 0.13f) + 0.08f * std::cos(x * 0.07f - y * 0.11f) +
          (tile ? 0.15f : 0.0f);
    }
  return *Patch::reduce(v, 256, 192);
}

TEST(Motion, AHeldPictureDoesNotMoveAndAPanMeasuresItsStep) {
  const Patch still = scene(0, 0);
  const Motion same = between(still, still);
  EXPECT_EQ(same.dx, 0.0f);
  EXPECT_EQ(same.dy, 0.0f);
  EXPECT_EQ(same.rotation, 0.0f);
  // 8 source pixels to the right per step are 4 cells of the 128-cell patch.
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    const Motion pan = between(scene(8.0f * static_cast<float>(step - 1), 0), scene(8.0f * static_cast<float>(step), 0));
    EXPECT_NEAR(pan.dx * 128, 4.0, 0.25);
    EXPECT_NEAR(pan.dy * 128, 0.0, 0.1);
    EXPECT_NEAR(pan.rotation, 0.0, 2e-3);
  }
}

TEST(Motion, PiecesOfTheEstimator) {
  const std::vector<float> g1{0, 0, 0, 0, 2, 2, 0, 0, 0};  // peak at (1,1): l = 0, r = p
  EXPECT_FLOAT_EQ(subsample(g1, 3, 1, 1, true), 0.5f);
  const std::vector<float> g2{0, 0, 0, 1, 3, 1, 0, 0, 0};  // equal neighbours: the peak is centred
  EXPECT_EQ(subsample(g2, 3, 1, 1, true), 0.0f);
  const std::vector<float> g3{0, 0, 0, 1, 3, 2, 0, 0, 0};  // the parabola through the three values
  EXPECT_FLOAT_EQ(subsample(g3, 3, 1, 1, true), 1.0f / 6.0f);
  auto one = Patch::reduce(std::vector<float>{4.5f}, 1, 1);
  for (float v : one->values) EXPECT_EQ(v, 4.5f);
  std::vector<float> big(256 * 256);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i % 7);
  auto p = *Patch::reduce(big, 256, 256);
  EXPECT_FLOAT_EQ(p.values[1], (big[2] + big[3] + big[258] + big[259]) / 4);
  EXPECT_EQ(Patch::reduce(big, 0, 256).error(), te_image::error::ImageError(te_image::error::InvalidParameter{"plane"}));
  EXPECT_EQ(Patch::reduce(big, 256, 257).error(), te_image::error::ImageError(te_image::error::InvalidParameter{"plane"}));
  std::vector<float> re(64), im(64);
  for (int i = 0; i < 64; ++i) {
    re[i] = std::sin(i * 0.7f) + i * 0.01f;
    im[i] = std::cos(i * 0.3f);
  }
  auto r0 = re, i0 = im;
  fft(re, im, false);
  fft(re, im, true);
  for (int i = 0; i < 64; ++i) {
    EXPECT_NEAR(re[i], r0[i], 1e-5);
    EXPECT_NEAR(im[i], i0[i], 1e-5);
  }
}

}  // namespace
