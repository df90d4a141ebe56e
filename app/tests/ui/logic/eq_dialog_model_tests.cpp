// The EQ dialog's rules: axes, handle hits and drags, wheel notches on Q, the row texts, and the
// writes through a real local timeline (one undo step per clip gesture, track automation).
#include <gtest/gtest.h>

#include <cmath>

#include "effect_fixture.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using be::EqBand;

constexpr double W = 360, H = 150;

TEST(EqAxes, DragTargetsAndHandleHitsFollowTheAxes) {
    detail::EqCurveEditorState state;
    EqValues v;
    // The low handle sits at 120 Hz and 0 dB; dragged to the far right and to the top.
    const auto low = eqHandle(v, EqBand::low, W, H);
    EXPECT_NEAR(low.y, H / 2, 1e-9);
    ASSERT_TRUE(state.begin(v, low.x, low.y, W, H));
    auto move = state.moveTo(W + 40, -10, W, H);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->band, EqBand::low);
    EXPECT_DOUBLE_EQ(move->frequency, 500);
    EXPECT_DOUBLE_EQ(move->gain, 24);
    EXPECT_DOUBLE_EQ(state.moveTo(0, H / 2, W, H)->gain, 0);
    EXPECT_DOUBLE_EQ(state.moveTo(-5, H + 5, W, H)->frequency, 20);
    EXPECT_TRUE(state.end());
    EXPECT_FALSE(state.end());

    // Mid and high frequencies stop at their bands' ends.
    ASSERT_TRUE(state.begin(v, eqHandle(v, EqBand::high, W, H).x, H / 2, W, H));
    EXPECT_DOUBLE_EQ(state.moveTo(0, 0, W, H)->frequency, 1000);
    EXPECT_DOUBLE_EQ(state.moveTo(W, 0, W, H)->frequency, 16000);
    state.end();

    // Off every handle: nothing is held, and a move writes nothing.
    EXPECT_FALSE(state.begin(v, 5, 5, W, H));
    EXPECT_FALSE(state.moveTo(100, 100, W, H));
    EXPECT_FALSE(state.end());

    // Handles 10 px apart, the pointer nearer mid: low still wins, being first.
    EqValues close;
    close.lowFreq = 400;
    close.midFreq = eqXToFreq(eqFreqToX(400, W) + 10, W);
    const auto mid = eqHandle(close, EqBand::mid, W, H);
    EXPECT_EQ(eqHit(close, mid.x - 1, mid.y, W, H), EqBand::low);
    EXPECT_EQ(eqHit(close, mid.x + 13, mid.y, W, H), EqBand::mid);
    EXPECT_EQ(eqHit(close, mid.x + 14.5, mid.y, W, H), std::nullopt);
    // A stored 30 dB is drawn at the top edge.
    EXPECT_DOUBLE_EQ(eqDbToY(30, H), 0);
    EXPECT_DOUBLE_EQ(eqYToDb(H * 2, H), -24);
}

TEST(EqWheelNotches, StepQByNotchesWithinItsRange) {
    EXPECT_NEAR(eqQAfterNotches(1.0, 1), 0.8929, 1e-4);
    EXPECT_NEAR(eqQAfterNotches(1.0, -1), 1.12, 1e-12);
    EXPECT_DOUBLE_EQ(eqQAfterNotches(0.31, 5), 0.3);
    EXPECT_DOUBLE_EQ(eqQAfterNotches(9.5, -3), 10);
    EXPECT_DOUBLE_EQ(eqQAfterNotches(2, 0), 2);

    EqWheel wheel;
    EXPECT_EQ(wheel.discrete(true), 1);
    EXPECT_EQ(wheel.discrete(false), -1);
    // A horizontal swipe (no vertical delta) is no notch.
    EXPECT_EQ(wheel.smooth(0), 0);
    // Touchpad deltas add up to notches; the remainder waits for the next event.
    EXPECT_EQ(wheel.smooth(0.4), 0);
    EXPECT_EQ(wheel.smooth(0.7), 1);
    EXPECT_EQ(wheel.smooth(-0.2), 0);
    EXPECT_EQ(wheel.smooth(-0.95), -1);
    EXPECT_EQ(wheel.smooth(NAN), 0);
    // A fling stays inside 0.3..10.
    EXPECT_DOUBLE_EQ(eqQAfterNotches(1, wheel.smooth(1e9)), 0.3);
}

