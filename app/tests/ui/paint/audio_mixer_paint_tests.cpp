// Pixels of the mixer's controls: fader fills, lit and unlit buttons and chips.
#include <gtest/gtest.h>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/audio/audio_mixer_model.hpp"
#include "ui/widget/editor/audio/audio_mixer_paint.hpp"

namespace {

namespace t = talvo::ui::testing;
using namespace talvo::ui::editor;

constexpr std::uint32_t kAudio = 0xFF5A8DB8;
constexpr std::uint32_t kBlack = 0xFF000000;

// The edge is 100 * (1 - value / maximum), counted from the top: 1 of 2 gives 50 and 0.25 of 1
// gives 75. The same value 1 fills half or all of the fader depending on its maximum.
TEST(MixerPaint, FaderFillsFromTheBottom) {
    struct Case {
        double value, maximum;
        int edge;  // the fill's top, in a 100 px high fader
    } cases[] = {{1, 2, 50}, {2, 2, 0}, {1, 1, 0}, {0.25, 1, 75}};
    for (const auto& c : cases) {
        auto s = t::makeSurface(20, 100, kBlack);
        paintVerticalFader(Cairo::Context::create(s), 20, 100, faderFill(c.value, c.maximum), kAudio);
        EXPECT_LE(t::colourDistance(t::pixelAt(s, 10, 97), kAudio), 10) << c.value;
        // A full fader has its edge at 0, and the row above it would be outside the surface, so
        // that probe is skipped. The others look 4 px to either side, clear of the blended edge.
        if (c.edge > 4) EXPECT_GT(t::colourDistance(t::pixelAt(s, 10, c.edge - 4), kAudio), 40) << c.value;
        EXPECT_LE(t::colourDistance(t::pixelAt(s, 10, c.edge + 4), kAudio), 10) << c.value;
        // The groove is 8 px wide, centred: nothing outside it.
        EXPECT_EQ(t::pixelAt(s, 3, 97), kBlack);
    }
    auto empty = t::makeSurface(20, 100, kBlack);
    paintVerticalFader(Cairo::Context::create(empty), 20, 100, 0, kAudio);
    // With no fill, even the lowest part of the groove must stay unlit.
    EXPECT_GT(t::colourDistance(t::pixelAt(empty, 10, 97), kAudio), 40);
}

TEST(MixerPaint, ButtonsAndChipsLightInTheirColours) {
    auto lit = t::makeSurface(18, 16, kBlack);
    paintMiniButton(Cairo::Context::create(lit), 18, 16, "M", true, kMuteColour);
    // Column 2 is left of the letter, so this reads the button's body and not the "M".
    EXPECT_LE(t::colourDistance(t::pixelAt(lit, 2, 8), kMuteColour), 10);
    auto off = t::makeSurface(18, 16, kBlack);
    paintMiniButton(Cairo::Context::create(off), 18, 16, "M", false, kMuteColour);
    EXPECT_GT(t::colourDistance(t::pixelAt(off, 2, 8), kMuteColour), 60);
    // An unlit button still paints a body of its own; leaving the surface untouched would pass the
    // check above but fail here.
    EXPECT_NE(t::pixelAt(off, 2, 8), kBlack);

    auto chip = t::makeSurface(16, 14, kBlack);
    paintAutoChip(Cairo::Context::create(chip), 16, 14, "V\u00B72", true, kAutomationColour);
    // The outline is judged by one limit, 60, for both chips: the lit one must be within it and
    // the idle one beyond it.
    EXPECT_LE(t::colourDistance(t::pixelAt(chip, 8, 0), kAutomationColour), 60);  // its outline
    auto idle = t::makeSurface(16, 14, kBlack);
    paintAutoChip(Cairo::Context::create(idle), 16, 14, "V", false, kAutomationColour);
    EXPECT_GT(t::colourDistance(t::pixelAt(idle, 8, 0), kAutomationColour), 60);
}

}  // namespace
