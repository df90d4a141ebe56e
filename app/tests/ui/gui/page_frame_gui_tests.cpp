// The page frame's widgets in a real window: the navigation bar over a real router, toolbar buttons
// and their anchors, the pane splitter and the panel sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "tests/ui/support/fake_frame_clock.hpp"
#include "tests/ui/support/gui.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/shell/editor_bottom_bar.hpp"
#include "ui/widget/editor/shell/editor_panel_sheet.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/shell/editor_tool_divider.hpp"
#include "ui/widget/editor/shell/editor_toolbar_bar.hpp"
#include "ui/widget/editor/shell/pane_splitter.hpp"

namespace {

namespace t = talvo::ui::testing;
namespace ed = talvo::ui::widget::editor;
namespace fs = talvo::ui::widget::editor::feature_search;
namespace core = pyrane::core;
using std::chrono::milliseconds;

// Puts the page frame's widgets into real GTK windows and checks their geometry, pixels, callbacks
// and feature anchors. Two kinds of time are at work: a virtual loop and a fake frame clock are
// stepped by hand for delays and animations, while window layout is awaited in real time. In the
// navigation tests a click or route change passes through the router to the bar, and its indicator
// then moves with the frames drawn. The curve defined here gives the expected indicator position.
// The later fixtures cover the toolbar, anchors, splitter and sheet, which need no router.
double easeOutQuart(double t) { return 1 - std::pow(1 - t, 4); }

// Lets the widget's window draw `frames` frames, so any layout it queued has run.
bool waitFrames(Gtk::Widget& widget, int frames) {
    // The callback returns true to stay installed and counts into this local by reference, so it
    // has to be removed before the function returns, also after a time-out.
    int seen = 0;
    auto id = widget.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        ++seen;
        return true;
    });
    bool ok = t::waitUntil([&] { return seen >= frames; });
    widget.remove_tick_callback(id);
    return ok;
}

// Shared by the navigation bar tests. The router starts on the edit page, so row 1 is lit before
// anything is clicked. The loop, the clock and the router are members and therefore outlive the
// bar that each test creates locally and that refers to them.
struct BarFixture : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    t::FakeFrameClock clock;
    pyrane::routing::Router router{{}, "/editor/edit"};
    int settingsOpened = 0;
    core::Duration frameTime{0};

    // Lets the router's listeners run, then draws one frame `step` after the previous one.
    void frameAfter(milliseconds step) {
        // drawFrame() takes a point in time and not a step, so the steps are summed here and time
        // never runs backwards within a test.
        frameTime += std::chrono::duration_cast<core::Duration>(step);
        clock.drawFrame(frameTime);
        t::pump();
    }
    // Runs the work that a route change has queued but draws no frame on the fake clock, so an
    // animation stays at its start until frameAfter() is called.
    void settle() {
        t::pumpUntil(vloop, [&] { return vloop.pending() == 0; });
    }
    // The bar at the bottom of a window, as the editor places it.
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label page{"page"};
    // The column and its page label belong to the fixture, while window and bar are locals of the
    // test. Declare the bar after the window, as the tests do, so that it is destroyed first.
    void place(t::TestWindow& window, ed::EditorBottomBar& bar) {
        column.pack_start(page, true, true);
        column.pack_start(bar, false, false);
        window.setChild(column);
        window.present();
    }
};

