// The transitions panel on the real timeline holder in local mode: the target clip, the cards'
// selected and enabled rules, the hint, a card's tap, the layout and the hover animation.
#include <gtest/gtest.h>

#include "inspector_fixture.hpp"
#include "ui/widget/editor/inspector/transitions_panel_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using T = bt::ClipTransitionType;
using F = bt::TransitionFamily;

// Runs the panel's rules against a timeline holder that starts from the same clips and
// compositions in each fixture test. A test selects something, derives the target from the
// holder's state, and reads the cards and hint from that target. A tap goes back through the
// holder, so its effect shows in a newly derived target. The layout and animation tests at the end
// are pure arithmetic and need no fixture.
class TransitionsModel : public ::testing::Test {
protected:
    // Declared before the holder, which is built on it and must be destroyed first.
    pyrane::core::VirtualEventLoop loop;
    InspectorHolder h{loop};
    // "over" spans 3 to 7 and "under" 0 to 5, so they share 3 to 5. c_end comes first in the list
    // though it starts later, which lets a test tell list order from time order.
    void SetUp() override {
        // "over" overlaps "under" on the track below; "both" carries a composition at each end.
        h.lay({inspectorClip("over", "v2", 3, 4), inspectorClip("under", "v1", 0, 5), inspectorClip("lone", "v2", 20, 2),
               inspectorClip("both", "v2", 30, 4), inspectorClip("b1", "v1", 29, 2), inspectorClip("b2", "v1", 33, 3)},
              {compositionOf("c_end", "v2", 33, 1, T::iris), compositionOf("c_start", "v2", 30, 1, T::wipeDiagBR)});
    }
    // Derived again on each call; a target kept from before a selection or tap would describe the
    // old state.
    TransitionsTarget target() { return transitionsTarget(*h.timeline, h.s()); }
    std::vector<bool> enabled() {
        std::vector<bool> out;
        for (const auto& c : familyCards(target())) out.push_back(c.enabled);
        return out;
    }
    std::optional<F> selectedFamily() {
        for (const auto& c : familyCards(target()))
            if (c.selected) return c.family;
        return std::nullopt;
    }
};

TEST_F(TransitionsModel, NoTargetDisablesEveryCardAndTapsDoNothing) {
    EXPECT_FALSE(target().clip);
    EXPECT_EQ(enabled(), std::vector<bool>(7, false));
    EXPECT_EQ(transitionsHintKey(target()), "transitions_hint");
    EXPECT_FALSE(applyFamilyCard(*h.timeline, target(), F::wipe, 25));
    const auto cards = familyCards(target());
    ASSERT_EQ(cards.size(), 7u);
    // A card carries the bare family name, without the direction mark that a type label such as
    // "tr_bars ☰" has.
    EXPECT_EQ(cards[4].label, "tr_bars");
}

TEST_F(TransitionsModel, AnOverlappingClipWithoutACompositionTakesAFamily) {
    h.timeline->select(std::string("over"));
    EXPECT_TRUE(target().hasWindow);
    EXPECT_EQ(enabled(), std::vector<bool>(7, true));
    EXPECT_EQ(transitionsHintKey(target()), "transitions_hint_add");
    EXPECT_FALSE(selectedFamily());
    EXPECT_EQ(applyFamilyCard(*h.timeline, target(), F::bars, 0), true);  // a rate of 0 counts as 25
    ASSERT_TRUE(target().composition);
    EXPECT_EQ(target().composition->type, T::barsH);
    EXPECT_EQ(selectedFamily(), F::bars);
}

TEST_F(TransitionsModel, TheSelectedCompositionsCarrierIsTheTargetAndTheFirstCompositionShows) {
    // Selecting either composition of "both" clears the clip selection; the list's first is shown.
    for (const char* id : {"c_end", "c_start"}) {
        h.timeline->selectComposition(id);
        // An unset id and an empty one both count as no selected clip.
        EXPECT_FALSE(h.s().selectedId && !h.s().selectedId->empty()) << id;
        ASSERT_TRUE(target().clip) << id;
        EXPECT_EQ(target().clip->id, "both");
        EXPECT_EQ(target().composition->id, "c_end");
        EXPECT_EQ(selectedFamily(), F::iris);
    }
}

