// Pixels of the inspector's sound and speed controls and the transitions panel's cards: the gain
// bar's fill, the pan knob's colour, the lit buttons, selected chips, and family thumbnails.
#include <gtest/gtest.h>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/inspector/audio_controls_paint.hpp"
#include "ui/widget/editor/inspector/speed_control_paint.hpp"
#include "ui/widget/editor/inspector/transitions_panel_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor;
using F = TransitionFamily;

constexpr std::uint32_t kInspectorAudio = 0xFF5A8DB8;
constexpr std::uint32_t kInspectorRed = 0xFFE0726E;

// The bar shows gain / 2 of its 160 px: 1 ends at 80 and 0.5 at 40, while 3 would be 240 and stops
// at the full width.
TEST(GainBarPaint, FillsToHalfTheGain) {
    const std::pair<double, int> cases[] = {{1, 80}, {3, 160}, {0.5, 40}};
    for (const auto& [gain, edge] : cases) {
        auto s = t::makeSurface(160, 6, 0xFF000000);
        paintGainBar(Cairo::Context::create(s), 160, 6, gain);
        EXPECT_LE(t::colourDistance(t::pixelAt(s, edge - 4, 3), kInspectorAudio), 10) << gain;
        // The full bar has nothing to its right, and column 164 would be outside the surface.
        if (edge < 160) EXPECT_GT(t::colourDistance(t::pixelAt(s, edge + 4, 3), kInspectorAudio), 40) << gain;
    }
    auto zero = t::makeSurface(160, 6, 0xFF000000);
    paintGainBar(Cairo::Context::create(zero), 160, 6, 0);
    // At gain 0 even the leftmost columns show only the empty track.
    EXPECT_GT(t::colourDistance(t::pixelAt(zero, 2, 3), kInspectorAudio), 40);
}

// The knob sits at 42 + pan * 42 in the 84 px width, so 0.5 gives 63 and 0.015 gives 42.6, probed
// at 43. At -1 the probe is 2 px in from the left edge. The knob is grey at exactly 0, and a pan
// as small as 0.015 already lights it.
TEST(PanSliderPaint, KnobPlaceAndColour) {
    struct Case {
        double pan;
        int x;
        bool lit;
    } cases[] = {{0, 42, false}, {0.015, 43, true}, {-1, 2, true}, {0.5, 63, true}};
    for (const auto& c : cases) {
        auto s = t::makeSurface(84, 27, 0xFF000000);
        paintPanSlider(Cairo::Context::create(s), 84, c.pan);
        const auto px = t::pixelAt(s, c.x, int(kPanLabelHeight + 1 + 7 - 4));
        // Comparing the two booleans checks both directions: a lit knob must be blue and an unlit
        // one must not be.
        EXPECT_EQ(t::colourDistance(px, kInspectorAudio) <= 10, c.lit) << c.pan;
        if (!c.lit) EXPECT_LE(t::colourDistance(px, 0xFF9A9AA3), 10);
        if (c.pan == 0.5) t::writeShot(s, "pan_slider_r50");
    }
}

TEST(AudioButtonPaint, LitBorderIsBlue) {
    for (bool lit : {true, false}) {
        auto s = t::makeSurface(84, 18, 0xFF000000);
        paintAudioButton(Cairo::Context::create(s), 84, 18, "EQ", lit);
        EXPECT_EQ(t::colourDistance(t::pixelAt(s, 42, 0), kInspectorAudio) <= 30, lit);
    }
}

TEST(SpeedChipPaint, SelectedChipIsTintedAndFramedInTheAccent) {
    auto s = t::makeSurface(120, 30, 0xFF000000);
    auto cr = Cairo::Context::create(s);
    SpeedChip on{SpeedChipKind::preset, 1, "1×", {}, true}, off{SpeedChipKind::preset, 2, "2×", {}, false};
    // Rectangles pair with chips by position, so both lists need the same order. The 10 px gap
    // keeps the first chip's frame away from the probe on the second.
    paintSpeedChips(cr, {on, off}, {{0, 0, 50, 22}, {60, 0, 50, 22}});
    EXPECT_LE(t::colourDistance(t::pixelAt(s, 25, 0), kInspectorRed), 30);
    EXPECT_GT(t::colourDistance(t::pixelAt(s, 85, 0), kInspectorRed), 60);
    const auto tint = t::pixelAt(s, 6, 11);
    // Shift binds tighter than &, so this compares the red byte with the blue one. Only their
    // order is checked, which leaves the strength of the tint free.
    EXPECT_GT(tint >> 16 & 0xFF, tint & 0xFF);  // reddish fill
}

