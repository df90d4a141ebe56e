// The dynamics dialog's writes through a real local timeline: a threshold move switches an idle
// compressor on at 4:1, keeps a set ratio, reset leaves the threshold, a drag is one undo step.
#include <gtest/gtest.h>

#include "effect_fixture.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/dialogs/canvas/dynamics_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

class DynamicsWrites : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        placeClips(timeline(), {testClip("c", 0, 4)});
    }
    DynamicsValues values() {
        auto r = dynamicsRecord(timeline().current(), "c");
        EXPECT_TRUE(r);
        return r.value_or(DynamicsRecord{}).values;
    }
};

TEST_F(DynamicsWrites, ThresholdDragSwitchesTheCompressorOnAndIsOneStep) {
    DynamicsWriter writer(timeline(), "c");
    const auto steps = timeline().undoDepth();
    writer.beginGesture();
    for (double db : {-5.0, -12.0, -20.0}) writer.threshold(db, true);
    writer.endGesture();
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    EXPECT_EQ(values().threshold, -20);
    EXPECT_EQ(values().ratio, 4);

    writer.ratio(6);
    writer.threshold(-30);
    EXPECT_EQ(values().ratio, 6);
    writer.reverb(35);
    writer.reset();
    EXPECT_EQ(values().threshold, -30);
    EXPECT_EQ(values().ratio, 1);
    EXPECT_EQ(values().reverb, 0);
    timeline().undo();
    EXPECT_EQ(values().reverb, 35);
}

TEST_F(DynamicsWrites, TextsAndVanishedClip) {
    EXPECT_EQ(dynThresholdText(-19.6), "-20 dB");
    EXPECT_EQ(dynRatioText(4), "4.0:1");
    EXPECT_EQ(dynReverbText(35.4), "35%");
    EXPECT_FALSE(dynamicsRecord(timeline().current(), "gone"));
    // Writes to a gone clip change nothing.
    DynamicsWriter(timeline(), "gone").threshold(-10);
    EXPECT_EQ(values().threshold, 0);
}

}  // namespace
}  // namespace talvo::testing
