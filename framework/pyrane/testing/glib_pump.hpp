#pragma once
// Test support: drives the GLib default context (child process pipes, exits) together with a
// virtual event loop until a condition holds, bounded in real time.
#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "pyrane/core/event_loop.hpp"

namespace pyrane::testing {

// `virtualStep` > 0 also moves virtual time forward on every round, so timers fall due; with
// `mayAdvance`, only on rounds where it holds, so virtual limits never overtake real work in flight
// (a loaded machine can take hundreds of rounds to answer one loopback request).
inline bool pumpUntil(core::VirtualEventLoop& vloop, const std::function<bool()>& done,
                      std::chrono::milliseconds realLimit = std::chrono::seconds(20),
                      core::Duration virtualStep = core::Duration(0),
                      const std::function<bool()>& mayAdvance = {}) {
    auto until = std::chrono::steady_clock::now() + realLimit;
    while (true) {
        bool worked = false;
        while (g_main_context_iteration(nullptr, FALSE)) worked = true;
        if (vloop.runUntilIdle() > 0) worked = true;
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        if (virtualStep.count() > 0 && (!mayAdvance || mayAdvance())) vloop.advance(virtualStep);
        if (!worked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace pyrane::testing
