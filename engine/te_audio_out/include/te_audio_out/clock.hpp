#pragma once
// The preview's playback position as a function of time, device frames or outside counts.
#include <cstdint>

#include <te_time/rational.hpp>

namespace te_audio_out::clock {

// An instant of the monotonic clock.
struct Instant {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Instant&) const = default;
};

enum class ClockMode : std::uint8_t { Hardware, Synthetic, External };

struct TransportClock {
  Instant anchor_at{};
  te_time::rational::Rational speed = te_time::rational::Rational::constant(1, 1);
  std::int64_t anchor = 0;
  std::int64_t advance = 0;
  std::uint32_t sample_rate = 48000;
  std::uint32_t latency = 0;
  bool running = false;
  ClockMode mode = ClockMode::Synthetic;

  std::int64_t position(Instant t) const;
  __int128 elapsed_samples(Instant t) const;
  // Moves the anchor to t without moving the position.
  void reanchor(Instant t);
};

}  // namespace te_audio_out::clock