TEST_F(BarFixture, ClickOnAudioNavigatesAndSlidesTheIndicator) {
    t::TestWindow window(1200, 200);
    ed::EditorBottomBar bar(&router, vloop, clock, [&] { ++settingsOpened; });
    place(window, bar);
    ASSERT_FALSE(bar.metrics().compact);
    auto& nav = bar.pageNav();
    auto& indicator = nav.indicator();
    EXPECT_EQ(bar.activeRow(), 1u);
    // Regular items are 74 px wide and the indicator sits at row times 74, so Edit in row 1 gives
    // 74 and Audio in row 3 gives 222.
    EXPECT_EQ(indicator.x(), 74);
    EXPECT_EQ(indicator.line(), 0xFF5B8CFFu);
    t::shoot(bar, "bottom-bar-regular-edit");

    t::clickCentre(nav.item(3));
    EXPECT_EQ(router.location(), "/editor/audio");
    settle();
    EXPECT_EQ(bar.activeRow(), 3u);
    // Sampled on the fake clock: the first frame is the start.
    frameAfter(milliseconds(0));
    EXPECT_DOUBLE_EQ(indicator.x(), 74);
    frameAfter(milliseconds(250));
    // 250 ms is half of the 500 ms slide. The curve gives 1 - 0.5^4 = 0.9375 there, so the
    // indicator has covered 138.75 of the 148 px and stands at 212.75.
    EXPECT_NEAR(indicator.x(), 74 + 148 * easeOutQuart(0.5), 1e-9);
    auto midLine = indicator.line();
    // The line colour is blended along with the movement, so halfway it equals neither page's
    // colour.
    EXPECT_NE(midLine, 0xFF5B8CFFu);
    EXPECT_NE(midLine, 0xFF44A37Au);
    frameAfter(milliseconds(250));
    EXPECT_DOUBLE_EQ(indicator.x(), 222);
    EXPECT_EQ(indicator.line(), 0xFF44A37Au);
    EXPECT_EQ(clock.ticking(), 0u) << "every animation has ended";

    // The indicator's top line in the strip's pixels, under the Audio item.
    auto shot = t::shoot(nav, "bottom-bar-regular-audio-strip");
    // Samples the top pixel row at the middle of an item: 222 + 37 for Audio, and 74 + 37 for Edit
    // in the check after it.
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, 222 + 37, 0), 0xFF44A37A), 2);
    EXPECT_GT(t::colourDistance(t::pixelAt(shot, 74 + 37, 0), 0xFF44A37A), 40) << "Edit's place is no longer lit";
    // And in the whole bar, where nothing of the bar's own is drawn over it.
    auto whole = t::shoot(bar, "bottom-bar-regular-audio");
    int stripLeft = static_cast<int>(bar.metrics().stripLeft);
    // Five items of 74 px make a strip of 370 px, which centred in 1200 px starts at 415. The
    // sample in the whole bar is therefore taken at x = 674.
    EXPECT_EQ(stripLeft, (1200 - 370) / 2);
    EXPECT_LE(t::colourDistance(t::pixelAt(whole, stripLeft + 222 + 37, 0), 0xFF44A37A), 2);
}

TEST_F(BarFixture, EveryPageLightsItsRowAndUnknownRoutesLightNone) {
    t::TestWindow window(1200, 120);
    ed::EditorBottomBar bar(&router, vloop, clock, {});
    place(window, bar);
    // Indexed by row to name the screenshots, so it has to keep the order and the length of
    // navSpecs() when a page is added.
    const char* names[] = {"media", "edit", "transcript", "audio", "deliver"};
    for (std::size_t row = 0; row < ed::kNavPages; ++row) {
        router.go(std::string(ed::navSpecs()[row].route));
        settle();
        // The first frame only fixes the animation's start and the second completes its 500 ms;
        // the third is spare.
        for (int i = 0; i < 3; ++i) frameAfter(milliseconds(500));
        EXPECT_EQ(bar.activeRow(), row);
        for (std::size_t other = 0; other < ed::kNavPages; ++other)
            EXPECT_EQ(bar.pageNav().item(other).active(), other == row);
        t::shoot(bar, std::string("bottom-bar-regular-") + names[row]);
    }
    // A route without a row must clear the highlight, not leave it on the page shown last.
    router.go("/editor/nowhere");
    settle();
    for (int i = 0; i < 3; ++i) frameAfter(milliseconds(500));
    EXPECT_FALSE(bar.activeRow());
    EXPECT_EQ(bar.pageNav().indicator().opacity(), 0);
    for (std::size_t i = 0; i < ed::kNavPages; ++i) EXPECT_FALSE(bar.pageNav().item(i).active());
    // Shifting a pixel right by 24 bits leaves its alpha, so the loop below asks for full
    // transparency at the middle of each item's top edge.
    auto strip = t::shoot(bar.pageNav(), "bottom-bar-no-page");
    for (std::size_t i = 0; i < ed::kNavPages; ++i)
        EXPECT_EQ(t::pixelAt(strip, static_cast<int>(74 * i + 37), 0) >> 24, 0u) << "no top line over item " << i;
}

