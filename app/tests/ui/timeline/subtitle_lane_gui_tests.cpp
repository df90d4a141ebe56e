// The subtitle lane as real widgets under a virtual X server, on the real timeline, playback and
// subtitle holders: taps, Ctrl+clicks, drags and edge drags on the canvas, the standalone header's
// buttons, and a subtitle track's row (faint while hidden, deaf while locked); a shot for people.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <memory>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/timeline/cue_fixture.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using namespace talvo::ui::editor::timeline;
namespace ut = talvo::ui::testing;

using cue_test::cue;

namespace {


// Drives the subtitle lane through real mouse events and checks what reaches the cues, the
// selection, the playhead and the editor hook. `SetUp` builds the timeline in a window and loads
// three cues at 100 px/s; `x()` and `laneY()` turn a time and the lane into canvas coordinates for
// a click or drag. Input has to be followed by `pump()` before its effects are read, since work
// may wait in both GTK's loop and the virtual one. Members are destroyed in reverse order, so the
// loops declared first outlive the holders built on them.
struct SubtitleLaneGui : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::unique_ptr<TimelineCubit> timeline = std::make_unique<TimelineCubit>(nullptr, loop);
    std::unique_ptr<PlaybackCubit> playback = std::make_unique<PlaybackCubit>(nullptr, nullptr, loop);
    SubtitlesCubit cues{loop};
    CueSelectionCubit selection{loop};
    SubtitleStyleCubit style{loop};
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
    std::unique_ptr<Timeline> view;
    // Collects the index of each cue whose editor was asked for, in order; no editor is really
    // shown.
    std::vector<std::size_t> opened;

    void SetUp() override {
        // 25 × 60 frames at 25 fps give a minute of playback, enough to hold the cues and the
        // seeks below.
        playback->emit(playback->state().copyWith({.frames = 25 * 60, .rate = 25}));
        TimelineHooks hooks;
        // An already finished, empty result, so no audio has to be read for peaks.
        hooks.peaks = [](std::string) { return pyrane::core::Task<std::vector<double>>::fromValue({}); };
        hooks.cueEditor = [this](std::size_t i) { opened.push_back(i); };
        view = std::make_unique<Timeline>(
            TimelineDeps{*timeline, *playback, loop, std::move(hooks), SubtitleHolders{cues, selection, style}}, 420);
        window->set_default_size(1000, 420);
        window->add(view->widget());
        window->show_all();
        // Clicks need a mapped canvas with its real width, so the setup waits for both; a failed
        // wait ends the test here.
        ASSERT_TRUE(ut::pumpUntil(loop, [&] { return canvas().get_allocated_width() > 100 && canvas().get_mapped(); }));
        timeline->setZoom(100);
        cues.restore({cue(1, 3, "first <b>&"), cue(4, 6, "second"), cue(7, 7.05, "tiny")});
        pump();
    }
    void TearDown() override {
        // The view's widget leaves the window before the view is destroyed, and the window goes
        // last. The final `pump()` runs what the teardown queued while the holders still exist.
        window->remove();
        view.reset();
        window.reset();
        pump();
    }
    TracksArea& area() { return *view->parts().area; }
    TracksCanvas& canvas() { return area().canvas(); }
    // A GTK event can queue work on the virtual loop, and that work can queue GTK work again, so
    // the two take turns. Four rounds are a fixed number, not a wait until both are quiet.
    void pump() {
        for (int round = 0; round < 4; ++round) {
            loop.runUntilIdle();
            ut::pump();
        }
    }
    // Takes the current zoom and scroll at each call: at 100 px/s and no scroll, 2 s is x = 200.
    double x(double seconds) { return seconds * area().layout().pps - area().hOffset(); }
    // The middle of the lane: below the rows, or in the subtitle track's row.
    double laneY() {
        const auto& l = area().layout();
        const auto& tracks = *timeline->current().tracks;
        for (std::size_t r = 0; r < tracks.size(); ++r)
            if (tracks[r]->kind == TrackKind::subtitle) return (r + 0.5) * l.rowHeight - area().vOffset();
        return l.rowsHeight + 19 - area().vOffset();
    }
    // A button of the subtitle header in view.
    Gtk::Widget& header(const std::string& name) {
        // The standalone lane and a subtitle track have headers of different names, so the second
        // is tried when the first is not there.
        auto* root = ut::findByName(area().headers(), "subtitle_header");
        if (!root) root = ut::findByName(area().headers(), "subtitle_track_header");
        auto* w = root ? ut::findByName(*root, name) : nullptr;
        EXPECT_TRUE(w) << name;
        return *w;
    }
};

}  // namespace

