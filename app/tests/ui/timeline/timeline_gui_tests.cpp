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
#include "ui/support/delayed_tooltip.hpp"
#include "ui/widget/editor/timeline/composition_bar_model.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "test_paths.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using namespace talvo::ui::editor::timeline;
using edit_test::clipOf;

namespace {

// Drives the timeline view inside a GTK window and checks the result on the state holder, the undo
// count, the cursors and the redraw counters. A virtual event loop is shared by both cubits and
// the view, and pump() alternates between that loop and GTK, so a test acts, pumps, then asserts.
// Pointer input takes two routes: send(), scroll() and drag() hand events straight to GTK, while
// the helpers from the testing namespace move and click the X server's pointer. Positions come
// from xOf() and yOf(), which read the current layout, so they have to be computed after the last
// zoom or scroll. Delays on the virtual loop pass when a test calls loop.advance().
struct TimelineGui : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::unique_ptr<TimelineCubit> timeline = std::make_unique<TimelineCubit>(nullptr, loop);
    std::unique_ptr<PlaybackCubit> playback = std::make_unique<PlaybackCubit>(nullptr, nullptr, loop);
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
    std::unique_ptr<Timeline> view;
    // Timestamp shared by send() and scroll(), raised by one per event so that synthesised events
    // reach GTK in increasing time order.
    guint32 time = 1000;
    // Counts calls of the peaks hook; the cursor and screenshot test uses it to show that
    // waveforms were asked for.
    int peakRequests = 0;

    void SetUp() override {
        // 25 * 120 is 3000 frames, which at 25 frames a second makes a playback length of 120
        // seconds. Positions emitted by the tests are in these frames too.
        playback->emit(playback->state().copyWith({.frames = 25 * 120, .rate = 25}));
        TimelineHooks hooks;
        // Stands in for reading audio: an already finished task with 10000 values between 0.2 and
        // 0.9, starting at 0.2 for i = 0, so that a waveform has a visible shape and is the same
        // on each run.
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
        // The coordinate helpers depend on an allocated canvas and the X helpers on a mapped one,
        // so the tests start after both hold.
        pumpUntil([&] { return canvas().get_allocated_width() > 100 && canvas().get_mapped(); });
    }
    void TearDown() override {
        // The order matters: the view's widget is taken out of the window first, then the view
        // goes, then the window. The last pump runs whatever that queued while the loop and the
        // cubits, which are fixture members, are still alive.
        window->remove();
        view.reset();
        window.reset();
        pump();
    }
    TracksArea& area() { return *view->parts().area; }
    TracksCanvas& canvas() { return area().canvas(); }
    // Work on the virtual loop can queue GTK work and GTK handlers can post back to the loop, so
    // one pass over both is not enough; four rounds let such chains settle. Something that takes
    // longer needs pumpUntil().
    void pump() {
        for (int round = 0; round < 4; ++round) {
            loop.runUntilIdle();
            talvo::ui::testing::pump();
        }
    }
    // Waits in real time, for up to 20 seconds, and reports whether the condition held at the end.
    // The condition is evaluated several times per round and once more for the return value, so it
    // has to be repeatable and must give the same answer when asked again.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            pump();
            if (!done()) g_usleep(2000);
        }
        return done();
    }
    // Replaces the whole clip list, clears the selection and then drops the undo history. Tests
    // that later expect undoDepth() to be 1 or 2 rely on that: the placing, and tracks added
    // before it, do not count.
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
        // A widget without a window of its own reports its parent's window, whose origin is
        // elsewhere. Its allocation is added so that callers can pass widget-local points for both
        // kinds.
        if (!w.get_has_window()) {
            auto a = w.get_allocation();
            ox = a.get_x();
            oy = a.get_y();
        }
        GdkEvent* e = gdk_event_new(type);
        ++time;
        if (type == GDK_MOTION_NOTIFY) {
            // gdk_event_free() drops a reference to the event's window, so the event has to own
            // one; without this reference the widget's window would lose one it still needs.
            e->motion.window = GDK_WINDOW(g_object_ref(target));
            e->motion.x = x + ox;
            e->motion.y = y + oy;
            // Motion is sent as if button 1 were held, whatever state the caller passes. drag()
            // needs that, and a lone motion event carries it as well.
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
        // GTK 3 expects pointer events to name their device and warns about synthesised ones that
        // do not.
        gdk_event_set_device(e, gdk_seat_get_pointer(seat));
        // Dispatches at once, without the X server: the handlers have run on return, and the
        // server's own pointer has not moved.
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
    // Sends one wheel notch; just the sign of dy counts, negative for up and anything else for
    // down. Unlike send(), no allocation offset is added, so x and y are relative to the widget's
    // GDK window.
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
    // The real pointer comes onto the canvas from outside every window and stops at (x, y): the
    // tips answer a pointer resting there, which synthesised motion cannot stand for once the
    // server's own pointer lies elsewhere over the window.
    void hover(double x, double y) {
        talvo::ui::testing::leave(canvas());
        talvo::ui::testing::movePointer(canvas(), x, y);
        // Delivers the motion but leaves the tip's delay to the caller, who advances the loop past
        // it.
        pump();
    }
    // Press, evenly spaced motions, release. With dx = 150 and the default 6 steps the pointer
    // moves 25 px at a time and the last motion is at the release point. Pumping between motions
    // lets the view react to each of them, as it would under a hand, rather than to one jump.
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
    // The point is 0.6 of a row height below the row's top, less the vertical scroll: with rows 60
    // px high and no scroll, row 1 gives 60 + 36 = 96. Rows count from 0 at the top.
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
        // Tick callbacks run in the frame clock's update phase, ahead of that frame's layout and
        // paint, so one more pump lets the frame finish before the widget is drawn.
        pump();
        Gtk::Widget& root = view->widget();
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, root.get_allocated_width(), root.get_allocated_height());
        auto cr = Cairo::Context::create(surface);
        // Draws the widget tree into an image surface of its allocated size rather than copying
        // the screen, so other windows lying over it do not show in the picture.
        gtk_widget_draw(GTK_WIDGET(root.gobj()), cr->cobj());
        const std::filesystem::path dir = talvo::test_paths::uiShotsDir();
        std::filesystem::create_directories(dir);
        surface->write_to_png((dir / (name + ".png")).string());
    }
};

}  // namespace

