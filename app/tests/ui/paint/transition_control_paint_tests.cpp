// Pixels of the composition views: each of the 21 type glyphs probed inside and outside its
// shape, the thumb's box, and the value slider.
#include <gtest/gtest.h>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/inspector/transition_control_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor;
using T = talvo::bloc::editor::timeline::ClipTransitionType;

constexpr std::uint32_t kAccent = 0xFF5B8CFF;

bool accentAt(const Cairo::RefPtr<Cairo::ImageSurface>& s, double fx, double fy, double W, double H) {
    return t::colourDistance(t::pixelAt(s, int(fx * W), int(fy * H)), kAccent) <= 12;
}

TEST(TransitionGlyphs, EachShapeCoversItsPlaceOnly) {
    // Probes as fractions of the area: the first inside the shape, the second outside it.
    struct Case {
        T type;
        double inX, inY, outX, outY;
    } cases[] = {
        {T::wipe, 0.25, 0.5, 0.75, 0.5},          {T::wipeLeft, 0.75, 0.5, 0.25, 0.5},
        {T::wipeDown, 0.5, 0.25, 0.5, 0.75},      {T::wipeUp, 0.5, 0.75, 0.5, 0.25},
        {T::wipeDiagonal, 0.2, 0.2, 0.8, 0.8},    {T::wipeDiagTR, 0.8, 0.2, 0.2, 0.8},
        {T::wipeDiagBL, 0.2, 0.8, 0.8, 0.2},      {T::wipeDiagBR, 0.8, 0.8, 0.2, 0.2},
        {T::slide, 0.9, 0.2, 0.1, 0.5},           {T::slideLeft, 0.1, 0.2, 0.9, 0.5},
        {T::slideUp, 0.2, 0.9, 0.2, 0.1},         {T::slideDown, 0.2, 0.1, 0.2, 0.9},
        {T::iris, 0.5, 0.5, 0.1, 0.1},            {T::irisBox, 0.5, 0.5, 0.2, 0.5},
        {T::irisDiamond, 0.5, 0.5, 0.5, 0.04},    {T::barsH, 0.5, 0.1, 0.5, 0.3},
        {T::barsV, 0.1, 0.5, 0.25, 0.5},          {T::clock, 0.55, 0.3, 0.45, 0.3},
        {T::barnH, 0.5, 0.5, 0.5, 0.15},          {T::barnV, 0.5, 0.5, 0.15, 0.5},
    };
    const double W = 144, H = 88;  // four times the thumb: the same shapes, easier probes
    auto sheet = t::makeSurface(int(W) * 7, int(H) * 3, 0xFF000000);
    auto sheetCr = Cairo::Context::create(sheet);
    int n = 0;
    for (const auto& c : cases) {
        auto s = t::makeSurface(int(W), int(H));
        paintTransitionGlyph(Cairo::Context::create(s), c.type, W, H);
        EXPECT_TRUE(accentAt(s, c.inX, c.inY, W, H)) << int(c.type);
        EXPECT_FALSE(accentAt(s, c.outX, c.outY, W, H)) << int(c.type);
        sheetCr->set_source(s, (n % 7) * W, (n / 7) * H);
        sheetCr->paint();
        ++n;
    }
    // The slide arrows are near-black over the filled half.
    auto slide = t::makeSurface(int(W), int(H));
    paintTransitionGlyph(Cairo::Context::create(slide), T::slide, W, H);
    EXPECT_LE(t::colourDistance(t::pixelAt(slide, int(0.72 * W - 3), int(H / 2)), 0xFF101014), 70);
    // The clock sweeps clockwise from the top: right of the top is filled, below the centre on the left is not.
    auto clock = t::makeSurface(int(W), int(H));
    paintTransitionGlyph(Cairo::Context::create(clock), T::clock, W, H);
    EXPECT_TRUE(accentAt(clock, 0.62, 0.6, W, H));
    EXPECT_FALSE(accentAt(clock, 0.4, 0.6, W, H));
    // The dissolve: the whole area in the accent at 55 %.
    auto dissolve = t::makeSurface(int(W), int(H));
    paintTransitionGlyph(Cairo::Context::create(dissolve), T::dissolve, W, H);
    const auto a = t::pixelAt(dissolve, 5, 5), b = t::pixelAt(dissolve, int(W) - 5, int(H) - 5);
    EXPECT_EQ(a, b);
    EXPECT_GT(t::colourDistance(a, kAccent), 30);
    EXPECT_LT(t::colourDistance(a, kAccent), 140);
    sheetCr->set_source(dissolve, 6 * W, 2 * H);
    sheetCr->paint();
    t::writeShot(sheet, "transition_glyphs");
}

TEST(TransitionGlyphs, ThumbBoxIsFramedInTheAccentOnlyWhenCurrent) {
    for (bool current : {true, false}) {
        auto s = t::makeSurface(36, 22, 0xFF000000);
        paintTransitionThumb(Cairo::Context::create(s), T::wipeUp, current);
        const bool accent = t::colourDistance(t::pixelAt(s, 18, 0), kAccent) <= 40;
        EXPECT_EQ(accent, current);
        // The corners are cut by the 3 px radius.
        EXPECT_LE(t::colourDistance(t::pixelAt(s, 0, 0), 0xFF000000), 8);
    }
}

TEST(ValueSliderPaint, KnobSitsAtTheFraction) {
    for (double f : {0.0, 0.5, 1.0}) {
        auto s = t::makeSurface(90, 22, 0xFF000000);
        paintValueSlider(Cairo::Context::create(s), 90, 22, f);
        const int x = int(5 + f * 80);
        EXPECT_LE(t::colourDistance(t::pixelAt(s, x, 11), 0xFFDCDCE0), 30) << f;
        if (f < 1) EXPECT_GT(t::colourDistance(t::pixelAt(s, 88, 4), 0xFFDCDCE0), 100);
    }
}

}  // namespace