TEST_F(TransitionsModel, TapsOnACompositionKeepOrChangeItsType) {
    h.lay({inspectorClip("both", "v2", 30, 4), inspectorClip("b1", "v1", 29, 2)},
          {compositionOf("c_start", "v2", 30, 1, T::wipeDiagBR)});
    h.timeline->select(std::string("both"));
    const auto before = h.s().compositions;
    // A tap on the family already in use still answers true, but must not reset the diagonal wipe
    // to the family's first type.
    EXPECT_EQ(applyFamilyCard(*h.timeline, target(), F::wipe, 25), true);
    EXPECT_EQ(target().composition->type, T::wipeDiagBR);  // already a wipe: unchanged
    EXPECT_EQ(applyFamilyCard(*h.timeline, target(), F::clock, 25), true);
    EXPECT_EQ(target().composition->type, T::clock);
    EXPECT_NE(h.s().compositions, before);
}

TEST_F(TransitionsModel, TouchingClipsCanBeMixedAndALoneClipCannot) {
    // m1 ends at 42, exactly where m2 starts: they touch without overlapping, so the cards are
    // enabled through canMix and not hasWindow.
    h.lay({inspectorClip("m1", "v1", 40, 2), inspectorClip("m2", "v1", 42, 2), inspectorClip("lone", "v2", 20, 2)});
    h.timeline->select(std::string("lone"));
    EXPECT_EQ(enabled(), std::vector<bool>(7, false));
    h.timeline->select(std::string("m1"));
    EXPECT_FALSE(target().hasWindow);
    EXPECT_TRUE(target().canMix);
    EXPECT_EQ(enabled(), std::vector<bool>(7, true));
    EXPECT_EQ(transitionsHintKey(target()), "transitions_hint");
    EXPECT_EQ(applyFamilyCard(*h.timeline, target(), F::slide, 25), true);
    // One entry also shows that the compositions from SetUp went away with the new layout; the
    // size is asserted before front() is used.
    ASSERT_EQ(h.s().compositions->size(), 1u);
    EXPECT_EQ(h.s().compositions->front()->type, T::slide);
}

TEST_F(TransitionsModel, ALockedTrackRefuses) {
    h.timeline->select(std::string("over"));
    h.timeline->toggleLock("v2");
    // The tap on bars in the unlocked case answers true for this same clip, so the lock on v2 is
    // what turns it down.
    EXPECT_EQ(applyFamilyCard(*h.timeline, target(), F::dissolve, 25), false);
}

TEST_F(TransitionsModel, RedrawKey) {
    auto key = transitionsKey(h.s());
    h.timeline->setZoom(50);
    // Zoom does not affect the panel, so it must leave the key alone and cause no redraw.
    EXPECT_EQ(transitionsKey(h.s()), key);
    h.timeline->selectComposition("c_end");
    EXPECT_NE(transitionsKey(h.s()), key);
}

TEST(FamilyCardsLayout, WrapsEightApart) {
    // Three cards of 104 and two gaps of 8 take 328 of the 338. The 10 left over cannot hold a
    // fourth card and are not shared out, so the second still starts at 104 + 8 = 112 and the
    // seventh stands alone in row three.
    const auto boxes = familyCardBoxes(10 + 3 * 104 + 2 * 8);
    ASSERT_EQ(boxes.size(), 7u);
    EXPECT_DOUBLE_EQ(boxes[1].x, 112);
    EXPECT_DOUBLE_EQ(boxes[3].x, 0);
    EXPECT_DOUBLE_EQ(boxes[3].y, kFamilyCardHeight + 8);
    EXPECT_DOUBLE_EQ(boxes[6].y, 2 * (kFamilyCardHeight + 8));
}

TEST(FamilyThumbAnimation, PingPongsFromRest) {
    using ms = std::chrono::milliseconds;
    // One sweep between 0 and 1 takes 1100 ms. From 0.55 the remaining 0.45 takes 495 ms; at 550
    // the value has come back by 55 / 1100 = 0.05 to 0.95, and it reaches 0 at 495 + 1100 = 1595.
    const std::pair<int, double> cases[] = {
        {0, 0.55}, {495, 1.0}, {550, 0.95}, {1595, 0.0}, {2145, 0.5}, {2695, 1.0}, {3795, 0.0},
    };
    for (const auto& [t, v] : cases) EXPECT_NEAR(hoverThumbValue(ms(t)), v, 1e-9) << t;
}

}  // namespace
}  // namespace talvo::testing
