// The synthesised input itself: the toolkit's gestures and event signals see what a real pointer
// and keyboard would send.
#include <gtest/gtest.h>

#include "tests/ui/support/gui.hpp"

namespace t = talvo::ui::testing;

TEST(HarnessTest, PointerGesturesArriveAsTheToolkitExpectsThem) {
    t::TestWindow window(400, 300);
    Gtk::DrawingArea area;
    area.set_name("canvas");
    area.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
                    Gdk::SMOOTH_SCROLL_MASK);
    Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
    Gtk::Entry entry;
    column.pack_start(entry, false, false);
    column.pack_start(area, true, true);
    window.setChild(column);
    auto presses = Gtk::GestureMultiPress::create(area);
    presses->set_button(0);
    std::vector<std::pair<int, unsigned>> pressed;  // (count, button)
    presses->signal_pressed().connect(
        [&](int n, double, double) { pressed.emplace_back(n, presses->get_current_button()); });
    auto dragging = Gtk::GestureDrag::create(area);
    double dragX = 0, dragY = 0;
    dragging->signal_drag_end().connect([&](double x, double y) {
        dragX = x;
        dragY = y;
    });
    std::vector<GdkScrollDirection> scrolls;
    double smoothY = 0;
    area.signal_scroll_event().connect([&](GdkEventScroll* e) {
        scrolls.push_back(e->direction);
        if (e->direction == GDK_SCROLL_SMOOTH) smoothY += e->delta_y;
        return true;
    });
    window.present();
    ASSERT_EQ(t::findByName(window.window(), "canvas"), &area);

    t::click(area, 20, 20);
    t::click(area, 20, 20);  // apart in time: a second single press, no double
    t::doubleClick(area, 50, 50);
    t::rightClick(area, 60, 60);
    ASSERT_EQ(pressed.size(), 5u);
    EXPECT_EQ(pressed[0], std::make_pair(1, 1u));
    EXPECT_EQ(pressed[1], std::make_pair(1, 1u));
    EXPECT_EQ(pressed[3], std::make_pair(2, 1u));
    EXPECT_EQ(pressed[4], std::make_pair(1, 3u));

    t::drag(area, 30, 40, 130, 90);
    EXPECT_NEAR(dragX, 100, 0.5);
    EXPECT_NEAR(dragY, 50, 0.5);

    t::wheel(area, 10, 10, 0, 1);
    t::wheel(area, 10, 10, 0, -1);
    t::wheel(area, 10, 10, 0, 2.5, 0, true);
    EXPECT_EQ(scrolls, (std::vector<GdkScrollDirection>{GDK_SCROLL_DOWN, GDK_SCROLL_UP, GDK_SCROLL_SMOOTH}));
    EXPECT_EQ(smoothY, 2.5);

    entry.grab_focus();
    t::typeText(window.window(), "clip 1");
    t::key(window.window(), GDK_KEY_BackSpace);
    EXPECT_EQ(entry.get_text(), "clip ");
    t::key(window.window(), GDK_KEY_a, GDK_CONTROL_MASK);  // select all, through the entry's key bindings
    int start = 0, end = 0;
    EXPECT_TRUE(entry.get_selection_bounds(start, end));
    EXPECT_EQ(end - start, 5);
}
