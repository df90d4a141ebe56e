// The speed-ramp dialog's rules: the log speed axis, hits, double taps, right clicks and drags on
// the points, and its three writes through a real local timeline.
#include <gtest/gtest.h>

#include <cmath>

#include "effect_fixture.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

constexpr double kRampW = 380, kRampH = 140;
const RampPoints kDefault{{0, 1}, {0.5, 0.5}, {1, 1}};

TEST(RampAxis, LogSpeedBetweenATenthAndFour) {
    EXPECT_NEAR(1 - rampSpeedToY(1, kRampH) / kRampH, 0.624, 0.001);
    EXPECT_DOUBLE_EQ(rampSpeedToY(4, kRampH), 0);
    EXPECT_DOUBLE_EQ(rampSpeedToY(8, kRampH), 0);  // above the axis: drawn at the top edge
    EXPECT_DOUBLE_EQ(rampSpeedToY(0.01, kRampH), kRampH);
    EXPECT_NEAR(rampYToSpeed(-20, kRampH), 4, 1e-12);
    EXPECT_NEAR(rampYToSpeed(kRampH + 20, kRampH), 0.1, 1e-12);
    EXPECT_NEAR(rampYToSpeed(rampSpeedToY(2, kRampH), kRampH), 2, 1e-12);
}

TEST(RampGestures, TapsClicksAndDragsGiveTheEditedList) {
    detail::RampCurveEditorState s;
    // A double tap at the far left lands just inside, never on an end.
    const auto added = s.doubleTap(kDefault, 0, rampSpeedToY(2, kRampH), kRampW, kRampH);
    ASSERT_EQ(added.size(), 4u);
    EXPECT_DOUBLE_EQ(added[1][0], 0.01);
    EXPECT_NEAR(added[1][1], 2, 1e-9);
    EXPECT_DOUBLE_EQ(s.doubleTap(kDefault, kRampW, 0, kRampW, kRampH)[2][0], 0.99);

    // A right click removes an interior point and leaves the ends.
    EXPECT_FALSE(s.secondaryPress(kDefault, kRampW, rampSpeedToY(1, kRampH), kRampW, kRampH));
    EXPECT_FALSE(s.secondaryPress(kDefault, 0, rampSpeedToY(1, kRampH), kRampW, kRampH));
    EXPECT_FALSE(s.secondaryPress(kDefault, 100, 5, kRampW, kRampH));
    EXPECT_EQ(s.secondaryPress(kDefault, kRampW / 2 + 5, rampSpeedToY(0.5, kRampH) - 5, kRampW, kRampH), (RampPoints{{0, 1}, {1, 1}}));

    // The point at 0 dragged to the top: speed 4, position kept.
    s.dragStart(kDefault, 3, rampSpeedToY(1, kRampH), kRampW, kRampH);
    EXPECT_EQ(s.dragged(), 0u);
    const auto top = *s.dragMove(kDefault, 200, -30, kRampW, kRampH);
    EXPECT_EQ(top[0][0], 0);
    EXPECT_NEAR(top[0][1], 4, 1e-12);
    EXPECT_EQ(top[1], kDefault[1]);
    s.dragEnd();
    EXPECT_FALSE(s.dragMove(kDefault, 200, 0, kRampW, kRampH));

    // An interior point dragged past its neighbour keeps its index: the sort swaps them.
    const RampPoints four{{0, 1}, {0.3, 1}, {0.6, 2}, {1, 1}};
    s.dragStart(four, 0.3 * kRampW, rampSpeedToY(1, kRampH), kRampW, kRampH);
    const auto swapped = *s.dragMove(four, 0.8 * kRampW, rampSpeedToY(1, kRampH), kRampW, kRampH);
    EXPECT_NEAR(swapped[1][0], 0.6, 1e-12);
    EXPECT_NEAR(swapped[2][0], 0.8, 1e-12);
    EXPECT_NEAR(s.dragMove(swapped, 0.1 * kRampW, rampSpeedToY(1, kRampH), kRampW, kRampH)->at(1)[0], 0.1, 1e-12);
    s.dragEnd();

    // A stored 8× sits at the top edge; dragging it writes at most 4.
    const RampPoints fast{{0, 1}, {0.5, 8}, {1, 1}};
    s.dragStart(fast, kRampW / 2, 0, kRampW, kRampH);
    ASSERT_EQ(s.dragged(), 1u);
    EXPECT_DOUBLE_EQ(s.dragMove(fast, kRampW / 2, 1, kRampW, kRampH)->at(1)[1], rampYToSpeed(1, kRampH));
    EXPECT_LE(s.dragMove(fast, kRampW / 2, -50, kRampW, kRampH)->at(1)[1], 4);
}

class RampWrites : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        placeClips(timeline(), {testClip("c", 0, 4)});
    }
};

TEST_F(RampWrites, OpensOnTheClipsRampOrTheDefaultAndNothingForUnknownIds) {
    EXPECT_FALSE(detail::SpeedRampDialogState::open(timeline().current(), "gone"));
    auto s = detail::SpeedRampDialogState::open(timeline().current(), "c");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->points, kDefault);
    EXPECT_FALSE(s->hadRamp);
    EXPECT_EQ(s->segments, 8);

    // All at 1×: the live ramp leaves no ramp.
    s->points = {{0, 1}, {0.4, 1}, {1, 1}};
    s->applyLive(timeline());
    EXPECT_TRUE(timeline().clip("c")->speedRamp.empty());
    s->points = kDefault;
    s->preservePitch = true;
    s->applyLive(timeline());
    EXPECT_EQ(timeline().clip("c")->speedRamp, (be::timeline::Points{{0, 1}, {0.5, 0.5}, {1, 1}}));
    EXPECT_TRUE(timeline().clip("c")->preservePitch);
    auto again = detail::SpeedRampDialogState::open(timeline().current(), "c");
    EXPECT_TRUE(again->hadRamp);
    again->remove(timeline());
    EXPECT_TRUE(timeline().clip("c")->speedRamp.empty());
}

TEST_F(RampWrites, BakingTheDefaultIntoTwoPassesOneOneAndAHalf) {
    auto s = *detail::SpeedRampDialogState::open(timeline().current(), "c");
    s.segments = 2.4;
    s.bake(timeline());
    // Two pieces at the speeds at their middles (positions 0.25 and 0.75: 0.75 each) of 2 s of
    // source each: 4 / 0.75 s in all.
    std::vector<double> speeds;
    double length = 0;
    for (const auto& c : *timeline().current().clips) {
        speeds.push_back(c->speed);
        length += c->duration;
    }
    EXPECT_EQ(speeds.size(), 2u);
    for (double v : speeds) EXPECT_NEAR(v, 0.75, 1e-9);
    EXPECT_NEAR(length, 4 / 0.75, 1e-9);
}

}  // namespace
}  // namespace talvo::testing
