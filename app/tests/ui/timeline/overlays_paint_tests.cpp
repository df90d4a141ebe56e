// The composition bar, its grip, the add button and the marker flags on image surfaces, probed at
// chosen points.
#include <gtest/gtest.h>

#include "tests/timeline/edit_fixture.hpp"
#include "tests/ui/support/shots.hpp"
#include "tests/ui/timeline/paint_fixture.hpp"
#include "ui/widget/editor/timeline/clip_menus_paint.hpp"
#include "ui/widget/editor/timeline/composition_bar_paint.hpp"

namespace {

using namespace talvo::ui::editor::timeline;
using talvo::ui::testing::colourDistance;
using talvo::ui::testing::makeSurface;
using talvo::ui::testing::pixelAt;
using timeline_paint_test::kDark;

// `argb` at `alpha` over the dark background.
std::uint32_t overDark(std::uint32_t argb, double alpha) {
    // Blends one colour channel and puts it back in its place: shift 16 is red, 8 green, 0 blue.
    // At alpha 0.8 a channel of 0xEF gives 191.2 plus a fifth of the background's, rounded to the
    // nearest whole.
    auto mix = [&](int shift) {
        const double f = ((argb >> shift) & 0xFF) * alpha + ((kDark >> shift) & 0xFF) * (1 - alpha);
        return static_cast<std::uint32_t>(std::lround(f)) << shift;
    };
    // The result is always opaque, whatever alpha byte the given colour carries.
    return 0xFF000000 | mix(16) | mix(8) | mix(0);
}

TEST(OverlayPaint, AShortBarShowsItsGripAtTheFreeEdgeAndTheIcon) {
    for (bool reverse : {false, true}) {
        auto surface = makeSurface(60, 40, kDark);
        auto cr = Cairo::Context::create(surface);
        TimelineComposition comp;
        // At 50 px a second, 0.2 s would be 10 px wide, but the bar comes out at 28: a short bar
        // is held at a least width that leaves room for grip and icon.
        comp.duration = 0.2;
        comp.reverse = reverse;
        const Rect box{10, 5, barWidth(comp.duration, 50), kBarHeight};
        ASSERT_EQ(box.w, 28);
        paintCompositionBar(cr, box, comp, false);
        surface->flush();
        // The bar spans x 10 to 38. Its free edge is the right one, or the left one when reversed,
        // and the probe sits 2 px inside it, at 36 or 12.
        const int gripX = reverse ? 10 + 2 : 10 + 28 - 2;
        EXPECT_LT(colourDistance(pixelAt(surface, gripX, 20), overDark(kAccent, 0.95)), 40) << reverse;
        // The grip's dark lines at its middle ± 2, from 28 % to 72 % of the height.
        const int lineX = static_cast<int>(std::floor(reverse ? 10 + 5.5 - 2 : 10 + 17 + 5.5 - 2));
        EXPECT_GT(colourDistance(pixelAt(surface, lineX, 20), overDark(kAccent, 0.95)), 60) << "a grip line";
        EXPECT_LT(colourDistance(pixelAt(surface, lineX, 8), overDark(kAccent, 0.95)), 40) << "above the lines";
        talvo::ui::testing::writeShot(surface, reverse ? "composition_bar_reversed" : "composition_bar_short");
    }
}

TEST(OverlayPaint, TheAddButtonIsANearBlackDiscRingedInTheAccent) {
    auto surface = makeSurface(40, 40, kDark);
    auto cr = Cairo::Context::create(surface);
    paintAddButton(cr, {7, 7, kAddButtonSize, kAddButtonSize});
    surface->flush();
    EXPECT_LT(colourDistance(pixelAt(surface, 20, 9), palette::nearBlack), 12) << "inside the ring, above the icon";
    // A 1-px ring is softened at its edge and mixes with what lies beside it, so the tolerance is
    // much wider than for the fill.
    EXPECT_LT(colourDistance(pixelAt(surface, 20, 7), kAccent), 140) << "the 1-px ring";
    EXPECT_EQ(pixelAt(surface, 2, 2), kDark);
}

TEST(OverlayPaint, AMarkerFlagIsALineAndATagInItsColour) {
    auto surface = makeSurface(40, 60, kDark);
    auto cr = Cairo::Context::create(surface);
    paintMarkerFlag(cr, 10, 4, 50, 0xFFEF5350);
    surface->flush();
    EXPECT_LT(colourDistance(pixelAt(surface, 20, 5), 0xFFEF5350), 12) << "the tag";
    EXPECT_LT(colourDistance(pixelAt(surface, 10, 40), overDark(0xFFEF5350, 0.8)), 30) << "the line, at 80 %";
    // Level with the line probe but 6 px to its right, where the tag above no longer reaches: the
    // pixel must be untouched.
    EXPECT_EQ(pixelAt(surface, 16, 40), kDark) << "beside the line";
    EXPECT_LT(colourDistance(pixelAt(surface, 21, 4), 0xFFEF5350), 12) << "a square corner";
    // The same column as the square corner at the top. At the bottom of the tag the rounding cuts
    // this pixel away, so it must be far from the tag's colour.
    EXPECT_GT(colourDistance(pixelAt(surface, 21, 15), 0xFFEF5350), 100) << "the rounded corner";
}

}  // namespace
