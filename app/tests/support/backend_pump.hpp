#pragma once
// Drives a test's virtual loop and the GLib context until a condition holds. Virtual time moves
// only while no backend request is under way, so a head or connect limit never runs out while the
// loopback fake is still answering on a slow machine: the pump waits on the event instead.
#include <chrono>
#include <functional>

#include "pyrane/client/http/run_client.hpp"
#include "pyrane/testing/glib_pump.hpp"

namespace backend_pump {

inline bool pumpUntil(pyrane::core::VirtualEventLoop& vloop, const std::function<bool()>& done,
                      pyrane::core::Duration virtualStep = std::chrono::milliseconds(100),
                      std::chrono::milliseconds realLimit = std::chrono::seconds(60)) {
    return pyrane::testing::pumpUntil(vloop, done, realLimit, virtualStep,
                                      [] { return pyrane::client::http::RunClient::openExchanges() == 0; });
}

}  // namespace backend_pump
