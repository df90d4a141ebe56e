/*
 * Checks the vignette and grain kernels by rendering small frames and reading pixels back. The
 * vignette tests pin where the darkening begins, its hard and rectangular forms, and the sign of
 * the amount. The grain tests first fix the grid's geometry, then compare a render with
 * reference(), which computes the same values from the whole grid at once, and finally look at
 * seeds, colour mix and alpha. Noise follows from the base seed, the node id and the frame index,
 * so reference() must be given the same three as the render.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <te_image/generator.hpp>

#include "support.hpp"
#include "te_fx/colour/grain.hpp"
#include "te_fx/colour/vignette.hpp"

namespace {

using namespace fx_test;
using te_fx::colour::grain::Grain;
using te_fx::colour::grain::Grid;
using te_fx::colour::vignette::Vignette;

// The centre is fixed at (0, 0), the middle of the picture, so the tests vary just the shape and
// the strength.
Vignette vig(double radius, double softness, double roundness, double amount) {
  return *Vignette::make(node(), 1, val2(0, 0), val(radius), val(softness), val(roundness), val(amount));
}

TEST(Vignette, DefaultsDarkenOnlyTheCorners) {
  const Frame in = solid(pool(), sz(160, 90), {0.5f, 0.5f, 0.5f, 1});
  const Frame out = run(vig(0.5, 0.25, 1, 0.5), in);
  // The corner lies about sqrt(79.5^2 + 44.5^2) / 160 = 0.57 widths from the middle: past the
  // radius of 0.5 but early in the soft zone. It loses about a tenth, not the half that full
  // coverage would take.
  const float corner = pixel(out, 0, 0)[0] / 0.5f;
  EXPECT_GT(corner, 0.88f);
  EXPECT_LT(corner, 0.92f);
  EXPECT_EQ(pixel(out, 80, 45)[0], 0.5f);
  EXPECT_EQ(pixel(out, 0, 45)[0], 0.5f);  // the middle of the left edge is within half a width
  EXPECT_EQ(pixel(out, 0, 0)[3], 1.0f);
  EXPECT_TRUE(same_storage(run(vig(0.5, 0.25, 1, 0), in), in));
}

TEST(Vignette, HardEdgesRectanglesAndSigns) {
  const Frame in = solid(pool(), sz(160, 90), {0.5f, 0.5f, 0.5f, 1});
  {  // softness 0: every pixel either kept or scaled by 1 - amount
    const auto all = pixels(run(vig(0.4, 0, 1, 0.5), in));
    // The comparison is exact, so a NaN from a zero-width soft edge would fail it as well.
    for (std::size_t i = 0; i < all.size(); i += 4) EXPECT_TRUE(all[i] == 0.5f || all[i] == 0.25f) << all[i];
  }
  {  // roundness 0: near the top edge the mask runs parallel to it
    const Frame out = run(vig(0.3, 0.1, 0, 0.5), in);
    for (std::uint32_t x = 60; x < 100; ++x) EXPECT_EQ(pixel(out, x, 1)[0], pixel(out, 80, 1)[0]);
    // Shows that the row is really darkened; the equality above would also hold on untouched
    // pixels.
    EXPECT_LT(pixel(out, 80, 1)[0], 0.5f);
  }
  {  // amount -1 doubles and 1 blackens where the coverage is 1
    // The corner is far outside a radius of 0.1, so the factor is 1 - amount: 0.5 * 2 = 1 and 0.5
    // * 0 = 0.
    EXPECT_EQ(pixel(run(vig(0.1, 0, 1, -1), in), 0, 0)[0], 1.0f);
    EXPECT_EQ(pixel(run(vig(0.1, 0, 1, 1), in), 0, 0)[0], 0.0f);
  }
}

TEST(Grain, Grids) {
  struct Case {
    double size;
    std::uint32_t w, h;
    Grid want;
  };
  // The cell is size times width, at least one pixel, and the counts round up: 0.0015 * 1920 =
  // 2.88, 1920 / 2.88 = 666.7 gives 667 columns, and 1080 / 2.88 = 375 rows. NaN and negative
  // sizes fall back to one-pixel cells, and infinity to a single cell.
  const Case cases[] = {
      {0, 1920, 1080, {1, 1920, 1080}},
      {1, 1920, 1080, {1920, 1, 1}},
      {0.0015, 1920, 1080, {2.88f, 667, 375}},
      {NAN, 64, 32, {1, 64, 32}},
      {INFINITY, 64, 32, {INFINITY, 1, 1}},
      {-1, 64, 32, {1, 64, 32}},
  };
  for (const Case& c : cases) {
    const Grid g = Grid::of(c.size, c.w, c.h);
    EXPECT_FLOAT_EQ(g.cell, c.want.cell) << c.size;
    EXPECT_EQ(g.cols, c.want.cols) << c.size;
    EXPECT_EQ(g.rows, c.want.rows) << c.size;
  }
}

// The grain drawn from the whole grid at once, as the algorithm reads.
std::vector<float> reference(const Frame& in, double amount, double size, double colour, std::uint64_t seed) {
  const std::uint32_t w = in.size().width, h = in.size().height;
  const Grid g = Grid::of(size, w, h);
  const te_image::generator::Generator noise{te_image::generator::Noise{true, false, 1.0f, {}}};
  std::vector<Rgba> grid;
  // The loops include the upper bound because noise sits on cell corners, one more than the cells
  // in each direction.
  for (std::uint32_t j = 0; j <= g.rows; ++j)
    for (std::uint32_t k = 0; k <= g.cols; ++k) grid.push_back(noise.pixel(k, j, g.cols + 1, g.rows + 1, seed));
  auto p = [&](std::uint32_t k, std::uint32_t j) { return grid[std::size_t{j} * (g.cols + 1) + k]; };
  std::vector<float> out = pixels(in);
  const float A = static_cast<float>(amount), c = static_cast<float>(colour);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The clamp keeps positions on the grid, and an infinite cell gives 0 for each pixel.
      const float gx = std::clamp(x / g.cell, 0.0f, float(g.cols)), gy = std::clamp(y / g.cell, 0.0f, float(g.rows));
      const auto x0 = std::uint32_t(std::floor(gx)), y0 = std::uint32_t(std::floor(gy));
      // At the last corner the right or lower neighbour is the corner itself, which keeps the
      // index inside the grid.
      const auto x1 = std::min(x0 + 1, g.cols), y1 = std::min(y0 + 1, g.rows);
      const float fx = gx - x0, fy = gy - y0;
      float n[3];
      for (int ch = 0; ch < 3; ++ch) {
        auto at = [&](std::uint32_t k, std::uint32_t j) { const Rgba q = p(k, j); return ch == 0 ? q.r : ch == 1 ? q.g : q.b; };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        n[ch] = top + (bottom - top) * fy;
      }
      float* px = &out[(std::size_t{y} * w + x) * 4];
      // Colours are premultiplied, so the luminance is divided by alpha; almost transparent pixels
      // take 0 and avoid the division.
      const float l = px[3] > 0.0001f ? (0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2]) / px[3] : 0.0f;
      // Grain is half strength on black and full on white: luminance 0.5 gives 0.75 * A.
      // Multiplying by alpha keeps the added grain premultiplied too.
      const float s = (std::clamp(l, 0.0f, 1.0f) * 0.5f + 0.5f) * A * px[3];
      // At c = 0 the three channels share the first noise value, which is grey grain; at c = 1
      // each has its own.
      const float gr[3] = {n[0], n[0] + (n[1] - n[0]) * c, n[0] + (n[2] - n[0]) * c};
      for (int ch = 0; ch < 3; ++ch) px[ch] = px[ch] + s * gr[ch];
    }
  return out;
}

TEST(Grain, TwoGridRowsAtATimeGiveTheWholeGridsValues) {
  const Frame in = gradient(pool(), sz(53, 29), {0.1f, 0.3f, 0.9f, 1}, {0.9f, 0.6f, 0.2f, 0.5f});
  // On a width of 53 these give cells of 1, 2.65, 10.6 and 53 pixels, from one cell per pixel to
  // one cell across the picture.
  for (double size : {0.0, 0.05, 0.2, 1.0}) {
    const Grain g = *Grain::make(node(), 1, val(0.7), val(size), val(0.4));
    Options o;
    o.frame = 3;
    const Frame out = run(g, in, o);
    const auto u = node().ulid();
    const auto want = reference(in, 0.7, size, 0.4, te_image::generator::GeneratorSeed::derive(o.base_seed, u.low, u.high, 3));
    // Floats are compared exactly, so reordering the arithmetic in the kernel or in reference()
    // can break this even when the picture looks the same.
    EXPECT_EQ(pixels(out), want) << size;
  }
}

TEST(Grain, ColourMixAlphaAndSeeds) {
  const Frame grey = solid(pool(), sz(40, 20), {0.5f, 0.5f, 0.5f, 1});
  const Grain mono = *Grain::make(node(), 1, val(1), val(0.1), val(0));
  const Frame out = run(mono, grey);
  bool changed = false;
  for (std::uint32_t x = 0; x < 40; ++x) {
    const auto p = pixel(out, x, 7);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    changed |= p[0] != 0.5f;
  }
  EXPECT_TRUE(changed);
  const Frame clear = solid(pool(), sz(8, 8), {0.5f, 0.5f, 0.5f, 0});
  // The strength is scaled by alpha, so fully transparent pixels gain nothing.
  EXPECT_EQ(pixels(run(mono, clear)), pixels(clear));
  // Same request, same pixels; another frame index, another pattern.
  Options later;
  later.frame = 1;
  EXPECT_EQ(pixels(run(mono, grey)), pixels(out));
  EXPECT_NE(pixels(run(mono, grey, later)), pixels(out));
  const Grain none = *Grain::make(node(), 1, val(0), val(0.1), val(1));
  EXPECT_TRUE(same_storage(run(none, grey), grey));
}

}  // namespace
