/*
 * Checks text layout from a spec and a frame size through to placed glyphs, with real fonts. A
 * test fills a spec, calls shape with a font catalogue, and reads the glyph positions, line count,
 * block box and faces of the result, or the typed error. Expected lengths follow from the frame:
 * sizes are fractions of its height, wrap widths and positions fractions of its width. Several
 * tests hold shape_for_render to the errors and glyphs of shape. The fixture's tests share one
 * catalogue, while the fallback and kerning tests build their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "te_text/layout.hpp"

namespace te_text {
namespace {

using namespace te_text::testing;
using layout::Align;
using layout::Direction;
using layout::shape;
using layout::shape_for_render;

// The catalogue is built once before the first test of the suite and released after the last, so
// the tests must treat it as shared state.
class Layout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cat = dejavu_only(); }
  static void TearDownTestSuite() { cat.reset(); }
  static inline std::shared_ptr<fonts::FontCatalogue> cat;
};

// The limit counts bytes and is inclusive: 8192 letters pass and one more fails. The unknown font
// in the second call would raise an error of its own, so getting TooLong proves the order of the
// checks.
TEST_F(Layout, LengthLimitComesFirst) {
  auto s = spec(std::string(8192, 'a'));
  s.width = 100;
  EXPECT_TRUE(shape(s, 1920, 1080, *cat));
  s.text.push_back('a');
  s.font = font("No Such Family");  // the length is checked before the font
  auto r = shape(s, 1920, 1080, *cat);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error::TextError(error::TooLong{8193, 8192}));
  EXPECT_EQ(r.error().message(), "tekst ma 8193 bajtów, a mieści się 8192");
  EXPECT_EQ(shape_for_render(s, 1920, 1080, *cat).error(), r.error());
}

// A family the catalogue lacks is an error from both entry points, not a silent switch to another
// font.
TEST_F(Layout, FontErrorsBeforeLayout) {
  auto s = spec("abc", "Serif");
  EXPECT_TRUE(shape(s, 100, 100, *cat).error().is<error::NoFace>());
  EXPECT_TRUE(shape_for_render(s, 100, 100, *cat).error().is<error::NoFace>());
}

// Size is a fraction of the frame height: 0.08 * 1080 = 86.4. The result is held between 1 pixel
// and four frame heights, so 5.0 gives 4 * 1080 = 4320. NaN needs its own case because every
// ordered comparison with it is false, and a plain clamp would let it through.
TEST_F(Layout, FontSizeClamps) {
  struct Case {
    double size;
    float pixels;
  };
  for (auto c : {Case{0.08, 86.4f}, Case{0.0, 1.0f}, Case{5.0, 4320.0f}, Case{NAN, 1.0f}}) {
    auto s = spec("H");
    s.size = c.size;
    auto r = shape(s, 1920, 1080, *cat);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->glyphs.size(), 1u);
    EXPECT_FLOAT_EQ(r->glyphs[0].id.size, c.pixels) << c.size;
  }
}

TEST_F(Layout, LineHeightAndLetterSpacingClamps) {
  auto height = [&](double lh) {
    auto s = spec("a\nb");
    s.line_height = lh;
    return shape(s, 1920, 1080, *cat)->block_height;
  };
  // Line height multiplies the font size and stops at 8, so two lines give 2 * 8 * 86.4 = 1382.4
  // pixels.
  EXPECT_FLOAT_EQ(height(10), height(8));
  EXPECT_FLOAT_EQ(height(8), 2 * 8 * 86.4f);
  EXPECT_FLOAT_EQ(height(-1), 2.0f);  // a line distance of 1 pixel
  auto width = [&](double ls) {
    auto s = spec("abc");
    s.letter_spacing = ls;
    return shape(s, 1920, 1080, *cat)->block_width;
  };
  // Letter spacing is in units of the font size, held between -0.25 and 4. It is added after every
  // letter, the last included, hence the factor 3 for "abc": 3 * 4 * 86.4 = 1036.8 pixels wider,
  // or 64.8 narrower at the lower end.
  float plain = width(0);
  EXPECT_FLOAT_EQ(width(9), width(4));
  EXPECT_NEAR(width(4) - plain, 3 * 4 * 86.4f, 0.1f);
  EXPECT_NEAR(width(-1) - plain, -3 * 0.25f * 86.4f, 0.1f);
  EXPECT_FLOAT_EQ(width(-1), width(-0.25));
}

TEST_F(Layout, BlockPlacement) {
  auto s = spec("Title");
  s.position = {0, 0.24};
  s.anchor = {0.5, 1};
  auto r = shape(s, 1920, 1080, *cat);
  ASSERT_TRUE(r);
  // Position is measured from the frame centre in frame widths on both axes, with y growing
  // downwards: 540 + 0.24 * 1920 = 1000.8. Anchor {0.5, 1} puts the middle of the block's bottom
  // edge on that point.
  EXPECT_NEAR(r->origin[1] + r->block_height, 1000.8f, 1e-3f);
  EXPECT_NEAR(r->origin[0] + r->block_width / 2, 960.0f, 1e-3f);
  // Centred in the frame whatever the wrap width.
  for (double width : {0.3, 1.0, 3.0}) {
    auto c = spec("two words");
    c.width = width;
    auto t = shape(c, 1920, 1080, *cat);
    EXPECT_NEAR(t->origin[0] + t->block_width / 2, 960.0f, 1e-3f);
    EXPECT_NEAR(t->origin[1] + t->block_height / 2, 540.0f, 1e-3f);
  }
}

// x extent of the glyphs of one line (by baseline).
std::pair<int, int> line_span(const layout::ShapedText& t, int baseline) {
  // A baseline that no glyph has returns the inverted pair {INT32_MAX, INT32_MIN}, so callers take
  // the baseline from a glyph of the same text.
  int lo = INT32_MAX, hi = INT32_MIN;
  for (const auto& g : t.glyphs) {
    if (g.y == baseline) {
      lo = std::min(lo, g.x);
      hi = std::max(hi, g.x);
    }
  }
  return {lo, hi};
}

TEST_F(Layout, CentredLinesAndAlignment) {
  auto s = spec("wide wide wide\nnarrow");
  s.align = Align::Centre;
  auto r = shape(s, 1920, 1080, *cat);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lines, 2u);
  int first = r->glyphs.front().y, second = r->glyphs.back().y;
  ASSERT_LT(first, second);
  // The distance is 103.68 pixels, but glyph rows are whole pixels, so rounding may move it by up
  // to one.
  EXPECT_NEAR(second - first, 1.2 * 86.4, 1.0);
  auto [a0, a1] = line_span(*r, first);
  auto [b0, b1] = line_span(*r, second);
  EXPECT_GT(b0, a0);
  EXPECT_NEAR((b0 + b1) / 2.0, (a0 + a1) / 2.0, 40.0);  // last glyph starts, not ends: loose
  // The baselines found in the centred layout are reused for the other alignments, which relies on
  // alignment moving lines sideways and never vertically.
  s.align = Align::Left;
  auto l = shape(s, 1920, 1080, *cat);
  EXPECT_EQ(line_span(*l, first).first, line_span(*l, second).first);
  s.align = Align::Right;
  auto rr = shape(s, 1920, 1080, *cat);
  EXPECT_LT(line_span(*rr, first).first, line_span(*rr, second).first);
}

// Start and End swap sides with the paragraph direction, while Left stays on the left even in
// Hebrew. The Justify case shows that a line ended by a newline is not stretched but set at the
// start side.
TEST_F(Layout, StartAndEndFollowTheParagraphDirection) {
  // A short line under a long one, in a left-to-right and a right-to-left paragraph.
  struct Case {
    const char* text;
    Align align;
    bool short_on_left;
  };
  const std::vector<Case> cases{
      {"long long long\nab", Align::Start, true},  {"long long long\nab", Align::End, false},
      {"שלום שלום שלום\nאב", Align::Start, false}, {"שלום שלום שלום\nאב", Align::End, true},
      {"שלום שלום שלום\nאב", Align::Left, true},   {"long long long\nab", Align::Justify, true},
  };
  for (const auto& c : cases) {
    auto s = spec(c.text);
    s.align = c.align;
    auto r = shape(s, 1920, 1080, *cat);
    ASSERT_TRUE(r);
    auto [l0, l1] = line_span(*r, r->glyphs.front().y);
    auto [s0, s1] = line_span(*r, r->glyphs.back().y);
    // Different letters begin at slightly different offsets, so 8 pixels of slack still count as
    // the same edge, while the opposite side must be more than 100 pixels away.
    if (c.short_on_left) {
      EXPECT_NEAR(s0, l0, 8) << c.text;
    } else {
      EXPECT_GT(s0, l0 + 100) << c.text;
    }
  }
}

// A quarter of 1920 gives 480 pixels, too narrow for the whole text, so the first line ends at a
// soft break and has to be stretched.
TEST_F(Layout, JustifyStretchesSoftBrokenLines) {
  auto s = spec("aa bb cc dd ee ff gg hh ii jj kk");
  s.width = 0.25;
  s.align = Align::Justify;
  auto r = shape(s, 1920, 1080, *cat);
  ASSERT_TRUE(r);
  ASSERT_GE(r->lines, 2u);
  // The first line reaches the block's right edge (its last glyph starts within a glyph of it).
  auto [a0, a1] = line_span(*r, r->glyphs.front().y);
  // The span ends where the last glyph starts, so that start may lie 20 to 80 pixels short of the
  // block's right edge.
  EXPECT_NEAR(a1, r->origin[0] + r->block_width - 50, 30);
  EXPECT_NEAR(a0, r->origin[0], 8);
}

TEST_F(Layout, WrapsAtBreakOpportunities) {
  auto s = spec("alpha beta gamma delta");
  s.width = 0.2;  // 384 px: two words a line at 86.4 px
  auto r = shape(s, 1920, 1080, *cat);
  ASSERT_TRUE(r);
  EXPECT_GE(r->lines, 2u);
  EXPECT_LE(r->block_width, 384.0f);
  // A word wider than the line overflows it rather than breaking.
  auto w = spec("unbreakablewordhere");
  w.width = 0.05;
  auto o = shape(w, 1920, 1080, *cat);
  EXPECT_EQ(o->lines, 1u);
  EXPECT_GT(o->block_width, 96.0f);
  // Trailing spaces at a soft break do not count in the line width.
  auto t = spec("alpha          beta");
  t.width = 0.2;
  auto u = shape(t, 1920, 1080, *cat);
  auto a = shape(spec("alpha"), 1920, 1080, *cat);
  auto b = shape(spec("beta"), 1920, 1080, *cat);
  EXPECT_EQ(u->lines, 2u);
  // The block is exactly as wide as the wider word shaped alone; any counted space would add to
  // it.
  EXPECT_FLOAT_EQ(u->block_width, std::max(a->block_width, b->block_width));
}

// A carriage return and line feed next to each other, in either order, make one break, while two
// line feeds make two. A newline at the very end opens an empty line, so "a\n" has two lines.
TEST_F(Layout, ParagraphBreaks) {
  for (const char* text : {"a\r\nb", "a\n\rb", "a\nb", "a\rb"}) {
    EXPECT_EQ(shape(spec(text), 1920, 1080, *cat)->lines, 2u) << text;
  }
  EXPECT_EQ(shape(spec("a\n\nb"), 1920, 1080, *cat)->lines, 3u);
  EXPECT_EQ(shape(spec("a\n"), 1920, 1080, *cat)->lines, 2u);
  // A line separator breaks the line inside the paragraph and is not drawn.
  auto separated = shape(spec("ab\u2028cd"), 1920, 1080, *cat);
  EXPECT_EQ(separated->lines, 2u);
  EXPECT_EQ(separated->glyphs.size(), 4u);
}

TEST_F(Layout, DirectionMarks) {
  auto s = spec("ab\ncd");
  s.direction = Direction::Rtl;
  auto r = shape(s, 1920, 1080, *cat);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->rtl);
  // The first line's mark is dropped, the second's stays as a zero-advance glyph.
  EXPECT_EQ(r->glyphs.size(), 5u);
  auto plain = shape(spec("ab\ncd"), 1920, 1080, *cat);
  EXPECT_FALSE(plain->rtl);
  EXPECT_EQ(plain->glyphs.size(), 4u);
  s.direction = Direction::Ltr;
  auto hebrew = spec("שלום");
  // Without an explicit direction the Hebrew letters decide; an explicit Ltr overrides them.
  EXPECT_TRUE(shape(hebrew, 1920, 1080, *cat)->rtl);
  hebrew.direction = Direction::Ltr;
  EXPECT_FALSE(shape(hebrew, 1920, 1080, *cat)->rtl);
}

TEST_F(Layout, RightToLeftRunsAreReordered) {
  // In visual order the Hebrew word comes out last letter first.
  auto r = shape(spec("abc אבג"), 1920, 1080, *cat);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->glyphs.size(), 7u);
  // Glyphs are stored in visual order, so x never decreases along the line. Indices 0 to 3 hold
  // "abc" and the space, 4 to 6 the Hebrew word reversed. The letters shaped alone supply the
  // glyph ids to compare with.
  for (std::size_t i = 1; i < r->glyphs.size(); ++i) EXPECT_GE(r->glyphs[i].x, r->glyphs[i - 1].x);
  auto alef = shape(spec("א"), 1920, 1080, *cat)->glyphs[0].id.index;
  auto gimel = shape(spec("ג"), 1920, 1080, *cat)->glyphs[0].id.index;
  EXPECT_EQ(r->glyphs[4].id.index, gimel);
  EXPECT_EQ(r->glyphs[6].id.index, alef);
}

// Empty text is a success with zero lines, not an error and not one empty line.
TEST_F(Layout, EmptyText) {
  auto r = shape(spec(""), 1920, 1080, *cat);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->glyphs.empty());
  EXPECT_TRUE(r->faces.empty());
  EXPECT_EQ(r->block_width, 0.0f);
  EXPECT_EQ(r->lines, 0u);
  EXPECT_FALSE(r->rtl);
}

// Each byte of a broken sequence becomes its own replacement character: the cut-off pair e2 82
// yields two, and the b after the stray c3 survives. The literal is split after \xc3 because b is
// a hex digit and would be read as part of the escape.
TEST_F(Layout, InvalidUtf8IsShapedAsReplacement) {
  auto broken = shape(spec("a\xff\xc3" "b\xe2\x82"), 1920, 1080, *cat);
  auto replaced = shape(spec("a\uFFFD\uFFFDb\uFFFD\uFFFD"), 1920, 1080, *cat);
  ASSERT_TRUE(broken);
  EXPECT_EQ(shape(spec("a\tb"), 1920, 1080, *cat)->glyphs, shape(spec("a b"), 1920, 1080, *cat)->glyphs);
  ASSERT_EQ(broken->glyphs.size(), replaced->glyphs.size());
  for (std::size_t i = 0; i < broken->glyphs.size(); ++i) EXPECT_EQ(broken->glyphs[i], replaced->glyphs[i]);
}

// The render form leaves the face list empty and must otherwise agree exactly, including at double
// height, where the frame is 3840 by 2160.
TEST_F(Layout, RenderFormHasTheSameGlyphs) {
  for (const char* text : {"00:00:01:12", "Zażółć gęślą\nשלום עולם\nthird line here", ""}) {
    for (std::uint32_t h : {1080u, 2160u}) {
      auto s = spec(text);
      s.width = 0.3;
      s.letter_spacing = 0.05;
      auto full = shape(s, h * 16 / 9, h, *cat);
      auto render = shape_for_render(s, h * 16 / 9, h, *cat);
      ASSERT_TRUE(full && render);
      EXPECT_EQ(full->glyphs, render->glyphs);
      EXPECT_EQ(full->block_width, render->block_width);
      EXPECT_TRUE(render->faces.empty());
      EXPECT_EQ(full->faces.empty(), std::string(text).empty());
    }
  }
}

// A glyph position is a whole pixel plus a bin of 0 to 3 quarters; a full pixel must carry into x
// or y instead of giving bin 4.
TEST_F(Layout, QuarterPixelBins) {
  auto r = shape(spec("iiiiiiiiii"), 1920, 1080, *cat);
  ASSERT_TRUE(r);
  for (const auto& g : r->glyphs) {
    EXPECT_LT(g.id.bin_x, 4);
    EXPECT_LT(g.id.bin_y, 4);
  }
}

// The requested family covers the Latin words and fallback supplies the Devanagari. Faces are
// listed once each in order of first use, so "world" adds no third entry.
TEST(LayoutFallback, DevanagariFromNotoAfterEarlierFaces) {
  FontDir dir;
  dir.add(liberation_dir / "LiberationSans-Regular.ttf");
  dir.add(noto_dir / "NotoSansDevanagari-Regular.ttf");
  dir.add(noto_dir / "NotoSans-Regular.ttf");
  auto cat = dir.catalogue();
  auto r = shape(spec("Hello नमस्ते world", "Liberation Sans"), 1920, 1080, *cat);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->faces.size(), 2u);
  EXPECT_EQ(r->faces[0].identity.family, "Liberation Sans");
  EXPECT_EQ(r->faces[1].identity.family, "Noto Sans Devanagari");
}

// Kerning pulls A and V together, so the kerned block must be narrower.
TEST(LayoutKerning, FeatureSwitchedOff) {
  auto cat = dejavu_only();
  auto s = spec("AVAVAV");
  auto kerned = shape(s, 1920, 1080, *cat);
  s.kerning = false;
  auto plain = shape(s, 1920, 1080, *cat);
  EXPECT_LT(kerned->block_width, plain->block_width);
}

// Words match exactly, including case; anything else gives nullopt instead of a default.
TEST(LayoutWords, AlignAndDirection) {
  EXPECT_EQ(layout::align_from_word("centre"), Align::Centre);
  EXPECT_EQ(layout::align_from_word("justify"), Align::Justify);
  EXPECT_EQ(layout::align_from_word("center"), std::nullopt);
  EXPECT_EQ(layout::align_from_word("Left"), std::nullopt);
  EXPECT_EQ(layout::direction_from_word("rtl"), Direction::Rtl);
  EXPECT_EQ(layout::direction_from_word("RTL"), std::nullopt);
}

// Line height is a multiple of the font size and already grows with it, so scaling it too would
// count the factor twice. Position also stays as it was.
TEST(LayoutScaled, MultipliesLengthsOnly) {
  auto s = spec("x");
  s.style.outline_width = 0.01;
  s.style.shadow_offset = {0.1, -0.2};
  s.line_height = 1.5;
  auto t = s.scaled(2);
  EXPECT_DOUBLE_EQ(t.size, 0.16);
  EXPECT_DOUBLE_EQ(t.width, 2.0);
  EXPECT_DOUBLE_EQ(t.style.outline_width, 0.02);
  EXPECT_DOUBLE_EQ(t.style.shadow_offset[1], -0.4);
  EXPECT_DOUBLE_EQ(t.line_height, 1.5);
  EXPECT_EQ(t.position, s.position);
}

}  // namespace
}  // namespace te_text
