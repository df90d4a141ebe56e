// Every mixer and track EQ control as the views drive it, with and without the engine: after a
// clip move, each edit is one undo step of its own that leaves the move alone, and redo brings
// both back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "tests/support/recording_engine.hpp"
#include "ui/widget/editor/audio/audio_mixer_model.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace {

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::ui::editor::EqWriter;
using talvo::ui::editor::MixGesture;
using talvo::ui::editor::timeline::GestureScope;

// One cubit with a single clip on V1, set up with the recording engine when the parameter is true
// and from plain default tracks when it is false. Both setups end with the same clip committed and
// the loop idle, so the test body needs no branch but the skip of engine-only controls.
struct MixerHistory : ::testing::TestWithParam<bool> {
    // Declared before the cubit, which is built with it: members are destroyed in reverse order,
    // so the loop outlives the cubit.
    pyrane::core::VirtualEventLoop loop;
    std::shared_ptr<talvo::testing::RecordingEngine> engine = std::make_shared<talvo::testing::RecordingEngine>();
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    std::string clipId;

    const TimelineState& s() const { return cubit->current(); }
    // Turns a label into the track's id, or an empty string if no track has it; the test asserts
    // that A1 was found before using the id.
    std::string track(std::string_view label) const {
        for (const auto& t : *s().tracks)
            if (t->label == label) return t->id;
        return {};
    }
    void SetUp() override {
        if (GetParam()) {
            // The same recording engine fills both arguments. Here the work must be done at once,
            // without running the loop, and the media file is admitted before a clip refers to it.
            auto begun = cubit->begin(engine, engine);
            ASSERT_TRUE(begun.done() && begun.result());
            auto admitted = cubit->admitting({{"/media/a/take.mov", "take"}});
            ASSERT_TRUE(admitted.done());
        } else {
            auto done = cubit->restore(defaultTracks(), emptyList<TimelineClip>(), emptyList<Guide>(),
                                       emptyList<TimelineComposition>(), emptyList<RangeMarker>());
            // Without the engine the restore finishes on the loop, so the tracks are there only
            // after it has run.
            loop.runUntil([&] { return done.done(); });
        }
        TimelineClip c;
        c.id = "take";
        c.trackId = track("V1");
        c.label = "take";
        c.duration = 4;
        c.path = "/media/a/take.mov";
        cubit->commit(makeList<TimelineClip>({share(c)}), {.selectedId = c.id});
        ASSERT_TRUE(s().selectedId);
        // The id is read back from the selection instead of assuming that the clip kept the one it
        // was committed with.
        clipId = *s().selectedId;
        loop.runUntilIdle();
    }
    double clipStart() const {
        for (const auto& c : *s().clips)
            if (c->id == clipId) return c->start;
        // Stands for a missing clip. If the clip were lost, the start would stay at −1 and the
        // check for one more than before would fail.
        return -1;
    }
    // The whole track as JSON text, so one comparison covers whatever the track writes out,
    // whichever control was used.
    std::string a1Values() const { return s().trackById(track("A1"))->toJson().dump(); }
};

// A row of the table below. The edit must come out as exactly one undo step, however many writes
// it makes; steps made in the set-up lie beneath the clip move and are not undone by the test.
struct Control {
    const char* name;
    std::function<void(MixerHistory&, const std::string&)> before;  // set up ahead of the clip move
    std::function<void(MixerHistory&, const std::string&)> edit;
    bool engineOnly = false;  // mute and solo are steps where the engine keeps them
};

void faderDrag(MixerHistory& h, const std::string& id, bool pan) {
    MixGesture gesture(*h.cubit);
    gesture.open();
    // Three writes in one gesture, as in a drag: volume 0.6, 0.3, 0 or pan −0.8, −0.5, −0.2. If
    // they were separate steps, one undo would go back to the middle value and not to the start.
    for (double v : {0.6, 0.3, 0.0}) pan ? h.cubit->setTrackPan(id, -v - 0.2) : h.cubit->setTrackVolume(id, v);
    gesture.close();
}

