// The timeline view as real widgets under a virtual X server, on the real holders: synthesised
// pointer and wheel events, redraw areas while playing, and screenshots for people to look at.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "service/engine/editor_engine.hpp"
#include "tests/support/recording_engine.hpp"
#include "tests/timeline/edit_fixture.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/real_engine.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using namespace talvo::ui::editor::timeline;
using edit_test::clipOf;

namespace {

struct TimelineGui : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::unique_ptr<TimelineCubit> timeline = std::make_unique<TimelineCubit>(nullptr, loop);
    std::unique_ptr<PlaybackCubit> playback = std::make_unique<PlaybackCubit>(nullptr, nullptr, loop);
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
    std::unique_ptr<Timeline> view;
    guint32 time = 1000;
    int peakRequests = 0;

    void SetUp() override {
        playback->emit(playback->state().copyWith({.frames = 25 * 120, .rate = 25}));
        TimelineHooks hooks;
        hooks.peaks = [this](std::string) {
            ++peakRequests;
            std::vector<double> peaks(10000);
            for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = 0.2 + 0.7 * std::abs(std::sin(i * 0.05));
            return pyrane::core::Task<std::vector<double>>::fromValue(std::move(peaks));
        };
        view = std::make_unique<Timeline>(TimelineDeps{*timeline, *playback, loop, std::move(hooks)}, 460);
        window->set_default_size(1300, 460);
        window->add(view->widget());
        window->show_all();
        pumpUntil([&] { return canvas().get_allocated_width() > 100 && canvas().get_mapped(); });
    }
    void TearDown() override {
        window->remove();
        view.reset();
        window.reset();
        pump();
    }
    TracksArea& area() { return *view->parts().area; }
    TracksCanvas& canvas() { return area().canvas(); }
    void pump() {
        for (int round = 0; round < 4; ++round) {
            loop.runUntilIdle();
            talvo::ui::testing::pump();
        }
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            pump();
            if (!done()) g_usleep(2000);
        }
        return done();
    }
    void place(std::vector<TimelineClip> clips) {
        std::vector<Ptr<TimelineClip>> out;
        for (auto& c : clips) out.push_back(share(std::move(c)));
        timeline->commit(makeList(std::move(out)), {.clearSelection = true});
        timeline->forgetSnapshots();
        pump();
    }
    // One pointer event to a widget, at widget-local coordinates.
    void send(Gtk::Widget& w, GdkEventType type, double x, double y, guint button = 1, guint state = 0) {
        GdkWindow* target = w.get_window()->gobj();
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        int ox = 0, oy = 0;
        if (!w.get_has_window()) {
            auto a = w.get_allocation();
            ox = a.get_x();
            oy = a.get_y();
        }
        GdkEvent* e = gdk_event_new(type);
        ++time;
        if (type == GDK_MOTION_NOTIFY) {
            e->motion.window = GDK_WINDOW(g_object_ref(target));
            e->motion.x = x + ox;
            e->motion.y = y + oy;
            e->motion.state = state | GDK_BUTTON1_MASK;
            e->motion.time = time;
        } else {
            e->button.window = GDK_WINDOW(g_object_ref(target));
            e->button.button = button;
            e->button.x = x + ox;
            e->button.y = y + oy;
            e->button.state = state;
            e->button.time = time;
        }
        gdk_event_set_device(e, gdk_seat_get_pointer(seat));
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
    void scroll(Gtk::Widget& w, double x, double y, double dy, guint state) {
        GdkWindow* target = w.get_window()->gobj();
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        GdkEvent* e = gdk_event_new(GDK_SCROLL);
        e->scroll.window = GDK_WINDOW(g_object_ref(target));
        e->scroll.direction = dy < 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
        e->scroll.x = x;
        e->scroll.y = y;
        e->scroll.state = state;
        e->scroll.time = ++time;
        gdk_event_set_device(e, gdk_seat_get_pointer(seat));
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
    void drag(Gtk::Widget& w, double x, double y, double dx, double dy, int steps = 6) {
        send(w, GDK_BUTTON_PRESS, x, y);
        for (int i = 1; i <= steps; ++i) {
            send(w, GDK_MOTION_NOTIFY, x + dx * i / steps, y + dy * i / steps);
            pump();
        }
        send(w, GDK_BUTTON_RELEASE, x + dx, y + dy);
        pump();
    }
    // Canvas-local x of a time and y of the middle of a row's body.
    double xOf(double seconds) { return seconds * area().layout().pps - area().hOffset(); }
    double yOf(double row) { return row * area().layout().rowHeight + area().layout().rowHeight * 0.6 - area().vOffset(); }

    void shot(const std::string& name) {
        // A queued resize is done at the next frame: wait for one to be drawn.
        bool ticked = false;
        view->widget().add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
            ticked = true;
            return false;
        });
        view->widget().queue_draw();
        pumpUntil([&] { return ticked; });
        pump();
        Gtk::Widget& root = view->widget();
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, root.get_allocated_width(), root.get_allocated_height());
        auto cr = Cairo::Context::create(surface);
        gtk_widget_draw(GTK_WIDGET(root.gobj()), cr->cobj());
        const std::filesystem::path dir = TALVO_UI_SHOTS_DIR;
        std::filesystem::create_directories(dir);
        surface->write_to_png((dir / (name + ".png")).string());
    }
};

}  // namespace

