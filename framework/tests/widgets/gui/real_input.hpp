#pragma once
// Real input through xdotool: a shell script run while the toolkit and the virtual loop keep
// going, so the widgets receive what the X server delivers.
#include <gtkmm.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/ui/support/gui.hpp"

namespace framework_tests {

// The screen position of (x, y) in `widget`.
inline void screenPoint(Gtk::Widget& widget, int x, int y, int& sx, int& sy) {
    Gtk::Widget& top = *widget.get_toplevel();
    int wx = 0, wy = 0, ox = 0, oy = 0;
    widget.translate_coordinates(top, x, y, wx, wy);
    top.get_window()->get_origin(ox, oy);
    sx = ox + wx;
    sy = oy + wy;
}

// Runs `script` with sh; true when it ended within the bound.
inline bool runWhilePumping(pyrane::core::VirtualEventLoop& loop, const std::string& script) {
    Glib::Pid child = 0;
    Glib::spawn_async("", std::vector<std::string>{"sh", "-c", script},
                      Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_DO_NOT_REAP_CHILD, Glib::SlotSpawnChildSetup(), &child);
    int exited = -1;
    auto watch = Glib::signal_child_watch().connect([&](Glib::Pid, int status) { exited = status; }, child);
    bool done = talvo::ui::testing::pumpUntil(loop, [&] { return exited >= 0; }, std::chrono::seconds(60));
    if (!done) ::kill(child, SIGTERM);
    watch.disconnect();
    return done;
}

}  // namespace framework_tests