TEST_F(BarFixture, CompactBarAt959AndRegularAt960) {
    t::TestWindow window(960, 120);
    ed::EditorBottomBar bar(&router, vloop, clock, {});
    place(window, bar);
    // 960 is the smallest regular width. The bar is 56 px high there with items of 74 px; one
    // pixel less gives 36 px and items of 48 px, together 240.
    t::waitUntil([&] { return !bar.metrics().compact && bar.get_allocated_height() == 56; });
    EXPECT_EQ(bar.pageNav().item(0).get_allocated_width(), 74);
    window.resize(959, 120);
    bool shrunk = t::waitUntil([&] { return bar.get_allocated_height() == 36; }, milliseconds(3000));
    ASSERT_TRUE(shrunk) << bar.get_allocated_height() << " compact " << bar.metrics().compact << " info "
                        << bar.info().get_allocated_height() << " gear " << bar.info().gear().get_allocated_height()
                        << " nav " << bar.pageNav().get_allocated_height();
    EXPECT_TRUE(bar.metrics().compact);
    EXPECT_EQ(bar.pageNav().item(0).get_allocated_width(), 48);
    EXPECT_EQ(bar.pageNav().get_allocated_width(), 240);
    t::shoot(bar, "bottom-bar-compact-edit");
}

TEST_F(BarFixture, CompactItemsShowTheirLabelAfter350Ms) {
    t::TestWindow window(700, 120);
    ed::EditorBottomBar bar(&router, vloop, clock, {});
    place(window, bar);
    ASSERT_TRUE(t::waitUntil([&] { return bar.metrics().compact && bar.get_allocated_height() == 36; }));
    // The same item object serves both layouts: this reference is used again after the window has
    // grown to the regular size.
    auto& audio = bar.pageNav().item(3);
    t::enter(audio);
    // One millisecond short of the delay, so the next advance shows that the label appears at
    // exactly 350 ms.
    vloop.advance(milliseconds(349));
    t::pump();
    EXPECT_EQ(audio.shownTooltip(), "");
    vloop.advance(milliseconds(1));
    t::pump();
    EXPECT_EQ(audio.shownTooltip(), audio.label());
    t::leave(audio);
    t::pump();
    EXPECT_EQ(audio.shownTooltip(), "");
    // The regular bar shows labels under the icons and no tooltip.
    window.resize(1200, 120);
    ASSERT_TRUE(t::waitUntil([&] { return !bar.metrics().compact; }));
    t::enter(audio);
    // Nearly three times the compact delay, so a tooltip that was merely late would be caught as
    // well.
    vloop.advance(milliseconds(1000));
    t::pump();
    EXPECT_EQ(audio.shownTooltip(), "");
}

TEST_F(BarFixture, GearOpensTheProjectSettings) {
    t::TestWindow window(1200, 120);
    ed::EditorBottomBar bar(&router, vloop, clock, [&] { ++settingsOpened; });
    place(window, bar);
    t::clickCentre(bar.info().gear());
    EXPECT_EQ(settingsOpened, 1);
    // A click on the gear must not take the keyboard focus from the page being edited.
    EXPECT_FALSE(bar.info().gear().get_focus_on_click());
}

// The loop is declared before the scope built on it, so the scope is destroyed first and never
// refers to a dead loop.
struct ToolFixture : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
};

