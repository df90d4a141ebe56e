// The speed control's read-out, selected chips and what each tap sends.
#include <gtest/gtest.h>

#include "ui/widget/editor/inspector/speed_control_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using K = SpeedChipKind;
using What = SpeedTap::What;

// The labels of the selected chips.
std::vector<std::string> selected(const std::vector<SpeedChip>& chips) {
    std::vector<std::string> out;
    for (const auto& c : chips)
        if (c.selected) out.push_back(c.label);
    return out;
}

// The size of the speed picks the preset chip and its sign picks ⟲, so -0.5 selects both 0.5× and
// ⟲. A speed between presets, such as 1.5, selects nothing, and -0.0 must read and select exactly
// as 0 does, with no minus sign.
TEST(SpeedControl, ReadoutAndSelectedChips) {
    struct Case {
        double speed;
        bool pitch, ripple;
        const char* readout;
        std::vector<std::string> selected;
    } cases[] = {
        {1, false, false, "1×", {"1×"}},
        {-0.5, false, false, "-0.5×", {"0.5×", "⟲"}},
        {1.5, false, false, "1.5×", {}},
        {0.25, true, true, "0.25×", {"0.25×", "⇥", "♪"}},
        {-4, false, false, "-4×", {"4×", "⟲"}},
        {1.0 / 3, false, false, "0.3333333333333333×", {}},
        {0, false, false, "0×", {}},
        {-0.0, false, false, "0×", {}},
        {10, false, false, "10×", {}},
    };
    // Labels are compared in strip order, so 0.25 with both flags set must give 0.25×, then ⇥ for
    // ripple, then ♪ for pitch.
    for (const auto& c : cases) {
        EXPECT_EQ(speedReadout(c.speed), c.readout);
        const auto chips = speedChips(c.speed, c.pitch, c.ripple);
        EXPECT_EQ(selected(chips), c.selected) << c.readout;
    }
    const auto chips = speedChips(1, false, false);
    std::vector<std::string> labels;
    for (const auto& c : chips) labels.push_back(c.label);
    // The order matters beyond looks: the tap cases below pick chips by index, with presets at 0
    // to 4, then reverse, ripple, pitch and ramp at 5 to 8.
    EXPECT_EQ(labels, (std::vector<std::string>{"0.25×", "0.5×", "1×", "2×", "4×", "⟲", "⇥", "♪", "⤴"}));
    EXPECT_EQ(chips[5].tooltipKey, "clip_reverse");
    EXPECT_EQ(chips[6].tooltipKey, "clip_speed_ripple");
    EXPECT_EQ(chips[7].tooltipKey, "clip_pitch_lock");
    EXPECT_EQ(chips[8].tooltipKey, "speed_ramp_title");
    EXPECT_TRUE(chips[0].tooltipKey.empty());
}

TEST(SpeedControl, Taps) {
    struct Case {
        double speed;
        bool pitch, ripple;
        std::size_t chip;
        What what;
        // Compared for speed taps alone; the 0 in the other rows is a filler.
        double sent;
        bool ripple_sent, pitch_sent;
    } cases[] = {
        {-0.5, false, false, 4, What::speed, -4, false, false},   // a preset keeps the direction
        {2, false, false, 5, What::speed, -2, false, false},      // reverse flips the sign
        {-2, false, false, 5, What::speed, 2, false, false},
        {1, false, true, 1, What::speed, 0.5, true, false},       // ripple travels with the speed
        {1, false, false, 6, What::toggleRipple, 0, false, false},
        {1, false, false, 7, What::pitchLock, 0, false, true},
        {1, true, false, 7, What::pitchLock, 0, false, false},
        {1, false, false, 8, What::ramp, 0, false, false},
    };
    for (const auto& c : cases) {
        const auto chips = speedChips(c.speed, c.pitch, c.ripple);
        // The tap gets the clip's present values because its result depends on them: chip 4 is the
        // 4× preset, yet at -0.5 it sends -4.
        const SpeedTap tap = tapSpeedChip(chips[c.chip], c.speed, c.pitch, c.ripple);
        EXPECT_EQ(tap.what, c.what) << c.chip;
        if (c.what == What::speed) {
            EXPECT_DOUBLE_EQ(tap.speed, c.sent) << c.chip;
            EXPECT_EQ(tap.ripple, c.ripple_sent);
        }
        // The tap carries the new setting, not the present one: pitch off sends true, pitch on
        // sends false.
        if (c.what == What::pitchLock) EXPECT_EQ(tap.pitchLock, c.pitch_sent);
    }
    // The ramp chip is never selected, even for a clip with a ramp.
    for (double speed : {1.0, -1.0, 2.0}) EXPECT_FALSE(speedChips(speed, true, true)[8].selected);
}

TEST(SpeedControl, ChipsWrapFourPixelsApart) {
    const auto boxes = wrapChips({40, 40, 40}, 90);
    // The second box starts at 40 + 4 = 44 and ends at 84. The third would run from 88 to 128,
    // past the width of 90, so it starts a new row at x 0.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_DOUBLE_EQ(boxes[1].x, 44);
    EXPECT_DOUBLE_EQ(boxes[2].x, 0);
    EXPECT_DOUBLE_EQ(boxes[2].y, kChipHeight + 4);
    // A chip wider than the row gets a row of its own.
    const auto wide = wrapChips({120, 20}, 90);
    // At 120 the first chip overflows the 90 by itself but still starts at x 0, and the 20 wide
    // one moves down a row.
    EXPECT_DOUBLE_EQ(wide[0].x, 0);
    EXPECT_DOUBLE_EQ(wide[1].y, kChipHeight + 4);
}

}  // namespace
}  // namespace talvo::testing
