#pragma once
// Names of the engine's threads. Linux refuses a name longer than 15 bytes outright, so the OS
// is given the first 15 ("te-preview-sound" shows as "te-preview-soun") and the full name is
// kept for log lines.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace te_ffi::thread {

inline constexpr std::size_t os_name_limit = 15;

// The first 15 bytes of a name.
std::string_view os_name(std::string_view full) noexcept;
// Names the calling thread; an OS refusal is ignored (the name is only for people).
void name_current(std::string_view full);
// The full name given to the calling thread, empty when none was.
const std::string& current_name() noexcept;

// Starts a thread with that name around the body; whatever the body throws ends the thread
// quietly instead of the process. Fails with the system error when no thread can be started.
std::thread spawn(std::string name, std::function<void()> body);

}  // namespace te_ffi::thread