TEST(EqTexts, ShowTheStoredValue) {
    EXPECT_EQ(eqGainText(30), "30 dB");
    EXPECT_EQ(eqGainText(-2.6), "-3 dB");
    EXPECT_EQ(eqFreqText(999.6), "1000 Hz");
    EXPECT_EQ(eqQText(1), "1.0");
    EXPECT_EQ(eqQText(0.8929), "0.9");
}

TEST(EqResponse, AllGainsZeroIsFlat) {
    EqValues v;
    for (double f : {20.0, 120.0, 1000.0, 19000.0}) EXPECT_EQ(eqResponseDb(v, f), 0) << f;
    v.mid = 6;
    EXPECT_NEAR(eqResponseDb(v, 1000), 6, 1e-6);
}

class EqWrites : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        auto c = testClip("c", 0, 4);
        c.trackId = "a1";
        placeClips(timeline(), {c});
    }
    EqRecord record(bool clip, const std::string& id) {
        auto r = eqRecord(timeline().current(), clip, id);
        EXPECT_TRUE(r);
        return r.value_or(EqRecord{});
    }
};

TEST_F(EqWrites, ClipGestureAndResetAreOneUndoStepEach) {
    EqWriter writer(timeline(), true, "c");
    const auto steps = timeline().undoDepth();
    writer.beginGesture();
    for (double db : {2.0, 5.0, 9.0}) {
        writer.setGain(EqBand::mid, db, true);
        writer.setFreq(EqBand::mid, 2000 + db, true);
    }
    writer.endGesture();
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    EXPECT_EQ(record(true, "c").values.mid, 9);
    EXPECT_EQ(record(true, "c").values.midFreq, 2009);
    EXPECT_EQ(record(true, "c").values.low, 0);

    writer.reset();
    EXPECT_EQ(timeline().undoDepth(), steps + 2);
    EXPECT_EQ(record(true, "c").values, EqValues{});
    timeline().undo();
    EXPECT_EQ(record(true, "c").values.mid, 9);
    EXPECT_EQ(record(true, "c").values.midFreq, 2009);
}

TEST_F(EqWrites, TrackAutomationAddsAtThePlayheadAndClearsOneBand) {
    EqWriter writer(timeline(), false, "a1");
    writer.setGain(EqBand::mid, -3);
    writer.addPoint(EqBand::mid, 250, record(false, "a1").values.mid);
    writer.addPoint(EqBand::low, -8, 4);
    EXPECT_EQ(record(false, "a1").envelopePoints, (std::array<std::size_t, 3>{1, 1, 0}));
    const auto& mid = timeline().current().trackById("a1")->eqEnvFor("mid");
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_EQ(mid[0], (be::timeline::Point{250, -3}));
    EXPECT_EQ(timeline().current().trackById("a1")->eqEnvFor("low")[0][0], 0);
    writer.clearPoints(EqBand::mid);
    EXPECT_EQ(record(false, "a1").envelopePoints, (std::array<std::size_t, 3>{1, 0, 0}));
    // A clip has no automation rows: its writer adds nothing.
    EqWriter(timeline(), true, "c").addPoint(EqBand::mid, 10, 3);
    EXPECT_TRUE(timeline().clip("c")->eqEnvFor("mid").empty());
}

TEST_F(EqWrites, VanishedRecordsAreNone) {
    EXPECT_FALSE(eqRecord(timeline().current(), true, "gone"));
    EXPECT_FALSE(eqRecord(timeline().current(), false, "gone"));
    EXPECT_FALSE(eqRecord(timeline().current(), true, "a1"));
    timeline().select(std::string("c"));
    timeline().removeSelected();
    EXPECT_FALSE(eqRecord(timeline().current(), true, "c"));
}

}  // namespace
}  // namespace talvo::testing