TEST_F(ToolFixture, ToolbarCapsItsTrailingItems) {
    t::TestWindow window(1000, 600);
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    std::vector<Gtk::Widget*> leading, trailing;
    for (const char* label : {"Cut", "Split", "Ripple"})
        leading.push_back(Gtk::manage(new ed::EditorToolButton({.icon = 0xF415, .label = label})));
    leading.push_back(Gtk::manage(new ed::EditorToolDivider));
    leading.push_back(Gtk::manage(new ed::EditorToolButton({.icon = 0xF40A, .label = "Active", .active = true})));
    for (const char* label : {"Scopes", "Inspector", "A much longer trailing label that must shrink"})
        trailing.push_back(Gtk::manage(new ed::EditorToolButton({.icon = 0xF349, .label = label})));
    ed::EditorToolbarBar bar(leading, trailing);
    column.pack_start(bar, false, false);
    window.setChild(column);
    // The cap is learnt from the first allocation, which then runs once more with it.
    int allocations = 0, cappedAt = -1;
    bar.signal_size_allocate().connect([&](Gtk::Allocation&) {
        ++allocations;
        // Notes the number of the first allocation that sees the cap at 716. The wait below asks
        // for a later one, because only then do the items' widths reflect the cap.
        if (cappedAt < 0 && bar.trailingCap() == 716) cappedAt = allocations;
    });
    window.present();
    ASSERT_TRUE(t::waitUntil([&] { return cappedAt > 0 && allocations > cappedAt; }));
    EXPECT_EQ(bar.layout(), talvo::ui::EditorSize::regular);
    EXPECT_EQ(bar.get_allocated_height(), 44);
    EXPECT_EQ(bar.trailingCap(), 716);
    // The third trailing label is long on purpose: the cap has to be kept by shrinking it and not
    // by dropping an item.
    int trailingWidth = 0;
    for (auto* w : trailing) trailingWidth += w->get_allocated_width();
    EXPECT_LE(trailingWidth, 716);
    t::shoot(bar, "toolbar-regular");
    window.resize(600, 600);
    ASSERT_TRUE(t::waitUntil([&] { return bar.layout() == talvo::ui::EditorSize::compact; }));
    // The trailing items now sit in the one scrolling row, after the leading ones.
    ASSERT_TRUE(t::waitUntil([&] {
        // Each rectangle is an optional that is empty until its widget is laid out, so both are
        // tested before their positions are compared.
        auto r = fs::rectInWindow(*trailing[0]);
        auto l = fs::rectInWindow(*leading.back());
        return r && l && r->x > l->x;
    }));
    // A shared parent proves that the trailing items were moved into the leading items' row and
    // not merely placed beside it.
    EXPECT_EQ(trailing[0]->get_parent(), leading[0]->get_parent());
    ASSERT_TRUE(waitFrames(bar, 2));
    t::shoot(bar, "toolbar-compact");
}

TEST_F(ToolFixture, ButtonRevealPressesItAndNewerBindingSurvives) {
    t::TestWindow window(400, 100);
    Gtk::Box box;
    int olderTaps = 0, newerTaps = 0;
    auto* older = Gtk::manage(new ed::EditorToolButton({.label = "Older", .onTap = [&] { ++olderTaps; },
                                                        .anchorId = "edit.scopes"}));
    box.pack_start(*older, false, false);
    window.setChild(box);
    window.present();
    auto& anchors = fs::FeatureAnchors::instance();
    ASSERT_TRUE(anchors.isBound("edit.scopes"));
    // Revealing an anchor that belongs to a button runs the button's onTap, yet the focus stays
    // where it was.
    anchors.reveal("edit.scopes");
    EXPECT_EQ(olderTaps, 1);
    EXPECT_FALSE(older->has_focus());

    auto* newer = Gtk::manage(new ed::EditorToolButton({.label = "Newer", .onTap = [&] { ++newerTaps; },
                                                        .anchorId = "edit.scopes"}));
    // Before it is laid out the newer button is not bound yet; once shown it takes the id over.
    box.pack_start(*newer, false, false);
    newer->show_all();
    // The id changes hands when the newer button is laid out, so the older one may only be deleted
    // after this wait; otherwise the takeover would not be tested.
    ASSERT_TRUE(t::waitUntil([&] { return fs::rectInWindow(*newer).has_value(); }));
    // On its way out the older button may release only a binding that is still its own. If it
    // cleared the id regardless, the newer button could no longer be found.
    delete older;  // the older view goes away
    t::pump();
    ASSERT_TRUE(anchors.isBound("edit.scopes"));
    anchors.reveal("edit.scopes");
    EXPECT_EQ(newerTaps, 1);
    EXPECT_EQ(olderTaps, 1);

    // An id change unbinds the old id and binds the new one with the same key.
    newer->setAnchorId("edit.inspector");
    EXPECT_FALSE(anchors.isBound("edit.scopes"));
    ASSERT_TRUE(anchors.rectOf("edit.inspector"));
    auto rect = *anchors.rectOf("edit.inspector");
    // Computes the button's place independently, to show that anchor rectangles are relative to
    // the window and not to the parent box.
    auto place = t::boundsIn(*newer, window.window());
    EXPECT_EQ(rect.x, place.get_x());
    EXPECT_EQ(rect.y, place.get_y());
    EXPECT_EQ(rect.width, newer->get_allocated_width());
    // Deleting the current owner does release the id, unlike the deletion of the older button
    // above.
    delete newer;
    EXPECT_FALSE(anchors.isBound("edit.inspector"));
    anchors.reveal("never.bound");  // does nothing
}