// V1 is row 2 once V3 is added. The press is at 4 s, the middle of a clip that runs from 2 to 6 s,
// and the drag goes up two rows, so the clip has to land on the top track and 150 px later in
// time.
TEST_F(TimelineGui, ADragAcrossTwoRowsIsOneGestureAndOneStep) {
    timeline->addTrack(TrackKind::video);  // V3, V2, V1 on top
    pump();
    place({clipOf("v", "v1", 2, 4)});
    int ends = 0;
    bool was = false;
    // Counts the changes of interacting from true to false. A drag split into several gestures,
    // for instance one per row crossed, would count more than one end.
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
    // A single undo has to bring back the first track, which shows that crossing the middle row
    // left no step of its own.
    timeline->undo();
    EXPECT_EQ(timeline->clip("v")->trackId, "v1");
}

// On an engine project a synthesised move across a row and a trim are one engine step each.
TEST_F(TimelineGui, AMoveAndATrimAreOneEngineStepEach) {
    auto engine = std::make_shared<talvo::testing::RecordingEngine>();
    // One recording object plays both parts that begin() takes; the tests on the real engine pass
    // a project and a facade instead.
    auto begun = timeline->begin(engine, engine);
    ASSERT_TRUE(pumpUntil([&] { return begun.done(); }) && begun.result());
    // Admits the path that the clip below carries, and waits for it, before the commit that puts
    // the clip on a track.
    auto admitted = timeline->admitting({{"/media/a/take.mov", "take"}});
    ASSERT_TRUE(pumpUntil([&] { return admitted.done(); }));
    // Track ids on an engine project are not assumed to be "v1" and the like, so tracks are found
    // by label. An unknown label gives an empty string.
    const auto track = [&](std::string_view label) {
        for (const auto& t : *timeline->current().tracks)
            if (t->label == label) return t->id;
        return std::string{};
    };
    TimelineClip c = clipOf("x", track("V1"), 2, 4);
    c.path = "/media/a/take.mov";
    timeline->commit(makeList<TimelineClip>({share(c)}), {.selectedId = c.id});
    pump();
    // The id is read back from the selection instead of being taken as "x", so the test does not
    // depend on the engine project keeping the id it was given.
    const std::string id = *timeline->current().selectedId;
    std::size_t row = 0;
    while ((*timeline->current().tracks)[row]->id != track("V1")) ++row;
    const double H = area().layout().rowHeight;
    // The setup has left steps of its own on the engine, because place() is not used here, so each
    // gesture is measured against the depth just before it.
    auto depth = engine->undoDepth();
    drag(canvas(), xOf(4), yOf(static_cast<double>(row)), 100, -H);
    EXPECT_EQ(engine->undoDepth(), depth + 1);
    EXPECT_EQ(timeline->clip(id)->trackId, track("V2"));
    EXPECT_NEAR(timeline->clip(id)->start, 2 + 100 / area().layout().pps, 1e-6);
    // The right handle: 3 px inside the clip's end, dragged 2 s on.
    depth = engine->undoDepth();
    const auto moved = timeline->clip(id);
    // The clip now lies one row higher, hence row - 1. Two seconds' worth of pixels added to its 4
    // s give the 6 s expected below.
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
    // Four tracks to start with, V2, V1, A1 and A2 from the top, each have a lock and a name. Mute
    // switches belong to the two audio tracks, so mutes[1] below is A2's.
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
    // The button is looked up again because the headers are rebuilt when the state changes, and a
    // pointer from the earlier list may no longer refer to a live widget.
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

// Every toolbar button, zoom icon and header switch answers a real click through the X server at
// its place on the screen; a disabled one does nothing.
TEST_F(TimelineGui, ToolbarZoomIconsAndHeaderSwitchesAnswerRealClicks) {
    namespace ut = talvo::ui::testing;
    place({clipOf("v", "v1", 0, 8), clipOf("a", "a1", 0, 8)});
    Gtk::Widget& root = view->widget();
    // A function rather than a stored reference, so that each check reads the state as it is at
    // that moment and not the one from before the click.
    const auto& s = [&]() -> const TimelineState& { return timeline->current(); };
    // Turns a track id into the position of its switch among widgets of the same name. With a
    // kind, tracks of that kind are counted, as for mute or visibility; without one all tracks
    // are, as for lock and remove.
    const auto among = [&](const std::string& id, std::optional<TrackKind> kind) {
        return edit_test::headerIndexAmong(s(), id, kind);
    };
    const auto trackCount = [&] { return s().tracks->size(); };
    const double zoom = s().pixelsPerSecond;
    std::size_t tracks = trackCount();
    // One click and its check: index picks among widgets of the same name, and acted says when the
    // click has taken effect.
    struct Case {
        const char* name;
        std::function<std::size_t()> index;
        std::function<bool()> acted;
    };
    const auto first = [] { return std::size_t{0}; };
    // The order is part of the test, as later cases build on earlier ones. The zoom goes up by 1.4
    // and back to its first value; the tracks go from 4 to 5 with V3, back to 4 by undo, then to 5
    // and 6 with V3 and A3, and to 5 when A2 is removed.
    const Case cases[] = {
        {"menu_redo", first, [&] { return trackCount() == tracks && !s().canRedo; }},  // disabled: nothing
        {"zone_lift", first, [&] { return s().clips->size() == 2; }},                 // disabled: nothing
        {"tip_razor", first, [&] { return s().tool == TimelineTool::razor; }},
        {"tip_select", first, [&] { return s().tool == TimelineTool::select; }},
        {"mode_insert", first, [&] { return s().editMode == EditMode::insert; }},
        {"zoom_plus", first, [&] { return std::abs(s().pixelsPerSecond - zoom * 1.4) < 1e-9; }},
        {"zoom_minus", first, [&] { return std::abs(s().pixelsPerSecond - zoom) < 1e-9; }},
        {"track_add_video", first, [&] { return trackCount() == tracks + 1 && (*s().tracks)[0]->label == "V3"; }},
        {"menu_undo", first, [&] { return trackCount() == tracks - 1; }},
        {"track_add_video", [] { return std::size_t{1}; },  // the add-track row's
         [&] { return trackCount() == tracks + 1 && (*s().tracks)[0]->label == "V3"; }},
        {"track_add_audio", [] { return std::size_t{1}; },
         [&] { return trackCount() == tracks + 1 && s().tracks->back()->label == "A3"; }},
        {"track_visibility", [&] { return among("v1", TrackKind::video); }, [&] { return s().trackById("v1")->hidden; }},
        {"track_mute", [&] { return among("a1", TrackKind::audio); }, [&] { return s().trackById("a1")->muted; }},
        {"track_lock", [&] { return among("v2", std::nullopt); }, [&] { return s().isLocked("v2"); }},
        {"track_pan_lane", [&] { return among("a1", TrackKind::audio); }, [&] { return area().panLanes().contains("a1"); }},
        {"track_remove", [&] { return among("a2", std::nullopt); }, [&] { return !s().trackById("a2"); }},
    };
    for (const auto& c : cases) {
        // The checks hold this variable by reference, so refreshing it here makes "tracks + 1"
        // mean one more than just before this click.
        tracks = trackCount();
        pump();
        // Searched afresh for each case, since an earlier click may have rebuilt the headers or
        // added tracks that shift the positions.
        const auto all = ut::findAllByName(root, c.name);
        const std::size_t i = c.index();
        ASSERT_LT(i, all.size()) << c.name;
        ut::clickCentre(*all[i]);
        EXPECT_TRUE(pumpUntil(c.acted)) << c.name << " " << i;
    }
    // The blend switch opens its menu at the pointer; Escape closes it with nothing chosen.
    pump();
    ut::clickCentre(*ut::findAllByName(root, "blend_mode").at(0));
    // An open menu lives in a toplevel of its own, not under the timeline's root, so all toplevels
    // are searched.
    const auto menuShown = [] {
        for (auto* w : Gtk::Window::list_toplevels())
            for (auto* m : ut::findAll<Gtk::Menu>(*w))
                if (m->get_name() == "blend-menu" && m->get_mapped()) return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(menuShown));
    ut::key(*window, GDK_KEY_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !menuShown(); }));
    // The slider's far right is the zoom range's top.
    auto* slider = ut::findByName(root, "zoom_slider");
    ASSERT_TRUE(slider);
    // The last pixel inside the slider: x = width would already lie outside it.
    ut::click(*slider, slider->get_allocated_width() - 1, slider->get_allocated_height() / 2.0);
    EXPECT_TRUE(pumpUntil([&] { return s().pixelsPerSecond > 250; })) << s().pixelsPerSecond;
    shot("timeline_real_clicks");
    // Resting the pointer on a toolbar button shows its tooltip (the catalogue's key here).
    const auto tooltipShown = [](const std::string& text) {
        for (auto* w : Gtk::Window::list_toplevels())
            if (w->get_mapped() && w->get_type_hint() == Gdk::WINDOW_TYPE_HINT_TOOLTIP)
                for (auto* label : ut::findAll<Gtk::Label>(*w))
                    if (label->get_text() == text) return true;
        return false;
    };
    for (const char* tip : {"tip_select", "mode_insert", "zone_in", "track_height_smaller"}) {
        ut::enter(*ut::findByName(root, tip));
        EXPECT_TRUE(pumpUntil([&] { return tooltipShown(tip); })) << tip;
    }
    // Takes the pointer off the toolbar so that it does not stay resting on a button.
    ut::leave(root);
}

