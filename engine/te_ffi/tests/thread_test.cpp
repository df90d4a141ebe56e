// Thread names: the OS keeps 15 bytes, the logs the whole name.

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/syscall.h>

#include <fstream>
#include <future>
#include <string>

#include "te_ffi/thread.hpp"

namespace te_ffi::thread {
namespace {

// Starts threads through spawn and checks that the full name stays readable inside the thread
// while Linux, asked through /proc, reports the cut one, and that an exception in a body does not
// end the program.
std::string comm_of(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(ThreadName, TheOsGetsFifteenBytesTheLogsAll) {
  struct Case {
    std::string full, shown;
  };
  // The 16 characters of te-preview-sound lose their last one, while a name of exactly 15 is kept
  // whole.
  const Case cases[] = {
      {"te-preview", "te-preview"},
      {"te-preview-sound", "te-preview-soun"},
      {"te-render-123456789", "te-render-12345"},
      {"exactly-15-byte", "exactly-15-byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(os_name(c.full), c.shown);
    std::promise<std::pair<std::string, std::string>> seen;
    std::promise<void> done;
    auto t = spawn(c.full, [&] {
      seen.set_value({current_name(), comm_of(syscall(SYS_gettid))});
      done.get_future().wait();
    });
    const auto [logged, os] = seen.get_future().get();
    done.set_value();
    t.join();
    EXPECT_EQ(logged, c.full);
    EXPECT_EQ(os, c.shown);
  }
}

TEST(ThreadName, AThrowingBodyEndsOnlyItsThread) {
  // An exception leaving a std::thread's function would call std::terminate, so getting past the
  // join shows that it was caught inside.
  auto t = spawn("te-throws", [] { throw std::runtime_error("pass failed"); });
  t.join();
  EXPECT_EQ(current_name(), "");
}

}  // namespace
}  // namespace te_ffi::thread
