#pragma once
// For benchmarks of widgets on a display: runs the main loop until a widget has drawn once more.
#include <gtkmm.h>

inline void untilDrawn(Gtk::Widget& widget) {
    bool drawn = false;
    auto c = widget.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
    }, true);
    widget.queue_draw();
    while (!drawn) Gtk::Main::iteration(true);
    c.disconnect();
}