// A click after a vertical scroll lands on the row under the pointer: on the empty A2 row it clears
// the selection, so a delete removes nothing, and a secondary click on a clip selects that clip. A
// control run clicks the same rows unscrolled.
TEST_F(TimelineGui, AClickAfterAVerticalScrollHitsTheRowUnderThePointer) {
    namespace ut = talvo::ui::testing;
    // Six more audio tracks make the rows taller than the view, without which there would be
    // nothing to scroll.
    for (int i = 0; i < 6; ++i) timeline->addTrack(TrackKind::audio);
    const auto rowOf = [&](const std::string& id) {
        std::size_t row = 0;
        while ((*timeline->current().tracks)[row]->id != id) ++row;
        return static_cast<double>(row);
    };
    for (const bool scrolled : {false, true}) {
        area().vadj()->set_value(0);
        // Both clips are in group "g", so selecting "v" selects "a" too. That gives the click on
        // the empty row a selection to clear.
        place({clipOf("v", "v1", 0, 8, "g"), clipOf("a", "a1", 0, 8, "g")});
        auto rewound = playback->seek(0);
        timeline->select("v");
        pump();
        ASSERT_TRUE(timeline->current().isSelected("a")) << "grouped";
        if (scrolled) {
            ASSERT_TRUE(pumpUntil([&] { return area().maxV() > 0; }));
            ut::wheel(canvas(), 300, 40, 0, 1, GDK_SHIFT_MASK);
            ASSERT_TRUE(pumpUntil([&] { return area().vOffset() > 0; }));
        }
        // At 3 s A2 is empty while A1 just above holds a clip. yOf() has taken the scroll off, so
        // the hit test has to add it back; if it did not, the click would be read as falling on a
        // row higher up.
        ut::click(canvas(), xOf(3), yOf(rowOf("a2")));
        loop.advance(std::chrono::seconds(1));  // past the double-click wait
        pump();
        EXPECT_TRUE(timeline->current().selectedIds->empty()) << scrolled;
        // With nothing selected this must leave both clips. Had the click hit a clip, or left the
        // old selection, the count would fall below 2.
        timeline->removeSelected();
        EXPECT_EQ(timeline->current().clips->size(), 2u) << scrolled;
        // A secondary click on a shown clip opens the clip's menu, not the empty canvas's.
        ut::rightClick(canvas(), xOf(6), yOf(rowOf("a1")));
        pump();
        EXPECT_TRUE(timeline->current().isSelected("a")) << scrolled;
        // Closes the menu the right click opened, so that it does not take the input of the next
        // run.
        for (auto* w : Gtk::Window::list_toplevels())
            if (w->get_mapped() && w != window.get()) ut::key(*window, GDK_KEY_Escape);
        pump();
    }
}

