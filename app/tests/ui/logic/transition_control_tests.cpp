// The composition views' texts, slider values and ranges, the type menu and the slider's drag.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/widget/editor/inspector/transition_control_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using T = ClipTransitionType;

// Checks how a transition's settings become what the inspector shows: texts, slider positions,
// menu rows and ranges. The view functions turn plain settings into a finished view, so tables of
// inputs and expected results cover them without any widget. Values from a running drag go in
// beside the stored settings and win over them in the rows and sliders. SliderDrag keeps state
// between calls, so its test depends on the order of press, move, release and cancel.
TEST(TransitionControlView, TextsAndSliders) {
    struct Case {
        T type;
        double length, softness;
        // Length first, then softness; an empty one falls back to the stored setting. So {{},
        // 0.335} keeps the length 1.25 and replaces the softness 1.4, giving 34%.
        TransitionDrags drags;
        const char *header, *typeLabel, *lengthText;
        double lengthValue;
        const char* softnessText;
        double softnessValue;
    } cases[] = {
        {T::dissolve, 1.0, 0.2, {}, "transition_label  1.0s", "tr_dissolve", "tr_length 1.00s", 1.0, "tr_softness 20%", 0.2},
        // While the length is dragged the header keeps the given length; the row and slider follow the drag.
        {T::wipeLeft, 1.0, 0.2, {2.5, {}}, "transition_label  1.0s", "tr_wipe ←", "tr_length 2.50s", 2.5,
         "tr_softness 20%", 0.2},
        // A length past the slider's end: the slider stops at 3.0, the row tells the truth.
        {T::clock, 5.0, 0.124, {}, "transition_label  5.0s", "tr_clock", "tr_length 5.00s", 3.0, "tr_softness 12%", 0.124},
        {T::clock, 0.05, 0.125, {}, "transition_label  0.1s", "tr_clock", "tr_length 0.05s", 0.1, "tr_softness 13%", 0.125},
        {T::barsH, 1.25, 1.4, {{}, 0.335}, "transition_label  1.3s", "tr_bars ☰", "tr_length 1.25s", 1.25,
         "tr_softness 34%", 0.335},
        {T::iris, 2, -0.2, {}, "transition_label  2.0s", "tr_iris ○", "tr_length 2.00s", 2.0, "tr_softness -20%", 0.0},
    };
    for (const auto& c : cases) {
        const auto v = transitionControlView(c.type, c.length, c.softness, c.drags);
        EXPECT_EQ(v.header, c.header);
        EXPECT_EQ(v.typeLabel, c.typeLabel);
        EXPECT_EQ(v.lengthText, c.lengthText);
        EXPECT_DOUBLE_EQ(v.lengthValue, c.lengthValue) << c.lengthText;
        EXPECT_EQ(v.softnessText, c.softnessText);
        // The slider is clamped but the text is not: a softness of -0.2 reads -20% while the
        // slider rests at 0.0.
        EXPECT_DOUBLE_EQ(v.softnessValue, c.softnessValue) << c.softnessText;
    }
}

TEST(TransitionControlView, TypeMenuListsAllTypesInOrderWithTheCurrentMarked) {
    const auto rows = typeMenuRows(T::wipeLeft);
    ASSERT_EQ(rows.size(), 21u);
    // A row's index equals the numeric value of its type, so the checks below can find wipeLeft at
    // 3 and clock at 18.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].type, static_cast<T>(i));
    EXPECT_EQ(rows[3].label, "tr_wipe ←");
    EXPECT_TRUE(rows[3].current);
    EXPECT_EQ(rows[18].label, "tr_clock");  // a family of one type has no direction
    EXPECT_EQ(rows[2].label, "tr_slide tr_from_right");
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.current; }), 1);
}

