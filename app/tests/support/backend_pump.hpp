#pragma once
// Drives a test's virtual loop and the GLib context until a condition holds, moving virtual time
// only while the fake backend is settled, so no head or connect limit overtakes an answer that is
// still on its way on a slow machine.
#include <chrono>
#include <functional>

#include "pyrane/testing/glib_pump.hpp"
#include "tests/support/fake_backend.hpp"

namespace backend_pump {

inline bool pumpUntil(pyrane::core::VirtualEventLoop& vloop, const fake_backend::FakeBackend& backend,
                      const std::function<bool()>& done,
                      pyrane::core::Duration virtualStep = std::chrono::milliseconds(250),
                      std::chrono::milliseconds realLimit = std::chrono::seconds(60)) {
    return pyrane::testing::pumpUntil(vloop, done, realLimit, virtualStep, [&] { return backend.settled(); });
}

}  // namespace backend_pump