TEST_F(TimelineGui, WheelZoomsWithCtrlAndScrollsRowsWithShift) {
    for (int i = 0; i < 6; ++i) timeline->addTrack(TrackKind::audio);
    // A clip of 400 seconds reaches far past the right edge, which leaves room for the plain wheel
    // to scroll.
    place({clipOf("a", "v1", 0, 400)});
    const double before = timeline->current().pixelsPerSecond;
    // Dispatched to GTK directly, one notch up with Ctrl. One notch is a factor of 1.15.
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
    // A notch is 50 px but stops at the end of the range, so an overflow of, say, 30 px gives 30.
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
    // Five pixels into the thumb. A bar that put the thumb's start under the pointer would end 5
    // px too far, at t.start + 105 after the motion below instead of t.start + 100.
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
    // Placing and zooming redraw the canvas too, so the counters start from zero after those have
    // settled.
    canvas().resetInvalidations();
    for (int f = 1; f <= 5; ++f) {
        playback->emit(playback->state().copyWith({.isPlaying = true, .position = f}));
        pump();
    }
    const double H = canvas().get_allocated_height();
    // Five position changes, each repainting a strip where the playhead was and one where it is
    // now, make 10. The next line allows each strip 12 px of width over the full height, plus one
    // for rounding.
    EXPECT_EQ(canvas().invalidations(), 10);
    EXPECT_LE(canvas().invalidatedArea(), 5 * 2 * 12 * H + 1);
    // When the playhead leaves the view the view follows: one full redraw.
    canvas().resetInvalidations();
    // Frame 2750 is 110 s, which at 40 px a second lies at 4400 px, well beyond a window 1300 px
    // wide.
    playback->emit(playback->state().copyWith({.isPlaying = true, .position = 25 * 110}));
    pump();
    EXPECT_GT(area().hOffset(), 0);
    EXPECT_GE(canvas().invalidatedArea(), canvas().get_allocated_width() * H);
}