TEST_F(TimelineGui, ADragAcrossTwoRowsIsOneGestureAndOneStep) {
    timeline->addTrack(TrackKind::video);  // V3, V2, V1 on top
    pump();
    place({clipOf("v", "v1", 2, 4)});
    int ends = 0;
    bool was = false;
    auto sub = timeline->listen([&](const StatePtr& s) {
        if (was && !s->interacting) ++ends;
        was = s->interacting;
    });
    const double H = area().layout().rowHeight;
    drag(canvas(), xOf(4), yOf(2), 150, -2 * H);  // on the body, past the 12-px handle
    pump();
    EXPECT_EQ(timeline->clip("v")->trackId, (*timeline->current().tracks)[0]->id);
    EXPECT_NEAR(timeline->clip("v")->start, 2 + 150 / area().layout().pps, 1e-6);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(timeline->undoDepth(), 1u);
    EXPECT_FALSE(timeline->current().interacting);
    timeline->undo();
    EXPECT_EQ(timeline->clip("v")->trackId, "v1");
}

// On an engine project a synthesised move across a row and a trim are one engine step each.
TEST_F(TimelineGui, AMoveAndATrimAreOneEngineStepEach) {
    auto engine = std::make_shared<talvo::testing::RecordingEngine>();
    auto begun = timeline->begin(engine, engine);
    ASSERT_TRUE(pumpUntil([&] { return begun.done(); }) && begun.result());
    auto admitted = timeline->admitting({{"/media/a/take.mov", "take"}});
    ASSERT_TRUE(pumpUntil([&] { return admitted.done(); }));
    const auto track = [&](std::string_view label) {
        for (const auto& t : *timeline->current().tracks)
            if (t->label == label) return t->id;
        return std::string{};
    };
    TimelineClip c = clipOf("x", track("V1"), 2, 4);
    c.path = "/media/a/take.mov";
    timeline->commit(makeList<TimelineClip>({share(c)}), {.selectedId = c.id});
    pump();
    const std::string id = *timeline->current().selectedId;
    std::size_t row = 0;
    while ((*timeline->current().tracks)[row]->id != track("V1")) ++row;
    const double H = area().layout().rowHeight;
    auto depth = engine->undoDepth();
    drag(canvas(), xOf(4), yOf(static_cast<double>(row)), 100, -H);
    EXPECT_EQ(engine->undoDepth(), depth + 1);
    EXPECT_EQ(timeline->clip(id)->trackId, track("V2"));
    EXPECT_NEAR(timeline->clip(id)->start, 2 + 100 / area().layout().pps, 1e-6);
    // The right handle: 3 px inside the clip's end, dragged 2 s on.
    depth = engine->undoDepth();
    const auto moved = timeline->clip(id);
    drag(canvas(), xOf(moved->start + moved->duration) - 3, yOf(static_cast<double>(row) - 1), 2 * area().layout().pps, 0);
    EXPECT_EQ(engine->undoDepth(), depth + 1);
    EXPECT_NEAR(timeline->clip(id)->duration, 6, 0.05);
    EXPECT_FALSE(timeline->current().interacting);
}