TEST_F(ToolFixture, RectOfIsNoneBeforeLayout) {
    t::TestWindow window(400, 100);
    Gtk::Box box;
    window.setChild(box);
    window.present();
    Gtk::Label content("panel");
    fs::FeatureAnchor anchor("media.storage", content);
    EXPECT_FALSE(fs::FeatureAnchors::instance().rectOf("media.storage")) << "not shown";
    box.pack_start(anchor, false, false);
    // The parent is already on screen, so showing maps the anchor immediately, while its
    // allocation waits for the next layout pass. In between rectOf() has to be empty and not
    // report a meaningless rectangle.
    anchor.show_all();
    // Mapped at once inside the shown window, but not yet allocated.
    EXPECT_TRUE(anchor.get_mapped());
    EXPECT_FALSE(fs::FeatureAnchors::instance().rectOf("media.storage"));
    ASSERT_TRUE(t::waitUntil([&] { return fs::FeatureAnchors::instance().rectOf("media.storage").has_value(); }));
    // Renaming a laid-out anchor moves the binding: the new id has a rectangle straight away and
    // the old id is free.
    anchor.setFeatureId("media.other");
    EXPECT_TRUE(fs::FeatureAnchors::instance().rectOf("media.other"));
    EXPECT_FALSE(fs::FeatureAnchors::instance().isBound("media.storage"));
    box.remove(anchor);
}

