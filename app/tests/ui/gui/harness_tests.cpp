// The input layers themselves: real input through the X server reaches what a user's pointer and
// keyboard would (and only that), and the synthesised events of the toolkit-level layer arrive as
// the toolkit expects them.
#include <gtest/gtest.h>

#include "tests/ui/support/gui.hpp"

namespace t = talvo::ui::testing;

namespace {

// A canvas under an entry, recording the presses (count, button, with Shift), the drag's end, the
// wheel's directions and smooth deltas it hears.
struct Canvas : ::testing::Test {
    t::TestWindow window{400, 300};
    Gtk::DrawingArea area;
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
    Gtk::Entry entry;
    Glib::RefPtr<Gtk::GestureMultiPress> presses = Gtk::GestureMultiPress::create(area);
    Glib::RefPtr<Gtk::GestureDrag> dragging = Gtk::GestureDrag::create(area);
    std::vector<std::pair<int, unsigned>> pressed;
    unsigned shiftedPresses = 0;
    double dragX = 0, dragY = 0, smoothY = 0;
    std::vector<GdkScrollDirection> scrolls;

    void SetUp() override {
        area.set_name("canvas");
        area.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK |
                        Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
        column.pack_start(entry, false, false);
        column.pack_start(area, true, true);
        window.setChild(column);
        presses->set_button(0);
        presses->signal_pressed().connect([this](int n, double, double) {
            pressed.emplace_back(n, presses->get_current_button());
            GdkModifierType state{};
            if (gtk_get_current_event_state(&state) && (state & GDK_SHIFT_MASK)) ++shiftedPresses;
        });
        dragging->signal_drag_end().connect([this](double x, double y) {
            dragX = x;
            dragY = y;
        });
        area.signal_scroll_event().connect([this](GdkEventScroll* e) {
            scrolls.push_back(e->direction);
            if (e->direction == GDK_SCROLL_SMOOTH) smoothY += e->delta_y;
            return true;
        });
        window.present();
    }
    // Clicks, a double click, a right click and a drag: single presses apart in time, a count of
    // two, then the drag's own press.
    void expectClicks() {
        using P = std::pair<int, unsigned>;
        EXPECT_EQ(pressed, (std::vector<P>{{1, 1}, {1, 1}, {1, 1}, {2, 1}, {1, 3}, {1, 1}}));
        EXPECT_NEAR(dragX, 100, 0.5);
        EXPECT_NEAR(dragY, 50, 0.5);
    }
};

}  // namespace

TEST_F(Canvas, RealPointerAndKeysArriveAsTheToolkitExpectsThem) {
    t::click(area, 20, 20);
    t::click(area, 20, 20);
    t::doubleClick(area, 50, 50);
    t::rightClick(area, 60, 60);
    t::drag(area, 30, 40, 130, 90);
    expectClicks();
    // A shifted click is one press more, and the only one with Shift.
    t::click(area, 70, 70, 1, GDK_SHIFT_MASK);
    EXPECT_EQ(pressed.size(), 7u);
    EXPECT_EQ(shiftedPresses, 1u);

    // A wheel turns in notches, however smooth a delta is asked for.
    t::wheel(area, 10, 10, 0, 1);
    t::wheel(area, 10, 10, 0, -1);
    t::wheel(area, 10, 10, 0, 2, 0, true);
    EXPECT_EQ(scrolls, (std::vector<GdkScrollDirection>{GDK_SCROLL_DOWN, GDK_SCROLL_UP, GDK_SCROLL_DOWN, GDK_SCROLL_DOWN}));

    // Keys go to the focus widget of the window that has the X server's focus; shifted keys and
    // letters of other languages come through too.
    entry.grab_focus();
    t::typeText(window.window(), "Clip 1 łż!");
    t::key(window.window(), GDK_KEY_BackSpace);
    EXPECT_EQ(entry.get_text(), "Clip 1 łż");
    t::key(window.window(), GDK_KEY_a, GDK_CONTROL_MASK);  // select all, through the entry's key bindings
    int start = 0, end = 0;
    EXPECT_TRUE(entry.get_selection_bounds(start, end));
    EXPECT_EQ(end - start, 9);
}

TEST_F(Canvas, SynthesisedGesturesArriveAsTheToolkitExpectsThem) {
    ASSERT_EQ(t::findByName(window.window(), "canvas"), &area);
    t::synthetic::click(area, 20, 20);
    t::synthetic::click(area, 20, 20);
    t::synthetic::doubleClick(area, 50, 50);
    t::synthetic::rightClick(area, 60, 60);
    t::synthetic::drag(area, 30, 40, 130, 90);
    expectClicks();

    t::synthetic::wheel(area, 10, 10, 0, 1);
    t::synthetic::wheel(area, 10, 10, 0, -1);
    t::synthetic::wheel(area, 10, 10, 0, 2.5, 0, true);
    EXPECT_EQ(scrolls, (std::vector<GdkScrollDirection>{GDK_SCROLL_DOWN, GDK_SCROLL_UP, GDK_SCROLL_SMOOTH}));
    EXPECT_EQ(smoothY, 2.5);

    entry.grab_focus();
    t::synthetic::typeText(window.window(), "clip 1");
    t::synthetic::key(window.window(), GDK_KEY_BackSpace);
    EXPECT_EQ(entry.get_text(), "clip ");
    t::synthetic::key(window.window(), GDK_KEY_a, GDK_CONTROL_MASK);
    int start = 0, end = 0;
    EXPECT_TRUE(entry.get_selection_bounds(start, end));
    EXPECT_EQ(end - start, 5);
}

// The X server picks the window a press goes to, as for a user: an event box whose input window
// lies below its drawing area's own window never hears the press, one above it does.
TEST(HarnessTest, RealPressesFollowTheWindowsStacking) {
    t::TestWindow window(200, 100);
    Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL);
    struct Boxed {
        Gtk::EventBox box;
        Gtk::DrawingArea area;
        int presses = 0;
    } below, above;
    for (Boxed* b : {&below, &above}) {
        b->area.set_size_request(60, 60);
        b->box.set_visible_window(false);
        b->box.add(b->area);
        b->box.signal_button_press_event().connect([b](GdkEventButton*) {
            ++b->presses;
            return true;
        });
        row.pack_start(b->box, false, false);
    }
    above.box.set_above_child(true);
    window.setChild(row);
    window.present();
    t::clickCentre(below.box);
    t::clickCentre(above.box);
    EXPECT_EQ(below.presses, 0);
    EXPECT_EQ(above.presses, 1);
    t::synthetic::clickCentre(below.box);  // the toolkit-level layer aims where the server would
    EXPECT_EQ(below.presses, 0);
}