TEST_F(TimelineGui, HeaderSwitchesAndTheToolbarActOnTheHolder) {
    namespace ut = talvo::ui::testing;
    Gtk::Widget& root = view->widget();
    // The first lock switch is V2's: a click locks it, and the rebuilt header shows it lit.
    auto locks = ut::findAllByName(root, "track_lock");
    ASSERT_EQ(locks.size(), 4u);
    ut::clickCentre(*locks[0]);
    pump();
    EXPECT_TRUE(timeline->current().isLocked("v2"));
    auto mutes = ut::findAllByName(root, "track_mute");
    ASSERT_EQ(mutes.size(), 2u);
    ut::clickCentre(*mutes[1]);
    pump();
    EXPECT_TRUE(timeline->current().trackById("a2")->muted);
    // The name makes its track active, and again clears it.
    auto names = ut::findAllByName(root, "track_name");
    ASSERT_EQ(names.size(), 4u);
    ut::clickCentre(*names[1]);
    pump();
    EXPECT_EQ(timeline->current().activeTrackId, "v1");
    ut::clickCentre(*ut::findAllByName(root, "track_name")[1]);
    pump();
    EXPECT_FALSE(timeline->current().activeTrackId);
    // The add-track row and the toolbar.
    ut::clickCentre(*ut::findByName(root, "track_add_video"));
    pump();
    EXPECT_EQ((*timeline->current().tracks)[0]->label, "V3");
    ut::clickCentre(*ut::findByName(root, "tip_razor"));
    pump();
    EXPECT_EQ(timeline->current().tool, TimelineTool::razor);
    ut::clickCentre(*ut::findByName(root, "track_height_larger"));
    pump();
    EXPECT_EQ(timeline->current().trackHeight, 78);
    shot("timeline_headers");
}

TEST_F(TimelineGui, WheelZoomsWithCtrlAndScrollsRowsWithShift) {
    for (int i = 0; i < 6; ++i) timeline->addTrack(TrackKind::audio);
    place({clipOf("a", "v1", 0, 400)});
    const double before = timeline->current().pixelsPerSecond;
    scroll(canvas(), 300, 40, -1, GDK_CONTROL_MASK);
    pump();
    EXPECT_NEAR(timeline->current().pixelsPerSecond, before * 1.15, 1e-9);
    // Plain wheel: later times.
    const double h = area().hOffset();
    scroll(canvas(), 300, 40, 1, 0);
    pump();
    EXPECT_EQ(area().hOffset(), h + 50);
    // Shift+wheel: rows, once they overflow.
    ASSERT_TRUE(pumpUntil([&] { return area().maxV() > 0; }));
    scroll(canvas(), 300, 40, 1, GDK_SHIFT_MASK);
    pump();
    EXPECT_EQ(area().vOffset(), std::min(50.0, area().maxV()));
    EXPECT_EQ(area().hOffset(), h + 50);
    ASSERT_TRUE(pumpUntil([&] { return area().vbar().get_visible(); }));
    shot("timeline_many_tracks");
}

TEST_F(TimelineGui, ScrollbarDragKeepsItsGrab) {
    place({clipOf("a", "v1", 0, 2000)});
    auto& bar = area().hbar();
    ASSERT_TRUE(pumpUntil([&] { return bar.get_mapped() && bar.get_allocated_width() > 100; }));
    const Thumb t = thumbOf(bar.metrics(), bar.track());
    ASSERT_FALSE(t.inert);
    const double grab = t.start + 5;
    send(bar, GDK_BUTTON_PRESS, grab, 8);
    EXPECT_EQ(area().hOffset(), 0);  // a press on the thumb moves nothing
    send(bar, GDK_MOTION_NOTIFY, grab + 100, 8);
    pump();
    const Thumb after = thumbOf(bar.metrics(), bar.track());
    EXPECT_NEAR(after.start, t.start + 100, 0.5);
    send(bar, GDK_BUTTON_RELEASE, grab + 100, 8);
    EXPECT_FALSE(bar.input().dragging());
}

TEST_F(TimelineGui, PlayingInvalidatesOnlyThePlayheadStrips) {
    timeline->setZoom(40);
    place({clipOf("a", "v1", 0, 60)});
    pump();
    canvas().resetInvalidations();
    for (int f = 1; f <= 5; ++f) {
        playback->emit(playback->state().copyWith({.isPlaying = true, .position = f}));
        pump();
    }
    const double H = canvas().get_allocated_height();
    EXPECT_EQ(canvas().invalidations(), 10);
    EXPECT_LE(canvas().invalidatedArea(), 5 * 2 * 12 * H + 1);
    // When the playhead leaves the view the view follows: one full redraw.
    canvas().resetInvalidations();
    playback->emit(playback->state().copyWith({.isPlaying = true, .position = 25 * 110}));
    pump();
    EXPECT_GT(area().hOffset(), 0);
    EXPECT_GE(canvas().invalidatedArea(), canvas().get_allocated_width() * H);
}