TEST_F(SubtitleLaneGui, TapsSelectionAndTheHeaderButtons) {
    // The reference is kept for the whole test, which relies on the button being hidden and shown
    // rather than rebuilt.
    auto& bin = header("subs_delete_selected");
    EXPECT_FALSE(bin.get_visible()) << "no selection, no delete button";
    ut::click(canvas(), x(2), laneY());
    pump();
    EXPECT_EQ(opened, (std::vector<std::size_t>{0})) << "a tap opens the cue's editor";
    // The tap was at 2 s, which would be frame 50; the cue starts at 1 s, hence 25.
    EXPECT_EQ(playback->state().position, 25) << "and seeks to its start";
    ut::click(canvas(), x(2), laneY(), 1, GDK_CONTROL_MASK);
    ut::click(canvas(), x(5), laneY(), 1, GDK_CONTROL_MASK);
    pump();
    EXPECT_EQ(selection.state(), (std::set<std::size_t>{0, 1}));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(bin.get_visible()) << "the header shows the delete button with 2";
    EXPECT_EQ(area().headers().get_allocated_width(), 150) << "and still fits the header column";
    ut::shoot(*window->get_child(), "subtitle_lane_selected");
    ut::clickCentre(bin);
    pump();
    EXPECT_EQ(cues.cues(), (std::vector<SubtitleCue>{cue(7, 7.05, "tiny")}));
    EXPECT_FALSE(bin.get_visible());
    ut::clickCentre(header("menu_undo"));
    pump();
    EXPECT_EQ(cues.cues().size(), 3u) << "both back in one undo step";
    EXPECT_FALSE(cues.canUndo());
    ut::clickCentre(header("menu_undo"));
    pump();
    EXPECT_EQ(cues.cues().size(), 3u) << "an empty undo stack: nothing happens";
    // The add button: a cue from the playhead (frame 50 = 2 s) to 4 s, its editor opened.
    (void)playback->seek(50);
    pump();
    // The first tap left its index here, which would spoil the comparison after the add.
    opened.clear();
    ut::clickCentre(header("subs_add"));
    pump();
    ASSERT_EQ(cues.cues().size(), 4u);
    // The new cue sits at index 1 because the cues are sorted by start: 1, 2, 4, 7. It may overlap
    // its neighbours.
    EXPECT_DOUBLE_EQ(cues.cues()[1].start, 2);
    EXPECT_DOUBLE_EQ(cues.cues()[1].end, 4);
    EXPECT_EQ(opened, (std::vector<std::size_t>{1}));
}

TEST_F(SubtitleLaneGui, DragsAndEdgesAreOneStepAndReSort) {
    // The 0.05-s cue is 10 px wide: its end edge lies on top, so a drag at its middle trims its end.
    ut::drag(canvas(), x(7) + 5, laneY(), x(7) + 5 + 50, laneY(), 5);
    pump();
    // 50 px at 100 px/s add 0.5 s to 7.05. The tolerance is just over one pixel, 0.01 s.
    EXPECT_NEAR(cues.cues()[2].end, 7.55, 0.011);
    EXPECT_DOUBLE_EQ(cues.cues()[2].start, 7);
    cues.undo();
    EXPECT_DOUBLE_EQ(cues.cues()[2].end, 7.05);
    // The first cue's body dragged past the second: re-sorted when the drag ends.
    selection.toggle(1);
    // 400 px are 4 s, so the cue moves from 1–3 s to 5–7 s and lands behind the one that starts at
    // 4 s.
    ut::drag(canvas(), x(2), laneY(), x(2) + 400, laneY(), 8);
    pump();
    EXPECT_EQ(cues.cues()[0].text, "second");
    EXPECT_NEAR(cues.cues()[1].start, 5, 0.011);
    EXPECT_TRUE(selection.state().empty());
    EXPECT_TRUE(opened.empty()) << "a drag opens nothing";
    cues.undo();
    EXPECT_EQ(cues.cues()[0], cue(1, 3, "first <b>&"));
    EXPECT_FALSE(cues.canUndo()) << "each drag was one step";
}

TEST_F(SubtitleLaneGui, ASubtitleTrackRowHiddenReactsLockedDoesNot) {
    timeline->addTrack(TrackKind::subtitle);
    pump();
    EXPECT_FALSE(ut::findByName(area().headers(), "subtitle_header")) << "no standalone lane with a subtitle track";
    ASSERT_TRUE(ut::findByName(area().headers(), "subtitle_track_header"));
    // With the cues in a track's row, the canvas has no extra height below the rows.
    EXPECT_EQ(area().layout().canvasHeight, area().layout().rowsHeight);
    ut::clickCentre(header("track_visibility"));
    pump();
    ut::click(canvas(), x(5), laneY(), 1, GDK_CONTROL_MASK);
    pump();
    EXPECT_EQ(selection.state(), (std::set<std::size_t>{1})) << "hidden: drawn faint, still reacts";
    ut::clickCentre(header("track_lock"));
    pump();
    ut::click(canvas(), x(2), laneY(), 1, GDK_CONTROL_MASK);
    // Had the lock let them through, the click would have added cue 0 to the selection and the
    // drag would have cleared it and moved cue 1.
    ut::drag(canvas(), x(5), laneY(), x(5) + 300, laneY(), 6);
    pump();
    EXPECT_EQ(selection.state(), (std::set<std::size_t>{1})) << "locked: no tap";
    EXPECT_DOUBLE_EQ(cues.cues()[1].start, 4) << "locked: no drag";
    ut::shoot(*window->get_child(), "subtitle_track_row");
}
