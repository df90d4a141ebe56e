/*
 * Checks the plain calculations behind the editor dialogs: fitting a requested size into the
 * window, writing seconds as a timecode, and snapping a slider value. Each takes numbers and
 * returns a result without shared state, so the cases can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/widget/editor/dialogs/editor_dialog_model.hpp"

namespace editor = talvo::ui::editor;

// The window allows its width less 128, but at least 120: 400 gives 272, and 200 gives 120 rather
// than 72. That floor does not widen a smaller request, so 100 stays 100. No width exceeds 4000.
TEST(DialogWidthTest, TheWindowLimitsTheRequestedSize) {
    struct Case {
        double requested, window, expected;
    };
    for (auto c : {Case{560, 400, 272}, Case{560, 200, 120}, Case{560, 5000, 560}, Case{560, 688, 560},
                   Case{9000, 9000, 4000}, Case{100, 200, 100}}) {
        EXPECT_EQ(editor::DialogWidth{c.requested}.widthIn(c.window), c.expected) << c.requested << " in " << c.window;
    }
    editor::DialogWidth tall{560, 440};
    // Height leaves a larger margin of 208, so 600 allows 392.
    EXPECT_EQ(tall.heightIn(600), 392);
    EXPECT_EQ(tall.heightIn(100), 120);
    EXPECT_EQ(tall.heightIn(2000), 440);
    // Without a requested height there is no limit to report.
    EXPECT_EQ(editor::DialogWidth{560}.heightIn(600), std::nullopt);
}

// Rounding comes before the split, so 59.5 carries into the minutes. Minutes run past 59 without
// hours.
TEST(FormatTimecodeTest, WholeSecondsRoundedHalfAwayAsMinutesAndSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (auto c : {Case{0, "00:00"}, Case{59.4, "00:59"}, Case{59.5, "01:00"}, Case{754, "12:34"},
                   Case{6000, "100:00"}, Case{0.5, "00:01"}, Case{3599.49, "59:59"}}) {
        EXPECT_EQ(editor::formatTimecode(c.seconds), c.text) << c.seconds;
    }
    // Callers pass non-negative times; whatever else comes in reads as the start.
    EXPECT_EQ(editor::formatTimecode(-3), "00:00");
    EXPECT_EQ(editor::formatTimecode(std::nan("")), "00:00");
}

// A step is the range over the divisions: with four over 0..1, 0.3 is 1.2 steps and snaps to 0.25.
// NaN gives the minimum.
TEST(SliderValueTest, DivisionsSnapToEqualStepsAndTheRangeHolds) {
    // Nine divisions over 1..10 are the whole numbers.
    for (double v = 1; v <= 10; v += 0.05) {
        double snapped = editor::sliderValue(v, 1, 10, 9);
        EXPECT_EQ(snapped, std::round(v)) << v;
    }
    EXPECT_DOUBLE_EQ(editor::sliderValue(0.3, 0, 1, 4), 0.25);
    EXPECT_DOUBLE_EQ(editor::sliderValue(0.37, 0, 1, std::nullopt), 0.37);
    EXPECT_EQ(editor::sliderValue(-5, 1, 10, 9), 1);
    EXPECT_EQ(editor::sliderValue(50, 1, 10, std::nullopt), 10);
    EXPECT_EQ(editor::sliderValue(std::nan(""), 1, 10, 9), 1);
}
