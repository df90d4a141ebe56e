// The effect painters' pixels: the card frame on and off, the value bar's fill (none for an empty
// range), the keyframe diamond, swatches, the stabilise outline and the note chips.
#include <gtest/gtest.h>

#include "tests/ui/support/shots.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_paint.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"
#include "ui/widget/editor/inspector/notes_panel_paint.hpp"
#include "ui/widget/editor/inspector/stabilize_button_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
namespace theme = talvo::ui::support::theme;
using namespace talvo::ui::editor;

// Opaque black, so a pixel that still equals it was not painted, and a translucent colour over it
// shows as that colour darkened.
constexpr std::uint32_t kGround = 0xFF000000;

TEST(EffectPaint, CardFrameIsTheAccentWhenOnAndGreyWhenOff) {
    for (bool on : {true, false}) {
        auto s = t::makeSurface(180, 84, kGround);
        paintEffectCardFrame(Cairo::Context::create(s), 180, 84, on);
        t::writeShot(s, on ? "fx-card-on" : "fx-card-off");
        // Half the accent over black on the top edge; dark grey when off.
        const std::uint32_t edge = on ? 0xFF2E4680 : theme::darkGrey;
        EXPECT_LE(t::colourDistance(t::pixelAt(s, 90, 0), edge), 12) << on;
        // The fill is the same in both states; only the frame tells on from off.
        EXPECT_LE(t::colourDistance(t::pixelAt(s, 90, 40), kFxCardFill), 2);
        EXPECT_EQ(t::pixelAt(s, 0, 0), kGround) << "rounded corners";
    }
}

TEST(EffectPaint, ValueBarFillsItsShareAndNothingOfAnEmptyRange) {
    // The last blue column is 200 * fill - 1, so 0.5 gives 99. A fill of 0.0001 would be 0.02 px
    // wide and must show nothing, like 0; its -1 makes every probe expect the empty track.
    const struct {
        double fill;
        int lastBlue;
    } cases[] = {{0.5, 99}, {1, 199}, {0.0001, -1}, {0, -1}};
    for (const auto& c : cases) {
        auto s = t::makeSurface(200, 16, kGround);
        paintValueBar(Cairo::Context::create(s), 200, 16, c.fill);
        // 98 and 101 lie on either side of the half-way edge and leave out the columns next to it,
        // which may be blended.
        for (int x : {5, 50, 98, 101, 150, 195}) {
            const bool blue = x <= c.lastBlue;
            EXPECT_EQ(t::colourDistance(t::pixelAt(s, x, 8), kFxAccent) <= 10, blue) << c.fill << " at " << x;
            // Not being blue isn't enough: the rest of the bar must show the track's colour, so a
            // bar that draws no track fails.
            if (!blue) EXPECT_LE(t::colourDistance(t::pixelAt(s, x, 8), theme::border), 10) << c.fill << " at " << x;
        }
        // A 5 px bar centred in 16 covers about rows 5.5 to 10.5, so row 8 is inside it and row 1
        // is bare.
        EXPECT_EQ(t::pixelAt(s, 100, 1), kGround) << "5 px high, centred";
    }
}

TEST(EffectPaint, DiamondSwatchesAndTheStabiliseOutline) {
    // Enabled changes the centre only of a keyed diamond, from blue to dark grey. Without a key
    // the centre stays bare in both states.
    const struct {
        bool keyed, enabled;
        std::uint32_t centre;
    } diamonds[] = {{true, true, kFxBlue}, {true, false, theme::darkGrey}, {false, true, kGround}, {false, false, kGround}};
    for (const auto& d : diamonds) {
        auto s = t::makeSurface(14, 14, kGround);
        paintKeyDiamond(Cairo::Context::create(s), 14, d.keyed, d.enabled);
        EXPECT_LE(t::colourDistance(t::pixelAt(s, 7, 7), d.centre), 10) << d.keyed << d.enabled;
    }
    auto swatch = t::makeSurface(28, 16, kGround);
    paintColourSwatch(Cairo::Context::create(swatch), 28, 16, 0xFF00FF00, false);
    EXPECT_EQ(t::pixelAt(swatch, 14, 8), 0xFF00FF00u);
    EXPECT_LE(t::colourDistance(t::pixelAt(swatch, 14, 0), theme::darkGrey), 12);
    auto current = t::makeSurface(32, 32, kGround);
    paintPaletteSwatch(Cairo::Context::create(current), 32, 0xFFFF0000, true);
    // The mark of the current colour is a ring near the edge; the check after it makes sure that
    // the ring leaves the colour in the middle unchanged.
    EXPECT_LE(t::colourDistance(t::pixelAt(current, 16, 1), kFxAccent), 12);
    EXPECT_EQ(t::pixelAt(current, 16, 16), 0xFFFF0000u);
    auto ready = t::makeSurface(120, 26, kGround);
    // Both calls draw on the same surface, tint first, so the frame lies over the tint at the top
    // row while the middle shows the tint alone.
    paintStabiliseTint(Cairo::Context::create(ready), 120, 26, StabiliseLook::analyzed);
    paintStabiliseFrame(Cairo::Context::create(ready), 120, 26, StabiliseLook::analyzed, true);
    t::writeShot(ready, "fx-stabilise-ready");
    EXPECT_LE(t::colourDistance(t::pixelAt(ready, 60, 13), 0xFF10191F), 6) << "the blue tint at 18 %";
    EXPECT_LE(t::colourDistance(t::pixelAt(ready, 60, 0), kFxBlue), 12);
}

TEST(EffectPaint, NoteChipsDrawOnlyTheirRange) {
    ChipLayout layout;
    // The width of 7 per character only gets the stamps into the layout. They are laid out again
    // below with the width measured on the real context, and the rectangles are read after that,
    // so they match what was painted. The second stamp is 3600 + 2 * 60 + 3.5 = 3723.5 seconds.
    layout.layout({{750, "12:30"}, {3723.5, "1:02:03.5"}}, 300, 7);
    auto s = t::makeSurface(300, 40, kGround);
    auto cr = Cairo::Context::create(s);
    layout.layout(layout.stamps(), 300, noteChipCharWidth(cr));
    // The range is half-open: 1 to 2 paints the second chip only, and the first one's place must
    // stay black.
    paintNoteChips(cr, layout, 1, 2, 0);
    t::writeShot(s, "fx-note-chip");
    const auto& first = layout.rects()[0];
    const auto& second = layout.rects()[1];
    EXPECT_EQ(t::pixelAt(s, int(first.x + first.w / 2), int(first.h / 2)), kGround) << "not in the range";
    EXPECT_NE(t::pixelAt(s, int(second.x + 2), int(second.h / 2)), kGround);
}

}  // namespace