TEST_F(TimelineGui, CursorsByRegionAndScreenshots) {
    TimelineClip t = clipOf("title", "v2", 14, 6);
    // Without a path and with a title this is a title clip, not a media clip. Its label mixes
    // markup characters with 300 letters, so the picture shows both literal text and a name too
    // long for the clip.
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
    // Row 1 is V1. Four seconds is inside "intro" (1 to 9 s), 3 px after 10 s is on the left edge
    // of "b-roll", and nothing lies at 40 s.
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
    // Back to the select tool first, so that the change from "grab" to "not-allowed" at this same
    // point comes from the lock and not from the razor.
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
    // Opening is asynchronous and may yield no engine, so the test waits for the task and then
    // checks the result before using it.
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

    // Adding the clip has already left its mark on the engine's history, so the count is taken
    // just before the gesture.
    auto depth = engine->project->undoDepth();
    // Pressed at the middle of the 3 s clip and dragged 2 * pps = 200 px at this zoom, which is 2
    // s, and one row up.
    drag(canvas(), xOf(start + 1.5), yOf(static_cast<double>(row)), 2 * pps, -H);
    // The engine's step may arrive after the release. Waiting for any change of depth, not for
    // depth + 1, lets the next line catch a gesture that made two steps.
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
    // This depth was taken between the move and the trim, so reaching it again means one undo
    // removed the trim and left the move's step in place.
    ASSERT_TRUE(pumpUntil([&] { return engine->project->undoDepth() == depth; }));
    EXPECT_NEAR(timeline->clip(id)->duration, 3, 0.05);
    EXPECT_EQ(trackOf(id), "V2");
    // Waits for the close while the engine and the media directory, both locals of this test,
    // still exist.
    auto closing = timeline->closeAsync();
    pumpUntil([&] { return closing.done(); });
}

