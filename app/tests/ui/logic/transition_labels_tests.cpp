// Transition names: every type belongs to exactly the family that lists it, and the labels read as shown.
#include <gtest/gtest.h>

#include "ui/widget/editor/inspector/transition_labels.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using bloc::editor::timeline::family;
using T = ClipTransitionType;

TEST(TransitionLabels, FamiliesListEachTypeOnceUnderItsOwnFamily) {
    std::size_t listed = 0;
    for (TransitionFamily f : transitionFamilies())
        for (ClipTransitionType t : transitionTypesOf(f)) {
            EXPECT_EQ(family(t), f) << static_cast<int>(t);
            ++listed;
        }
    EXPECT_EQ(listed, bloc::editor::timeline::kClipTransitionTypeCount);
    EXPECT_EQ(transitionTypesOf(TransitionFamily::wipe).front(), T::wipe);
}

TEST(TransitionLabels, TypeLabels) {
    // Tests read texts as their keys.
    const std::pair<T, const char*> cases[] = {
        {T::dissolve, "tr_dissolve"},           {T::wipeUp, "tr_wipe ↑"},  {T::wipeLeft, "tr_wipe ←"},
        {T::slideDown, "tr_slide tr_from_top"}, {T::clock, "tr_clock"},    {T::barsV, "tr_bars |||"},
        {T::barnH, "tr_barndoor ↕"},            {T::irisDiamond, "tr_iris ◇"},
    };
    for (const auto& [type, text] : cases) EXPECT_EQ(transitionTypeLabel(type), text);
    EXPECT_EQ(transitionDirectionLabel(T::dissolve), "—");
}

}  // namespace
}  // namespace talvo::testing
