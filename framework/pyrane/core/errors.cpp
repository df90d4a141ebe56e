/*
 * Routes caught exceptions to one process-wide pair of hooks, falling back to a GLib warning when
 * no hook is set or when the uncaught-error hook does not answer that it handled the error.
 */
#include "pyrane/core/errors.hpp"

#include <glib.h>

namespace pyrane::core {

ErrorHooks& errorHooks() {
    static ErrorHooks hooks;
    return hooks;
}

std::string describe(std::exception_ptr error) {
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void reportUncaught(std::exception_ptr error, const std::string& stack) noexcept {
    // Stays false when the hook is missing or throws, so in both cases the error still reaches the
    // log below.
    bool handled = false;
    try {
        if (auto& hook = errorHooks().onUncaughtError) handled = hook(error, stack);
    } catch (...) {
    }
    if (!handled) g_warning("Uncaught error: %s", describe(error).c_str());
}

void reportFrameworkError(std::exception_ptr error, std::string library) noexcept {
    try {
        FrameworkErrorDetails details{error, describe(error), {}, std::move(library)};
        if (auto& hook = errorHooks().onFrameworkError) {
            hook(details);
            return;
        }
        g_warning("%s: %s", details.library.c_str(), details.description.c_str());
    } catch (...) {
    }
}

}  // namespace pyrane::core