namespace {

// The overlay's answer for a canvas-local point, as the canvas asks them.
std::string overlayCursor(TracksCanvas& canvas, double x, double y) {
    // Walked from the last overlay to the first, and the first one with an answer wins. The clip
    // gestures are asked when no overlay claims the point.
    for (auto o = canvas.overlays().rbegin(); o != canvas.overlays().rend(); ++o)
        if (auto c = (*o)->cursorAt(x, y)) return std::string(*c);
    return std::string(canvas.gestures().cursorAt(x, y));
}

std::string tipText(talvo::ui::support::DelayedTooltip& tip) {
    auto* label = dynamic_cast<Gtk::Label*>(talvo::ui::testing::findByName(tip.popup(), "delayed-tooltip-text"));
    return label ? std::string(label->get_text()) : std::string();
}

Gtk::Menu* attachedMenu(Gtk::Widget& w, const std::string& name) {
    // GTK owns this list, so it is not freed. The result is null until a menu of that name has
    // been attached, which lets callers poll with it inside pumpUntil().
    for (GList* l = gtk_menu_get_for_attach_widget(GTK_WIDGET(w.gobj())); l; l = l->next) {
        auto* menu = Glib::wrap(GTK_MENU(l->data));
        if (menu->get_name() == name) return menu;
    }
    return nullptr;
}

}  // namespace

TEST_F(TimelineGui, CompositionBarsHaveRegionsTipsAndOneStepDrags) {
    place({clipOf("top", "v2", 2, 4), clipOf("low", "v1", 0, 20)});
    ASSERT_TRUE(timeline->addComposition("top"));
    // Adding the composition was a step as well; dropping it lets the depths of 1 and 2 below
    // count the two drags.
    timeline->forgetSnapshots();
    std::vector<std::string> picked;
    view->parts().deps.hooks.compositionPicked = [&](const std::string& id) { picked.push_back(id); };
    timeline->setZoom(50);
    pump();
    const auto bars = compositionBars(timeline->current(), area().index(), area().layout(), 0, 5000);
    ASSERT_EQ(bars.size(), 1u);
    // The box is in content coordinates, so the scroll is taken off to get canvas-local ones. The
    // y is 15 px below the bar's top.
    const double bx = bars[0].box.x - area().hOffset(), by = bars[0].box.y - area().vOffset() + 15;
    const double bw = bars[0].box.w;
    EXPECT_EQ(overlayCursor(canvas(), bx + bw - 4, by), "ew-resize") << "the grip";
    EXPECT_EQ(overlayCursor(canvas(), bx + 10, by), "move") << "the body";
    EXPECT_EQ(overlayCursor(canvas(), xOf(4), yOf(0)), "grab") << "the clip beside it";

    // The hover text after 400 ms, not before: the pointer comes from outside and rests on the bar.
    hover(bx + 10, by);
    // 390 ms is just short of the tip's delay and the 20 ms more make 410, so the two checks
    // enclose the 400 ms from both sides.
    loop.advance(std::chrono::milliseconds(390));
    pump();
    EXPECT_FALSE(canvas().regionTip().shown());
    loop.advance(std::chrono::milliseconds(20));
    pump();
    EXPECT_TRUE(canvas().regionTip().shown());
    EXPECT_EQ(tipText(canvas().regionTip()), "composition_edit_hint");

    // The grip stretched by a second: one gesture, one step.
    const double length = timeline->current().compositions->front()->duration;
    // 50 px at 50 px a second is the one second expected below, starting 4 px inside the bar's
    // right end, on the grip.
    drag(canvas(), bx + bw - 4, by, 50, 0);
    EXPECT_NEAR(timeline->current().compositions->front()->duration, length + 1, 0.03);
    EXPECT_EQ(timeline->undoDepth(), 1u);
    EXPECT_FALSE(timeline->current().interacting);
    // The body across the clip's middle: to its other end, one more step.
    drag(canvas(), bx + 10, by, 150, 0);
    EXPECT_TRUE(timeline->current().compositions->front()->reverse);
    EXPECT_EQ(timeline->undoDepth(), 2u);
    EXPECT_EQ(timeline->clip("low")->start, 0) << "the clip below did not move";

    // A tap picks it; a right click opens the type menu.
    const auto moved = compositionBars(timeline->current(), area().index(), area().layout(), 0, 5000)[0].box;
    const double mx = moved.x - area().hOffset() + moved.w / 2;
    talvo::ui::testing::click(canvas(), mx, by);
    // Exactly one entry also shows that the two drags before it were not taken for taps.
    ASSERT_TRUE(pumpUntil([&] { return picked.size() == 1u; }));
    EXPECT_EQ(timeline->current().selectedTransitionClipId, "top");
    talvo::ui::testing::rightClick(canvas(), mx, by);
    Gtk::Menu* menu = nullptr;
    // The condition stores the menu it finds, so the pointer is set for the lines after it once
    // the wait succeeds.
    ASSERT_TRUE(pumpUntil([&] { return (menu = attachedMenu(canvas(), "composition-type-menu")) && menu->get_mapped(); }));
    EXPECT_EQ(menu->get_children().size(), 10u) << "seven families, a divider, reverse and remove";
    talvo::ui::testing::shoot(*menu, "timeline_composition_type_menu");
    menu->popdown();
    shot("timeline_composition_selected");
}