TEST_F(TimelineGui, CursorsByRegionAndScreenshots) {
    TimelineClip t = clipOf("title", "v2", 14, 6);
    t.path.reset();
    t.title = TitleSpec{};
    t.label = "Title <b>&_ " + std::string(300, 'x');
    TimelineClip a = clipOf("music", "a1", 1, 20);
    a.colorLabel = 0xFFFFA726;
    place({clipOf("intro", "v1", 1, 8), clipOf("b-roll", "v1", 10, 5), t, a, clipOf("vo", "a2", 3, 9)});
    timeline->select("b-roll");
    timeline->toggleGuide(12);
    timeline->setZoneIn(2);
    timeline->setZoneOut(6);
    pump();
    auto& g = canvas().gestures();
    EXPECT_EQ(g.cursorAt(xOf(4), yOf(1)), "grab");
    EXPECT_EQ(g.cursorAt(xOf(10) + 3, yOf(1)), "ew-resize");
    EXPECT_EQ(g.cursorAt(xOf(40), yOf(1)), "default");
    send(canvas(), GDK_MOTION_NOTIFY, xOf(4), yOf(1));
    pump();
    EXPECT_GT(peakRequests, 0);
    for (double pps : {10.0, 40.0, 120.0}) {
        timeline->setZoom(pps);
        pump();
        shot("timeline_zoom_" + std::to_string(static_cast<int>(pps)));
    }
    timeline->setTool(TimelineTool::razor);
    pump();
    EXPECT_EQ(g.cursorAt(xOf(4), yOf(1)), "crosshair");
    shot("timeline_razor");
    timeline->setTool(TimelineTool::select);
    timeline->toggleLock("v1");
    timeline->toggleHidden("v2");
    timeline->toggleMute("a2");
    pump();
    EXPECT_EQ(g.cursorAt(xOf(4), yOf(1)), "not-allowed");
    shot("timeline_locked_hidden");
}

// The same gestures over the engine library and a generated file: each is one step of the engine's
// own history, and the engine's document holds the new place.
TEST_F(TimelineGui, OnTheRealEngineAMoveAndATrimAreOneUndoStepEach) {
    const talvo::ui::testing::TempDir media;
    const auto file = talvo::ui::testing::makeMediaFixture(media.path(), "take.webm", {.seconds = 3});
    auto opening = talvo::service::engine::openEditorEngineOn(&talvo::testing::realEngine(), 7);
    ASSERT_TRUE(pumpUntil([&] { return opening.done(); }));
    auto engine = opening.result();
    ASSERT_TRUE(engine.has_value());
    auto begun = timeline->begin(engine->project, engine->facade);
    ASSERT_TRUE(pumpUntil([&] { return begun.done(); }) && begun.result());
    auto adding = timeline->addMediaClip("take", file.string(), false, 3);
    ASSERT_TRUE(pumpUntil([&] { return adding.done(); }));
    ASSERT_EQ(timeline->current().clips->size(), 1u);
    const std::string id = (*timeline->current().clips)[0]->id;
    const auto trackOf = [&](const std::string& clipId) {
        for (const auto& t : *timeline->current().tracks)
            if (t->id == timeline->clip(clipId)->trackId) return t->label;
        return std::string{};
    };
    ASSERT_EQ(trackOf(id), "V1");
    timeline->select(id);
    // Wide enough to grab the body away from the trim handles.
    timeline->setZoom(100);
    pump();
    std::size_t row = 0;
    while ((*timeline->current().tracks)[row]->id != timeline->clip(id)->trackId) ++row;
    const double H = area().layout().rowHeight;
    const double pps = area().layout().pps;
    const double start = timeline->clip(id)->start;

    auto depth = engine->project->undoDepth();
    drag(canvas(), xOf(start + 1.5), yOf(static_cast<double>(row)), 2 * pps, -H);
    ASSERT_TRUE(pumpUntil([&] { return engine->project->undoDepth() != depth && !timeline->current().interacting; }));
    EXPECT_EQ(engine->project->undoDepth(), depth + 1);
    EXPECT_EQ(trackOf(id), "V2");
    EXPECT_NEAR(timeline->clip(id)->start, start + 2, 0.05);

    // The right handle, 3 px inside the clip's end, dragged 1 s back.
    depth = engine->project->undoDepth();
    const auto moved = timeline->clip(id);
    drag(canvas(), xOf(moved->end()) - 3, yOf(static_cast<double>(row) - 1), -pps, 0);
    ASSERT_TRUE(pumpUntil([&] { return engine->project->undoDepth() != depth && !timeline->current().interacting; }));
    EXPECT_EQ(engine->project->undoDepth(), depth + 1);
    EXPECT_NEAR(timeline->clip(id)->duration, 2, 0.05);

    // Undone on the engine, the trim goes and the move stays: both were the engine's own steps.
    timeline->undo();
    ASSERT_TRUE(pumpUntil([&] { return engine->project->undoDepth() == depth; }));
    EXPECT_NEAR(timeline->clip(id)->duration, 3, 0.05);
    EXPECT_EQ(trackOf(id), "V2");
    auto closing = timeline->closeAsync();
    pumpUntil([&] { return closing.done(); });
}
