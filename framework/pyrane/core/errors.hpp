#pragma once
// The application's two top-level error hooks: errors the UI layer reports itself (a view that failed
// to build), and uncaught errors of posted work and of asynchronous tasks nobody awaited.
#include <exception>
#include <functional>
#include <string>

namespace pyrane::core {

struct FrameworkErrorDetails {
    std::exception_ptr error;
    std::string description;  // the UI layer's own description of the failure
    std::string stack;        // empty when there is none
    std::string library;      // which part of the framework caught it
};

struct ErrorHooks {
    // Errors reported by the UI layer.
    std::function<void(const FrameworkErrorDetails&)> onFrameworkError;
    // Uncaught errors; answers whether the error was handled (false lets the default report run).
    std::function<bool(std::exception_ptr, const std::string& stack)> onUncaughtError;
};

ErrorHooks& errorHooks();

// The text form of an error: the message of a std::exception, else a fixed text.
std::string describe(std::exception_ptr error);

// Hands an uncaught error to the hook; when nobody handles it, it is logged.
void reportUncaught(std::exception_ptr error, const std::string& stack = {}) noexcept;
// Hands an error of the UI layer to the hook; without a hook it is logged.
void reportFrameworkError(std::exception_ptr error, std::string library) noexcept;

}  // namespace pyrane::core
