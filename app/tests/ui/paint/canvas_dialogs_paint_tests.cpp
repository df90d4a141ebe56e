// Pixels of the editing dialogs' canvases: the curves grid, diagonal and point discs; the EQ's
// flat line, frequency labels and handle radii.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_paint.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor;
using talvo::bloc::editor::EqBand;

constexpr std::uint32_t kRed = 0xFFE53935;

TEST(CurvesPaint, GridDiagonalCurveAndPoints) {
    constexpr int W = 320, H = 320;
    auto s = t::makeSurface(W, H);
    detail::paintCurve(Cairo::Context::create(s), W, H, {{0, 0}, {0.5, 0.75}, {1, 1}}, kRed);
    t::writeShot(s, "curves_canvas");
    // Grid lines at a quarter, a half and three quarters, one pixel wide, over the background.
    for (int x : {W / 4, W / 2, 3 * W / 4}) {
        EXPECT_EQ(t::pixelAt(s, x, 30), kCurveGrid) << x;
        EXPECT_EQ(t::pixelAt(s, x + 1, 30), kCurveBackground) << x;
        EXPECT_EQ(t::pixelAt(s, 30, x), kCurveGrid) << x;
    }
    // The diagonal: mid grey at 40 %; a 1-px line at 45° covers √2 pixels of a column.
    double covered = 0;
    for (int y = 30; y < 50; ++y) {
        const double g = (t::pixelAt(s, 280, y) >> 8) & 0xFF;
        covered += (g - ((kCurveBackground >> 8) & 0xFF)) / double(((kCurveDiagonal >> 8) & 0xFF) - ((kCurveBackground >> 8) & 0xFF));
    }
    EXPECT_NEAR(covered, 0.4 * std::sqrt(2.0), 0.08);
    // The discs at the points, radius 4, and the curve between them.
    EXPECT_EQ(t::pixelAt(s, 160, 80), kRed);
    EXPECT_EQ(t::pixelAt(s, 162, 81), kRed);
    EXPECT_EQ(t::pixelAt(s, 155, 75), kCurveBackground);
    EXPECT_LE(t::colourDistance(t::pixelAt(s, 100, 169), kRed), 60);  // on the segment (0,0)-(0.5,0.75)
}

TEST(EqPaint, FlatLineLabelsAndHandleRadii) {
    constexpr int W = 360, H = 150;
    auto s = t::makeSurface(W, H);
    EqValues flat;
    detail::paintEqCurve(Cairo::Context::create(s), W, H, flat, std::nullopt);
    t::writeShot(s, "eq_canvas_flat");
    // Every gain 0: the curve is the flat line at mid-height, far from the handles.
    for (int x : {20, 260, 350}) EXPECT_LE(t::colourDistance(t::pixelAt(s, x, H / 2), kEqCurveColour), 60) << x;
    EXPECT_GT(t::colourDistance(t::pixelAt(s, 260, H / 2 - 6), kEqCurveColour), 100);
    // The 100, 1k and 10k lines carry labels just right of them near the bottom.
    for (double f : {100.0, 1000.0, 10000.0}) {
        const int x = static_cast<int>(std::floor(eqFreqToX(f, W)));
        EXPECT_EQ(t::pixelAt(s, x, 20), kEqStrongGrid) << f;
        bool text = false;
        for (int dx = 2; dx < 14 && !text; ++dx)
            for (int y = H - 10; y < H - 1; ++y)
                if (t::colourDistance(t::pixelAt(s, x + dx, y), kEqCurveBackground) > 60) text = true;
        EXPECT_TRUE(text) << f;
    }
    EXPECT_EQ(eqFreqLabel(100), "100");
    EXPECT_EQ(eqFreqLabel(1000), "1k");
    EXPECT_EQ(eqFreqLabel(10000), "10k");

    // The dragged handle is 8 px across its radius, the others 6.
    EqValues v;
    v.low = 12;
    v.high = -12;
    auto d = t::makeSurface(W, H);
    detail::paintEqCurve(Cairo::Context::create(d), W, H, v, EqBand::low);
    t::writeShot(d, "eq_canvas_dragged");
    const auto low = eqHandle(v, EqBand::low, W, H);
    const auto high = eqHandle(v, EqBand::high, W, H);
    auto ringAt = [&](EqPoint p, int r) { return t::pixelAt(d, static_cast<int>(p.x), static_cast<int>(p.y) - r); };
    EXPECT_LE(t::colourDistance(ringAt(low, 7), kEqLowColour), 40);
    EXPECT_EQ(ringAt(low, 2), kEqHandleCentre);
    EXPECT_LE(t::colourDistance(ringAt(high, 5), kEqHighColour), 40);
    EXPECT_GT(t::colourDistance(ringAt(high, 7), kEqHighColour), 60);
    EXPECT_EQ(ringAt(high, 1), kEqHandleCentre);
}

}  // namespace
