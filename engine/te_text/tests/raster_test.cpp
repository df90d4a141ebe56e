/*
 * Checks the step from shaped text to pixels. Engraving turns shaped glyphs into coverage or
 * colour patches with ink bounds and a canvas, and paint composes a chosen number of glyphs with
 * outline, shadow and background into a float RGBA image. The fixture tests go through layout with
 * real fonts, while the Paint tests build the engraved form by hand, so each expected pixel can be
 * worked out on paper. Text without ink and canvases beyond the limits give nullopt.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support.hpp"
#include "te_text/raster.hpp"

namespace te_text {
namespace {

using namespace te_text::testing;
using raster::Engraved;
using raster::Patch;

class Raster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cat = dejavu_only(); }
  static void TearDownTestSuite() { cat.reset(); }
  static inline std::shared_ptr<fonts::FontCatalogue> cat;

  // Returned by value, so a test can change style fields after layout and engrave its own copy.
  static layout::ShapedText shaped(const std::string& text) {
    auto r = layout::shape(spec(text), 1920, 1080, *cat);
    EXPECT_TRUE(r);
    return *r;
  }
};

struct Margins {
  std::int32_t left, right, top, bottom;
  bool operator==(const Margins&) const = default;
};
// How far the canvas reaches beyond the ink on each side; zero means the two edges coincide.
Margins margins(const Engraved& e) {
  return {e.bounds.left - e.canvas.left, e.canvas.left + e.canvas.width - e.bounds.right,
          e.bounds.top - e.canvas.top, e.canvas.top + e.canvas.height - e.bounds.bottom};
}

// Output must be identical to the bit, so the floats are compared exactly. One run gives the
// reference, then four threads shape and engrave at once against the same catalogue. The result
// vector has its full size beforehand, so each thread writes to its own element and no reference
// moves.
TEST_F(Raster, SameBytesFromManyThreads) {
  auto s = spec("Zażółć gęślą\nשלום عالم");
  s.style.outline_width = 0.002;
  s.style.outline_colour = {0, 0, 0, 1};
  s.style.shadow_colour = {0, 0, 0, 0.5f};
  s.style.shadow_blur = 0.002;
  auto once = [&] {
    auto t = layout::shape(s, 1920, 1080, *cat);
    auto e = raster::engrave(*t, *cat);
    return e->paint(e->glyph_count)->pixels;
  };
  const auto want = once();
  std::vector<std::vector<float>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&] { g = once(); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

TEST_F(Raster, SpacesLeaveNoInk) {
  EXPECT_EQ(raster::engrave(shaped("    "), *cat), std::nullopt);
  EXPECT_EQ(raster::engrave(shaped(""), *cat), std::nullopt);
}

// Margins are rounded up to whole pixels and never negative. The first row fits a blur reach of 3:
// right 3 + 3.4 gives 7, left 3 - 3.4 gives 0, top 3 + 2 = 5, bottom 3 - 2 = 1. With shadow and
// background together each side takes the larger margin, as the last row shows.
TEST_F(Raster, CanvasMargins) {
  struct Case {
    float sx, sy, blur, shadow_alpha, padding, background_alpha;
    Margins want;
  };
  const std::vector<Case> cases{
      {3.4f, -2.0f, 2.0f, 1.0f, 0.0f, 0.0f, {0, 7, 5, 1}},
      {0.0f, 0.0f, 0.0f, 0.0f, 5.2f, 1.0f, {6, 6, 6, 6}},
      {3.4f, -2.0f, 2.0f, 0.0f, 0.0f, 0.0f, {0, 0, 0, 0}},  // a transparent shadow does not widen
      {0.0f, 0.0f, 0.0f, 0.0f, 5.2f, 0.0f, {0, 0, 0, 0}},   // nor a transparent background
      {3.4f, -2.0f, 2.0f, 1.0f, 5.2f, 1.0f, {6, 7, 6, 6}},
  };
  for (const auto& c : cases) {
    auto t = shaped("Ab");
    t.shadow_offset = {c.sx, c.sy};
    t.shadow_blur = c.blur;
    t.shadow_colour = {0, 0, 0, c.shadow_alpha};
    t.background_padding = c.padding;
    t.background_colour = {0, 0, 1, c.background_alpha};
    auto e = raster::engrave(t, *cat);
    ASSERT_TRUE(e);
    EXPECT_EQ(margins(*e), c.want) << c.sx << " " << c.padding;
  }
}

TEST_F(Raster, OutlineComesFromTracedGlyphs) {
  auto t = shaped("Hi");
  auto plain = raster::engrave(t, *cat);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->outline.empty());
  EXPECT_EQ(plain->fill.size(), 2u);
  t.outline_width = 3;
  t.outline_colour = {0, 0, 0, 1};
  auto outlined = raster::engrave(t, *cat);
  ASSERT_TRUE(outlined);
  ASSERT_EQ(outlined->outline.size(), 2u);
  // The stroke reaches the outline width beyond the contour.
  EXPECT_NEAR(outlined->outline[0].width, plain->fill[0].width + 6.0, 2.0);
  auto image = outlined->paint(2);
  ASSERT_TRUE(image);
}

// An engraved text made by hand: every patch a solid square of coverage.
Engraved hand_made(std::vector<Patch> fill, raster::Canvas canvas) {
  // Each patch counts as one glyph, and the ink bounds equal the canvas unless a test narrows
  // them. The half-transparent white fill makes doubled blending visible.
  Engraved e;
  e.fill = std::move(fill);
  e.colour = {1, 1, 1, 0.5f};
  e.glyph_count = static_cast<std::uint32_t>(e.fill.size());
  e.bounds = {canvas.left, canvas.top, canvas.left + canvas.width, canvas.top + canvas.height};
  e.canvas = canvas;
  return e;
}

Patch square(std::uint32_t glyph, std::int32_t x, std::int32_t y, std::uint32_t side, std::uint8_t value = 255) {
  return Patch{false, std::vector<std::uint8_t>(std::size_t{side} * side, value), glyph, x, y, side, side};
}

const float* pixel(const raster::TextImage& im, int x, int y) {
  // Rows are stored top to bottom with four floats a pixel: in an image 6 wide, (3, 1) starts at
  // (1 * 6 + 3) * 4 = 36.
  return im.pixels.data() + (static_cast<std::size_t>(y) * im.width + x) * 4;
}

TEST(Paint, OverlapShowsOneGlyphsAlpha) {
  // The squares share columns 2 and 3. Blending them one after the other would give 1 - 0.5 * 0.5
  // = 0.75 there; coverage is merged first, so the alpha stays 0.5.
  auto e = hand_made({square(0, 0, 0, 4), square(1, 2, 0, 4)}, {0, 0, 6, 4});
  auto im = e.paint(2);
  ASSERT_TRUE(im);
  EXPECT_FLOAT_EQ(pixel(*im, 3, 1)[3], 0.5f);
  EXPECT_FLOAT_EQ(pixel(*im, 3, 1)[0], 1.0f);  // the fill's colour enters as stored
  EXPECT_FLOAT_EQ(pixel(*im, 5, 1)[3], 0.5f);
}

TEST(Paint, VisibleCount) {
  auto e = hand_made({square(0, 0, 0, 2), square(1, 4, 0, 2)}, {0, 0, 6, 2});
  // No visible glyphs means no image, and a count above the total paints everything. The canvas
  // keeps its full size at any count, so pixel (4, 0) exists while the second glyph is still
  // hidden.
  EXPECT_EQ(e.paint(0), std::nullopt);
  auto one = e.paint(1);
  ASSERT_TRUE(one);
  EXPECT_GT(pixel(*one, 0, 0)[3], 0.0f);
  EXPECT_EQ(pixel(*one, 4, 0)[3], 0.0f);
  auto all = e.paint(2), more = e.paint(1000);
  ASSERT_TRUE(all && more);
  EXPECT_EQ(all->pixels, more->pixels);
  EXPECT_EQ(more->width, 6);
}

TEST(Paint, BackgroundBox) {
  // A 10x10 patch; with padding 2 the box spans whole pixels, so its edge is hard.
  auto e = hand_made({square(0, 10, 10, 10)}, {0, 0, 30, 30});
  // Padding 2 widens the ink from 10..20 to 8..22: pixel 8 is the first inside and pixel 7 lies
  // outside. The fill is transparent, so the box alone is seen.
  e.bounds = {10, 10, 20, 20};
  e.colour = {1, 1, 1, 0};
  e.background_colour = {0, 0, 1, 1};
  e.background_padding = 2;
  auto im = e.paint(1);
  ASSERT_TRUE(im);
  EXPECT_FLOAT_EQ(pixel(*im, 8, 15)[3], 1.0f);
  EXPECT_FLOAT_EQ(pixel(*im, 7, 15)[3], 0.0f);
  EXPECT_FLOAT_EQ(pixel(*im, 8, 8)[3], 1.0f);  // radius 0: square corner
  EXPECT_FLOAT_EQ(pixel(*im, 8, 15)[2], 1.0f);
  // Half a pixel more puts pixel centres on the edge: half coverage.
  e.background_padding = 2.5f;
  im = e.paint(1);
  EXPECT_FLOAT_EQ(pixel(*im, 7, 15)[3], 0.5f);
  // A radius above half the shorter side gives round ends.
  e.background_padding = 2;
  // The radius is limited to half the side, 7. The centre of corner pixel (8, 8) is about 9.2 from
  // the middle (15, 15) and stays empty, while the middles of the sides are still covered.
  e.background_radius = 100;
  im = e.paint(1);
  EXPECT_FLOAT_EQ(pixel(*im, 8, 8)[3], 0.0f);
  EXPECT_GT(pixel(*im, 8, 15)[3], 0.9f);
  EXPECT_GT(pixel(*im, 15, 8)[3], 0.9f);
}

TEST(Paint, TransparentShadowAndBackgroundDrawNothing) {
  auto e = hand_made({square(0, 2, 2, 2)}, {0, 0, 6, 6});
  auto plain = e.paint(1);
  // Both layers have a full colour channel but zero alpha, so any trace of them in the pixels
  // would break the equality.
  e.shadow_colour = {1, 0, 0, 0};
  e.shadow_offset = {1, 1};
  e.background_colour = {0, 1, 0, 0};
  e.background_padding = 2;
  auto same = e.paint(1);
  ASSERT_TRUE(plain && same);
  EXPECT_EQ(plain->pixels, same->pixels);
}

TEST(Paint, ShadowIsOffsetAndUnderTheFill) {
  auto e = hand_made({square(0, 0, 0, 2)}, {0, 0, 6, 6});
  e.colour = {1, 1, 1, 1};
  e.shadow_colour = {1, 0, 0, 1};
  // The square covers pixels 0 and 1 on each axis and its shadow pixels 2 and 3, which leaves (5,
  // 5) clear.
  e.shadow_offset = {2, 2};
  auto im = e.paint(1);
  ASSERT_TRUE(im);
  EXPECT_FLOAT_EQ(pixel(*im, 0, 0)[1], 1.0f);  // fill on top
  EXPECT_FLOAT_EQ(pixel(*im, 3, 3)[0], 1.0f);  // shadow alone
  EXPECT_FLOAT_EQ(pixel(*im, 3, 3)[1], 0.0f);
  EXPECT_FLOAT_EQ(pixel(*im, 5, 5)[3], 0.0f);
}

TEST(Paint, RefusedCanvases) {
  // Two separate limits apply: a side may be at most 65536, and the area at most 2^26 pixels. 8192
  // by 8193 has acceptable sides but is one row over the area.
  auto e = hand_made({square(0, 0, 0, 1)}, {0, 0, 70000, 1});
  EXPECT_EQ(e.paint(1), std::nullopt);
  e.canvas = {0, 0, 8192, 8193};  // above 2^26 pixels
  EXPECT_EQ(e.paint(1), std::nullopt);
  e.canvas = {0, 0, 65536, 1};
  EXPECT_TRUE(e.paint(1));
}

TEST(Cover, TakesTheMaximumAndSkipsOutside) {
  std::vector<float> plane(4 * 4, 0.0f);
  // The plane's corner lies at (10, 10), so one pixel of the first patch falls inside it, at index
  // 0. The second patch covers indices 0, 1, 4 and 5 with a lower value, and index 0 keeps 100:
  // neither the sum nor the last value wins.
  raster::cover(plane, 4, 4, 10, 10, square(0, 9, 9, 2, 100));
  raster::cover(plane, 4, 4, 10, 10, square(0, 10, 10, 2, 50));
  EXPECT_FLOAT_EQ(plane[0], 100 / 255.0f);
  EXPECT_FLOAT_EQ(plane[1], 50 / 255.0f);
  EXPECT_FLOAT_EQ(plane[5], 50 / 255.0f);
  EXPECT_FLOAT_EQ(plane[15], 0.0f);
}

TEST(Emoji, ColourPatchWithoutOutlineKeepsItsEdgeColour) {
  FontDir dir;
  dir.add(noto_dir / "NotoColorEmoji.ttf");
  dir.add(dejavu_dir / "DejaVuSans.ttf");
  auto cat = dir.catalogue();
  auto s = spec("\U0001F534");  // a red circle
  auto t = layout::shape(s, 1920, 1080, *cat);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->faces.size(), 1u);
  EXPECT_EQ(t->faces[0].identity.family, "Noto Color Emoji");
  // The outline is requested, yet a colour glyph must produce no stroke patch.
  t->outline_width = 4;
  t->outline_colour = {0, 0, 0, 1};
  auto e = raster::engrave(*t, *cat);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->outline.empty());
  ASSERT_EQ(e->fill.size(), 1u);
  const Patch& p = e->fill[0];
  EXPECT_TRUE(p.colour);
  // Scaled from its strike to the font size.
  EXPECT_GT(p.height, 80u);
  EXPECT_LT(p.height, 120u);
  std::size_t edge = 0;
  for (std::size_t i = 0; i < p.data.size(); i += 4) {
    // Colour patches hold four bytes a pixel, with alpha last. In the faint edge pixels red must
    // stay bright: scaling that mixed in the black of fully transparent neighbours would darken
    // the rim.
    if (p.data[i + 3] > 0 && p.data[i + 3] < 128) {
      ++edge;
      EXPECT_GT(p.data[i], 150) << "edge pixel darkened";
    }
  }
  // Makes sure the loop met some edge pixels, since otherwise it would have checked nothing.
  EXPECT_GT(edge, 0u);
}

}  // namespace
}  // namespace te_text
