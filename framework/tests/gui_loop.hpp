#pragma once
// Driving widget tests on virtual time: the test's loop and the toolkit's events, in turns.
#include <gtkmm.h>

#include <chrono>
#include <functional>

#include "pyrane/core/event_loop.hpp"

namespace guiloop {

// Bounded in real time, not in rounds: a loaded machine may need many rounds for one answer.
inline bool pumpUntil(pyrane::core::VirtualEventLoop& vloop, const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
        vloop.runUntilIdle();
        g_main_context_iteration(nullptr, FALSE);
        if (!done()) g_usleep(1000);
    }
    return done();
}

inline void pump(pyrane::core::VirtualEventLoop& vloop) {
    for (int round = 0; round < 3; ++round) {
        vloop.runUntilIdle();
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }
}

}  // namespace guiloop
