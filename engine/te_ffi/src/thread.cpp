/*
 * Gives threads a name, kept in full per thread and cut to `os_name_limit` for the system.
 */
#include "te_ffi/thread.hpp"

#include <pthread.h>

namespace te_ffi::thread {

namespace {
thread_local std::string full_name;
}

std::string_view os_name(std::string_view full) noexcept { return full.substr(0, std::min(full.size(), os_name_limit)); }

void name_current(std::string_view full) {
  full_name.assign(full);
  // A cut view has no terminating zero, so it is copied for the C call.
  const std::string shown(os_name(full));
  (void)pthread_setname_np(pthread_self(), shown.c_str());
}

const std::string& current_name() noexcept { return full_name; }

std::thread spawn(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)]() noexcept {
    // An exception leaving this noexcept body would end the process.
    try {
      name_current(name);
      body();
    } catch (...) {
    }
  });
}

}  // namespace te_ffi::thread