TEST_F(TimelineGui, MarkerFlagTagsExplainThemselvesAndOpenTheirDialog) {
    TimelineClip c = clipOf("m", "v1", 2, 8);
    // Marker times count from the clip's start: with the clip at 2 s, markers at 1 and 4 s have
    // their flags at 3 and 6 s, which is where x0 and x1 point. The second has no text.
    c.markers = {{1, MarkerCategory::cut, "<b>&_ " + std::string(10000, 'x')}, {4, MarkerCategory::todo, ""}};
    place({c});
    std::vector<std::pair<std::string, std::size_t>> opened;
    view->parts().deps.hooks.markerDialog = [&](const std::string& id, std::size_t i) { opened.emplace_back(id, i); };
    timeline->setZoom(50);
    pump();
    const double tagY = 1 * area().layout().rowHeight + 3 + 5 - area().vOffset();
    const double x0 = xOf(3) + 3, x1 = xOf(6) + 3;
    EXPECT_EQ(overlayCursor(canvas(), x0, tagY), "pointer");
    hover(x0, tagY);
    loop.advance(std::chrono::milliseconds(410));
    pump();
    ASSERT_TRUE(canvas().regionTip().shown());
    const std::string tip = tipText(canvas().regionTip());
    EXPECT_EQ(tip.substr(0, 6), "<b>&_ ") << "shown literally";
    // The 10000 letters have to be cut, and the cut marked. Sizes here are in bytes, and the
    // ellipsis takes three in UTF-8, hence size - 3 below.
    EXPECT_LT(tip.size(), 300u);
    EXPECT_EQ(tip.substr(tip.size() - 3), "…");
    // Straight from one flag to the other, without leaving the canvas: the tip must change to the
    // new flag's text, which for an empty marker is its category's key.
    talvo::ui::testing::movePointer(canvas(), x1, tagY);
    pump();
    loop.advance(std::chrono::milliseconds(410));
    pump();
    EXPECT_EQ(tipText(canvas().regionTip()), "marker_cat_todo");
    send(canvas(), GDK_BUTTON_PRESS, x1, tagY);
    send(canvas(), GDK_BUTTON_RELEASE, x1, tagY);
    pump();
    // The index is the marker's position in the clip's list, so the flag at 6 s is 1.
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::size_t>>{{"m", 1}}));
    std::vector<std::string> menus;
    view->parts().deps.hooks.clipMenu = [&](const std::string& id, double, double) { menus.push_back(id); };
    send(canvas(), GDK_BUTTON_PRESS, x1, tagY, 3);
    send(canvas(), GDK_BUTTON_RELEASE, x1, tagY, 3);
    pump();
    EXPECT_EQ(menus, std::vector<std::string>{"m"}) << "a right click on a tag is the clip's menu";
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(timeline->current().interacting);
    EXPECT_EQ(timeline->clip("m")->start, 2) << "the click was the flag's, not the clip's";
    shot("timeline_marker_flags");
}