TEST(CompositionPropsView, FamiliesDirectionsAndRanges) {
    struct Case {
        T type;
        bool hasDirection;
        // Upper end of the length range in seconds. 1.5 gives 0.1 to 1.5, but 0.1 would leave no
        // room above the minimum and NaN cannot be compared, so both become kMinCeiling.
        double ceiling;
        const char* title;
        std::vector<std::string> directions;
        // Index into directions, empty when the family offers none; for wipeDiagBL it is 6, the ↗
        // entry.
        std::optional<std::size_t> current;
        bool note;
        SliderRange range;
    } cases[] = {
        {T::dissolve, false, 2.0, "transition_label: tr_dissolve", {}, std::nullopt, true, {0.1, 2.0}},
        {T::wipeDiagBL, true, 1.5, "transition_label: tr_wipe", {"→", "←", "↓", "↑", "↘", "↙", "↗", "↖"}, 6, false,
         {0.1, 1.5}},
        {T::clock, true, 3, "transition_label: tr_clock", {}, std::nullopt, false, {0.1, 3}},
        {T::slideUp, true, 1, "transition_label: tr_slide",
         {"tr_from_right", "tr_from_left", "tr_from_bottom", "tr_from_top"}, 2, false, {0.1, 1}},
        // A ceiling the holder could not work out: never an empty range.
        {T::iris, true, 0.1, "transition_label: tr_iris", {"○", "▢", "◇"}, 0, false, {0.1, kMinCeiling}},
        {T::barnV, true, NAN, "transition_label: tr_barndoor", {"↕", "↔"}, 1, false, {0.1, kMinCeiling}},
    };
    for (const auto& c : cases) {
        TimelineComposition comp;
        comp.id = "c";
        comp.type = c.type;
        comp.duration = 1;
        comp.inverted = true;
        const auto v = compositionPropsView(comp, c.ceiling, c.hasDirection, {});
        EXPECT_EQ(v.title, c.title);
        std::vector<std::string> labels;
        for (const auto& d : v.directions) labels.push_back(d.label);
        EXPECT_EQ(labels, c.directions) << c.title;
        EXPECT_EQ(v.currentDirection, c.current) << c.title;
        // Reverse follows the argument and not the direction list: clock has no directions to
        // choose from, yet can be reversed.
        EXPECT_EQ(v.reverseEnabled, c.hasDirection);
        EXPECT_TRUE(v.reverseOn);
        EXPECT_EQ(v.dissolveNote, c.note);
        EXPECT_DOUBLE_EQ(v.lengthRange.min, c.range.min);
        EXPECT_DOUBLE_EQ(v.lengthRange.max, c.range.max) << c.title;
        EXPECT_LE(v.lengthValue, v.lengthRange.max);
    }
}

TEST(SliderDrag, KeepsItsValueUntilReleaseAndSendsItOnce) {
    SliderDrag drag;
    const SliderRange r{0.1, 3.0};
    EXPECT_FALSE(drag.release());  // nothing ran
    drag.move(50, 100, r);         // a move without a press is no drag
    EXPECT_FALSE(drag.value());
    drag.press(0, 100, r);
    EXPECT_DOUBLE_EQ(*drag.value(), 0.1);
    drag.move(200, 100, r);
    EXPECT_DOUBLE_EQ(*drag.value(), 3.0);
    drag.move(-5, 100, r);
    EXPECT_DOUBLE_EQ(*drag.value(), 0.1);
    // Halfway along the track gives 0.1 + 0.5 * 2.9 = 1.55. The release hands over this last value
    // and ends the drag, so a second release has nothing to send.
    drag.move(50, 100, r);
    EXPECT_DOUBLE_EQ(*drag.release(), 1.55);
    EXPECT_FALSE(drag.release());
    drag.press(10, 100, r);
    drag.cancel();
    EXPECT_FALSE(drag.release());
}

// 0.125 and 1.25 are exact in binary, so they are true ties: printf-style rounding to even would
// give 12% and 1.2s.
TEST(NumberTexts, HalvesGoAwayFromZero) {
    EXPECT_EQ(percentText(0.124), "12%");
    EXPECT_EQ(percentText(0.125), "13%");
    EXPECT_EQ(percentText(-0.125), "-13%");
    EXPECT_EQ(percentText(0.0), "0%");
    EXPECT_EQ(secondsText(1.25, 1), "1.3s");
    EXPECT_EQ(secondsText(0.05, 1), "0.1s");
    EXPECT_EQ(secondsText(5, 2), "5.00s");
}

}  // namespace
}  // namespace talvo::testing