TEST(FamilyThumbPaint, PicturesFollowTheValue) {
    const double W = 72, H = 40;
    // Each call paints a new 72 x 40 thumbnail and tells whether the pixel at the given fractions
    // of its size has the accent colour. The fractions are cut to whole pixels: 0.3 of the width
    // is column 21 and 0.02 of the height is row 0.
    auto at = [&](F f, double tv, double fx, double fy) {
        auto s = t::makeSurface(int(W), int(H), 0xFF000000);
        paintFamilyThumb(Cairo::Context::create(s), f, tv, W, H);
        return t::colourDistance(t::pixelAt(s, int(fx * W), int(fy * H)), kInspectorRed) <= 12;
    };
    // At 0.55 the wipe covers 0.55 * 72 = 39.6 px, so column 21 is filled and column 57 is not. At
    // 0 even column 7 stays bare.
    EXPECT_TRUE(at(F::wipe, 0.55, 0.3, 0.5));
    EXPECT_FALSE(at(F::wipe, 0.55, 0.8, 0.5));
    EXPECT_FALSE(at(F::wipe, 0, 0.1, 0.5));
    EXPECT_TRUE(at(F::iris, 0.55, 0.5, 0.5));
    EXPECT_FALSE(at(F::iris, 0.2, 0.1, 0.1));
    EXPECT_TRUE(at(F::slide, 0.55, 0.9, 0.3));
    EXPECT_FALSE(at(F::slide, 0.55, 0.9, 0.02));  // 3 px from the top stays bare
    // Bars leave gaps between them: row 0 is filled while row 8 in the same column is bare.
    EXPECT_TRUE(at(F::bars, 0.55, 0.5, 0.02));
    EXPECT_FALSE(at(F::bars, 0.55, 0.5, 0.2));
    EXPECT_TRUE(at(F::clock, 0.55, 0.6, 0.3));
    EXPECT_FALSE(at(F::clock, 0.3, 0.4, 0.7));
    EXPECT_TRUE(at(F::barnDoor, 0.55, 0.5, 0.35));
    EXPECT_FALSE(at(F::barnDoor, 0.55, 0.5, 0.1));
    EXPECT_TRUE(at(F::dissolve, 1, 0.5, 0.5));
    EXPECT_TRUE(at(F::wipe, 7, 0.9, 0.5));  // clamped to 1
}

TEST(FamilyCardPaint, SelectedDisabledAndDraggedLooks) {
    // Cards are 104 px wide and start 112 px apart, so 8 px of the sheet's ground shows between
    // them. A card's middle is its start + 52, hence columns 52 and 164 below.
    auto sheet = t::makeSurface(3 * 112, 90, 0xFF1C1C21);
    auto cr = Cairo::Context::create(sheet);
    // The two flags are selected, then enabled; the three cards cover selected, plain and not
    // enabled.
    FamilyCard selected{F::wipe, "Wipe", true, true}, plain{F::clock, "Clock", false, true},
        disabled{F::iris, "Iris", false, false};
    paintFamilyCard(cr, {0, 0, 104, kFamilyCardHeight}, selected, kThumbRest);
    paintFamilyCard(cr, {112, 0, 104, kFamilyCardHeight}, plain, kThumbRest);
    paintFamilyCard(cr, {224, 0, 104, kFamilyCardHeight}, disabled, kThumbRest);
    t::writeShot(sheet, "family_cards");
    EXPECT_LE(t::colourDistance(t::pixelAt(sheet, 52, 0), kInspectorRed), 40);
    EXPECT_GT(t::colourDistance(t::pixelAt(sheet, 164, 0), kInspectorRed), 60);
    // Not enabled: the same picture at 45 %, so its thumbnail is fainter than an enabled one's.
    const auto on = t::pixelAt(sheet, 112 + 16 + 10, 28), off = t::pixelAt(sheet, 224 + 16 + 10, 28);
    // Fading moves a pixel towards the sheet's ground, so fainter is measured as a smaller
    // distance from that ground and not as an exact colour.
    EXPECT_GT(t::colourDistance(on, 0xFF1C1C21), t::colourDistance(off, 0xFF1C1C21));
}

}  // namespace