TEST_F(TimelineGui, TheBlendMenuOfAMultiplyTrackIsBlueAndTicksMultiply) {
    timeline->setTrackBlendMode("v1", BlendMode::multiply);
    pump();
    // One blend button per video header, top to bottom: V2, V1.
    const auto buttons = talvo::ui::testing::findAllByName(area().headers(), "blend_mode");
    ASSERT_EQ(buttons.size(), 2u);
    Gtk::Widget* button = buttons[1];
    auto pixels = talvo::ui::testing::snapshot(*button);
    int blue = 0;
    const int stride = pixels->get_stride();
    for (int y = 0; y < pixels->get_height(); ++y)
        for (int x = 0; x < pixels->get_width(); ++x) {
            // A pixel is four bytes, blue first on a little-endian machine. The wanted colour has
            // blue 255, green 140 and red 91, which lies within all the limits tested next, with
            // room left for antialiased edges.
            const unsigned char* p = pixels->get_data() + y * stride + x * 4;
            if (p[0] > 200 && p[1] > 110 && p[1] < 170 && p[2] < 120) ++blue;  // B G R of 0x5B8CFF
        }
    EXPECT_GT(blue, 3) << "the layers icon in the selection blue";
    auto alloc = button->get_allocation();
    talvo::ui::testing::click(*button, alloc.get_width() / 2.0, alloc.get_height() / 2.0);
    Gtk::Menu* menu = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (menu = attachedMenu(*button, "blend-menu")) && menu->get_mapped(); }));
    // Writes the menu as one line of text, with "| " for a divider and a star after a ticked row,
    // so that order, grouping and the tick are all checked by one comparison.
    std::string rows;
    for (auto* child : menu->get_children()) {
        if (dynamic_cast<Gtk::SeparatorMenuItem*>(child)) rows += "| ";
        else if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(child)) rows += child->get_name() + (check->get_active() ? "* " : " ");
    }
    EXPECT_EQ(rows, "normal | darken multiply* colorBurn | addition lighten screen colorDodge | overlay hardLight softLight | "
                    "difference exclusion | hue saturation color luminosity ");
    talvo::ui::testing::shoot(*menu, "timeline_blend_menu");
    // Activates the row directly, without a pointer, and the menu is then closed by hand.
    for (auto* child : menu->get_children())
        if (child->get_name() == "screen") dynamic_cast<Gtk::MenuItem*>(child)->activate();
    menu->popdown();
    pump();
    EXPECT_EQ(timeline->current().trackById("v1")->compositeMode, BlendMode::screen);
}

// A composition stretched on the engine library is one step of the engine's own history.
TEST_F(TimelineGui, OnTheRealEngineACompositionDragIsOneUndoStep) {
    const talvo::ui::testing::TempDir media;
    const auto file = talvo::ui::testing::makeMediaFixture(media.path(), "take.webm", {.seconds = 4});
    auto opening = talvo::service::engine::openEditorEngineOn(&talvo::testing::realEngine(), 11);
    ASSERT_TRUE(pumpUntil([&] { return opening.done(); }));
    auto engine = opening.result();
    ASSERT_TRUE(engine.has_value());
    auto begun = timeline->begin(engine->project, engine->facade);
    ASSERT_TRUE(pumpUntil([&] { return begun.done(); }) && begun.result());
    const auto track = [&](const std::string& label) {
        for (const auto& t : *timeline->current().tracks)
            if (t->label == label) return t->id;
        return std::string{};
    };
    // Puts a clip of the same file on V1 and then on V2, by making each the active track in turn.
    // A track that is already active is left as it is.
    for (const char* label : {"V1", "V2"}) {
        if (timeline->current().activeTrackId != track(label)) timeline->setActiveTrack(track(label));
        auto adding = timeline->addMediaClip(label, file.string(), false, 4);
        ASSERT_TRUE(pumpUntil([&] { return adding.done(); }));
    }
    ASSERT_EQ(timeline->current().clips->size(), 2u);
    // The composition belongs to the upper clip, whose id is found through its track because the
    // engine project's ids are not known beforehand.
    std::string upper;
    for (const auto& c : *timeline->current().clips)
        if (c->trackId == track("V2")) upper = c->id;
    ASSERT_FALSE(upper.empty());
    ASSERT_TRUE(timeline->addComposition(upper));
    ASSERT_TRUE(pumpUntil([&] { return !timeline->current().compositions->empty(); }));
    timeline->setZoom(50);
    pump();
    const auto bars = compositionBars(timeline->current(), area().index(), area().layout(), 0, 5000);
    ASSERT_EQ(bars.size(), 1u);
    const double length = bars[0].comp->duration;
    // The grip, 4 px inside the bar's right end and 15 px below its top, in canvas-local
    // coordinates.
    const double gx = bars[0].box.right() - 4 - area().hOffset(), gy = bars[0].box.y + 15 - area().vOffset();
    const auto depth = engine->project->undoDepth();
    drag(canvas(), gx, gy, 50, 0);
    ASSERT_TRUE(pumpUntil([&] { return engine->project->undoDepth() != depth && !timeline->current().interacting; }));
    EXPECT_EQ(engine->project->undoDepth(), depth + 1);
    ASSERT_FALSE(timeline->current().compositions->empty());
    EXPECT_NEAR(timeline->current().compositions->front()->duration, length + 1, 0.05);
    timeline->undo();
    // The depth was read after the composition was added, so a single undo has to take back the
    // stretch and nothing before it.
    ASSERT_TRUE(pumpUntil([&] { return engine->project->undoDepth() == depth; }));
    auto closing = timeline->closeAsync();
    pumpUntil([&] { return closing.done(); });
}