TEST_F(ToolFixture, SplitterReportsMovementSinceTheLastUpdate) {
    t::TestWindow window(400, 300);
    Gtk::Box columns(Gtk::ORIENTATION_HORIZONTAL);
    Gtk::Box rows(Gtk::ORIENTATION_VERTICAL);
    // Both lists collect the raw deltas, so the tests can check the number and the sign of the
    // reports as well as their total.
    std::vector<double> across, down;
    ed::PaneSplitter vertical(ed::SplitterOrientation::vertical, [&](double d) { across.push_back(d); });
    ed::PaneSplitter horizontal(ed::SplitterOrientation::horizontal, [&](double d) { down.push_back(d); });
    Gtk::Label left("left"), top("top"), bottom("bottom");
    rows.pack_start(top, true, true);
    rows.pack_start(horizontal, false, false);
    rows.pack_start(bottom, true, true);
    columns.pack_start(left, true, true);
    columns.pack_start(vertical, false, false);
    columns.pack_start(rows, true, true);
    window.setChild(columns);
    window.present();
    EXPECT_EQ(vertical.get_allocated_width(), 5);
    EXPECT_EQ(horizontal.get_allocated_height(), 5);
    // The cursor shows the direction of movement, so the vertical divider has the horizontal
    // double arrow and the horizontal one the vertical arrow.
    EXPECT_EQ(gdk_cursor_get_cursor_type(gdk_window_get_cursor(vertical.get_window()->gobj())),
              GDK_SB_H_DOUBLE_ARROW);
    EXPECT_EQ(gdk_cursor_get_cursor_type(gdk_window_get_cursor(horizontal.get_window()->gobj())),
              GDK_SB_V_DOUBLE_ARROW);

    // 4 steps of 10 px right (and some vertical wobble that a vertical divider ignores).
    t::drag(vertical, 2, 100, 42, 130, 4);
    // From 2 to 42 is 40 px in 4 reports of 10. Distances measured from the press would come as
    // 10, 20, 30 and 40 and add up to 100.
    double sum = 0;
    for (double d : across) sum += d;
    EXPECT_DOUBLE_EQ(sum, 40);
    ASSERT_EQ(across.size(), 4u);
    for (double d : across) EXPECT_DOUBLE_EQ(d, 10);

    // A move off the strip and one back onto it reach the divider as crossings, with no motion for
    // its gesture: each still counts, also as the last move before the release.
    across.clear();
    t::press(vertical, 2, 100);
    t::movePointer(vertical, 32, 100);
    t::movePointer(vertical, 3, 100);
    t::release(vertical, 3, 100);
    t::pump();
    // From 2 to 32 is +30, and from 32 back to 3 is -29. The release at 3 adds no report, because
    // nothing moved since.
    EXPECT_EQ(across, (std::vector<double>{30, -29}));
    across.clear();
    t::drag(vertical, 2, 100, 27, 100, 1);
    EXPECT_EQ(across, (std::vector<double>{25}));

    // Thousands of pixels, far outside the window and the screen (where a real pointer stops):
    // reported as they come.
    t::synthetic::drag(horizontal, 50, 2, 50, -3000, 2);
    sum = 0;
    for (double d : down) sum += d;
    // From 2 to -3000 is -3002: the splitter passes movement on unclamped, so limits on the pane
    // sizes are up to whoever receives the reports.
    EXPECT_DOUBLE_EQ(sum, -3002);
}

TEST_F(ToolFixture, SplitterDragEndedByAGrabBreakOrHidingReportsNothingMore) {
    t::TestWindow window(400, 300);
    Gtk::Box columns(Gtk::ORIENTATION_HORIZONTAL);
    int reports = 0;
    ed::PaneSplitter splitter(ed::SplitterOrientation::vertical, [&](double) { ++reports; });
    Gtk::Label left("left"), right("right");
    columns.pack_start(left, true, true);
    columns.pack_start(splitter, false, false);
    columns.pack_start(right, true, true);
    window.setChild(columns);
    window.present();

    // Motions go to the splitter's own window, as the pointer grab of a drag sends them.
    auto moveTo = [&](double x, double y) {
        GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
        // gdk_event_free() drops a reference on the event's window, so the event needs one of its
        // own. Without it the splitter's window would lose a reference with each event.
        e->motion.window = GDK_WINDOW(g_object_ref(splitter.get_window()->gobj()));
        e->motion.send_event = TRUE;
        e->motion.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
        e->motion.x = x;
        e->motion.y = y;
        // Marks the first button as held, as it is in the motions of a real drag.
        e->motion.state = GDK_BUTTON1_MASK;
        // GTK expects a pointer event to carry its device, and an event made by hand has none
        // until it is set.
        gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(e);
        gdk_event_free(e);
    };
    t::press(splitter, 1, 50);
    moveTo(4, 50);
    ASSERT_EQ(reports, 1);
    ASSERT_TRUE(splitter.dragging());
    // GDK sends this when something else takes the pointer grab. No release may follow in that
    // case, so the splitter has to end the drag on this event alone.
    GdkEvent* broken = gdk_event_new(GDK_GRAB_BROKEN);
    broken->grab_broken.window = GDK_WINDOW(g_object_ref(splitter.get_window()->gobj()));
    broken->grab_broken.send_event = TRUE;
    gdk_event_set_device(broken, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(broken);
    gdk_event_free(broken);
    EXPECT_FALSE(splitter.dragging());
    // These moves still have the button marked as held, so the splitter has to go by its own drag
    // state and not by the event's button mask.
    moveTo(40, 50);
    moveTo(-300, 50);
    t::release(splitter, 2, 50);
    EXPECT_EQ(reports, 1);

    // Also shows that the broken grab left nothing behind: a new press starts a drag that reports
    // as usual.
    t::press(splitter, 1, 50);
    moveTo(3, 50);
    ASSERT_EQ(reports, 2);
    splitter.hide();
    t::pump();
    EXPECT_FALSE(splitter.dragging());
    moveTo(30, 50);
    // The splitter is hidden by now, so the release goes to its neighbour. The splitter never sees
    // the end of this drag and must have ended it on hiding.
    t::release(left, 30, 50);
    EXPECT_EQ(reports, 2);
}

struct SheetFixture : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    t::TestWindow window{800, 1000};
    Gtk::Overlay overlay;
    Gtk::Label page{"page"};
    // Held by pointer so that the constructor can add the page to the overlay before the stack is
    // built on it, and so that the destructor can choose the order of release.
    std::unique_ptr<pyrane::ui::layers::LayerStack> layers;
    std::unique_ptr<talvo::ui::support::LayerModalHost> modals;
    SheetFixture() {
        overlay.add(page);
        layers = std::make_unique<pyrane::ui::layers::LayerStack>(overlay);
        modals = std::make_unique<talvo::ui::support::LayerModalHost>(*layers);
        window.setChild(overlay);
        window.present();
    }
    // The modal host was built on the layer stack and the stack on the overlay, so they are
    // released in the opposite order while the window still exists.
    ~SheetFixture() override {
        modals.reset();
        layers.reset();
    }
};

