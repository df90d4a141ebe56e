#pragma once
// Session time: the duration since a session's origin on a monotonic clock. Loans, transport
// anchors and the picture thread's timing all read it, so a test can replace it.
#include <atomic>
#include <chrono>
#include <cstdint>

#include <te_audio_out/clock.hpp>

namespace te_preview::clock {

using Duration = std::chrono::nanoseconds;

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual Duration now() const = 0;
};

// The monotonic clock; its origin is the moment it was made.
class SteadyClock final : public SessionClock {
 public:
  SteadyClock() : origin_(std::chrono::steady_clock::now()) {}
  Duration now() const override { return std::chrono::steady_clock::now() - origin_; }

 private:
  std::chrono::steady_clock::time_point origin_;
};

// Time moves only when told to.
class ManualClock final : public SessionClock {
 public:
  explicit ManualClock(Duration start = Duration::zero()) : now_(start.count()) {}
  Duration now() const override { return Duration(now_.load()); }
  void set(Duration t) { now_.store(t.count()); }
  void advance(Duration by) { now_.fetch_add(by.count()); }

 private:
  std::atomic<std::int64_t> now_;
};

// The transport's instant for a session time; times before the origin count as the origin.
constexpr te_audio_out::clock::Instant instant(Duration t) {
  const std::int64_t ns = t.count() > 0 ? t.count() : 0;
  return te_audio_out::clock::Instant{static_cast<std::uint64_t>(ns / 1000000000),
                                      static_cast<std::uint32_t>(ns % 1000000000)};
}

}  // namespace te_preview::clock