// The order counts, since the cases share one cubit. The clear and reset rows use the set-up to
// make sure that there is something to take away.
const Control kControls[] = {
    {"fader drag", nullptr, [](MixerHistory& h, const std::string& id) { faderDrag(h, id, false); }},
    {"pan drag", nullptr, [](MixerHistory& h, const std::string& id) { faderDrag(h, id, true); }},
    {"V key", nullptr, [](MixerHistory& h, const std::string& id) { h.cubit->addTrackVolPoint(id, 10, 0.5); }},
    {"P key", nullptr, [](MixerHistory& h, const std::string& id) { h.cubit->addTrackPanPoint(id, 10, 0.5); }},
    {"V clear", [](MixerHistory& h, const std::string& id) { h.cubit->addTrackVolPoint(id, 10, 0.5); },
     [](MixerHistory& h, const std::string& id) { h.cubit->clearTrackVolEnv(id); }},
    {"P clear", [](MixerHistory& h, const std::string& id) { h.cubit->addTrackPanPoint(id, 10, 0.5); },
     [](MixerHistory& h, const std::string& id) { h.cubit->clearTrackPanEnv(id); }},
    {"EQ handle drag", nullptr,
     [](MixerHistory& h, const std::string& id) {
         EqWriter w(*h.cubit, false, id);
         w.beginGesture();
         for (double db : {2.0, 6.0}) {
             // Gain and frequency change together while a handle is dragged: 2 dB with 1502, then
             // 6 dB with 1506. The four writes have to share one step.
             w.setGain(EqBand::mid, db, true);
             w.setFreq(EqBand::mid, 1500 + db, true);
         }
         w.endGesture();
     }},
    {"EQ slider release", nullptr,
     [](MixerHistory& h, const std::string& id) {
         EqWriter w(*h.cubit, false, id);
         w.beginGesture();
         w.setGain(EqBand::low, -4, true);
         // The release writes with the other flag value and still belongs to the gesture: one undo
         // must go back past −4 to the value before the drag.
         w.setGain(EqBand::low, -5, false);
         w.endGesture();
     }},
    {"EQ wheel on Q", nullptr,
     [](MixerHistory& h, const std::string& id) { EqWriter(*h.cubit, false, id).setShape(std::nullopt, std::nullopt, 2.5, std::nullopt); }},
    {"EQ key", nullptr, [](MixerHistory& h, const std::string& id) { EqWriter(*h.cubit, false, id).addPoint(EqBand::high, 5, 3); }},
    {"EQ clear", [](MixerHistory& h, const std::string& id) { EqWriter(*h.cubit, false, id).addPoint(EqBand::high, 5, 3); },
     [](MixerHistory& h, const std::string& id) { EqWriter(*h.cubit, false, id).clearPoints(EqBand::high); }},
    {"EQ reset",
     [](MixerHistory& h, const std::string& id) {
         EqWriter w(*h.cubit, false, id);
         // Moves the mid band away from its defaults, so that the reset changes something.
         w.setGain(EqBand::mid, 7);
         w.setFreq(EqBand::mid, 2500);
     },
     [](MixerHistory& h, const std::string& id) { EqWriter(*h.cubit, false, id).reset(); }},
    {"solo", nullptr, [](MixerHistory& h, const std::string& id) { h.cubit->toggleSolo(id); }, true},
    {"mute", nullptr, [](MixerHistory& h, const std::string& id) { h.cubit->toggleMute(id); }, true},
};

// For each control: move the clip, use the control, then undo twice and redo twice. Comparing both
// the clip's start and the track's values after each undo shows which step was taken back.
TEST_P(MixerHistory, EachControlIsOneStepBesideAnEarlierClipMove) {
    const std::string a1 = track("A1");
    ASSERT_FALSE(a1.empty());
    // Later cases start from the values the earlier ones left: each edit must still change them.
    for (const auto& control : kControls) {
        SCOPED_TRACE(control.name);
        if (control.engineOnly && !GetParam()) continue;
        if (control.before) control.before(*this, a1);
        // Read anew in each round, because the final redos leave the clip one further along than
        // the round before.
        const double from = clipStart();
        GestureScope move(*cubit);
        move.open(clipId);
        cubit->moveClip(clipId, track("V1"), from + 1);
        // Closing the gesture ends the move's step. Left open, it could take in the control's
        // edit, and the two could not be undone apart.
        move.close();
        loop.runUntilIdle();
        ASSERT_DOUBLE_EQ(clipStart(), from + 1);
        const std::string was = a1Values();
        control.edit(*this, a1);
        loop.runUntilIdle();
        const std::string edited = a1Values();
        // An edit that changed nothing would make the first undo take back the move, and the
        // checks below would then fail for a misleading reason.
        ASSERT_NE(edited, was);
        ASSERT_TRUE(s().canUndo);

        // Takes back the control alone. Two steps would leave the values short of the earlier
        // ones, and a step merged with the move would carry the clip back too.
        cubit->undo();
        EXPECT_EQ(a1Values(), was);
        EXPECT_DOUBLE_EQ(clipStart(), from + 1);
        cubit->undo();
        EXPECT_DOUBLE_EQ(clipStart(), from);
        EXPECT_EQ(a1Values(), was);
        // Two redos for the two undos; that nothing is left to redo shows that there were no
        // further steps.
        cubit->redo();
        cubit->redo();
        EXPECT_DOUBLE_EQ(clipStart(), from + 1);
        EXPECT_EQ(a1Values(), edited);
        EXPECT_FALSE(s().canRedo);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MixerHistory, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "OnEngine" : "Local"; });

}  // namespace
