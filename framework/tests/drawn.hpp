#pragma once
// Waiting until a window shows what its widgets hold now: a restyle reaches the screen only with
// the frames painted after it, so shots and pixel checks wait for those frames, not for rounds
// of the main loop.
#include <gtkmm.h>

#include <functional>

namespace framework_tests {

// Asks `widget`'s window for a full redraw and waits until `frames` frames were painted after it
// and the X server has taken them. False when that did not happen within the pump's bound.
inline bool waitDrawn(Gtk::Widget& widget, const std::function<bool(const std::function<bool()>&)>& pumpUntil,
                      int frames = 2) {
    Gtk::Widget* top = widget.get_toplevel();
    if (!top || !top->get_window()) return false;
    GdkWindow* window = top->get_window()->gobj();
    GdkFrameClock* clock = gdk_window_get_frame_clock(window);
    if (!clock) return false;
    int painted = 0;
    auto onPaint = +[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); };
    gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(onPaint), &painted);
    bool done = pumpUntil([&] {
        // Every round asks again, so frames keep coming until enough were painted.
        if (painted < frames) top->queue_draw();
        return painted >= frames;
    });
    g_signal_handler_disconnect(clock, id);
    gdk_display_sync(gdk_window_get_display(window));
    return done;
}

}  // namespace framework_tests