TEST_F(SheetFixture, SheetClosesByItsButtonAndByATapOutside) {
    // Starts at a height that cannot occur, so the later check also proves that the builder was
    // called.
    double told = -1;
    auto sheet = ed::showEditorPanelSheet(*modals, 1000, "Mixer", [&](double available) -> Gtk::Widget* {
        told = available;
        return Gtk::manage(new Gtk::Label("mixer panel"));
    });
    // Searches by name on each call, because the panel appears only after the sheet opens and the
    // second sheet has a new one. GTK reports a height of 1 for a widget without an allocation,
    // hence the test for more than 1.
    auto laidOut = [&] {
        auto* p = t::findByName(overlay, "panel-sheet");
        return p && p->get_mapped() && p->get_allocated_height() > 1;
    };
    ASSERT_TRUE(t::waitUntil(laidOut));
    auto* panel = t::findByName(overlay, "panel-sheet");
    EXPECT_EQ(panel->get_allocated_height(), 720);
    // The sheet gets 720 of the 1000 px passed in, and the builder is told what is left of that
    // below the handle.
    EXPECT_EQ(told, 720 - ed::kSheetHandleHeight);
    auto* close = t::findAs<Gtk::Button>(overlay, "sheet-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->get_tooltip_text(), pyrane::platform::tr("dialog_close"));
    t::shoot(overlay, "panel-sheet");
    t::clickCentre(*close);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return sheet.done(); }));
    EXPECT_EQ(modals->depth(), 0u);

    // A builder that returns null still gives a sheet that opens, lays out and can be dismissed.
    auto again = ed::showEditorPanelSheet(*modals, 1000, "Mixer", [](double) -> Gtk::Widget* { return nullptr; });
    ASSERT_TRUE(t::waitUntil(laidOut));
    ASSERT_EQ(modals->depth(), 1u);
    t::click(page, 400, 50);  // beside the sheet
    // The layer is already off the stack after the click, while the task may still need the loop
    // to run before it is done.
    EXPECT_EQ(modals->depth(), 0u);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return again.done(); }, milliseconds(3000)));
    EXPECT_EQ(modals->depth(), 0u);
}

}  // namespace
