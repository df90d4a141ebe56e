/*
 * Declares the commands a transport accepts, the events it answers with and the object that joins
 * a state, a clock and a driver. Callers pass the current instant into the calls that need one,
 * and those that can change playback return their events as a list. Commands and events are closed
 * variants, so a new kind needs both a struct and an entry in its variant.
 */
#pragma once
// Play, pause, stop, seek and shuttle as a state machine over the transport clock.
#include <cstdint>
#include <variant>
#include <vector>

#include <te_time/rational.hpp>

#include "te_audio_out/clock.hpp"

namespace te_audio_out::transport {

using te_audio_out::clock::ClockMode;
using te_audio_out::clock::Instant;
using te_audio_out::clock::TransportClock;
using te_time::rational::Rational;

enum class TransportState : std::uint8_t { Stopped, Paused, Playing };

namespace command {
struct Play {
  Rational rate;
};
struct Pause {};
struct Stop {};
struct Seek {
  std::int64_t position;
};
struct Shuttle {
  Rational rate;
};
}  // namespace command
using TransportCommand = std::variant<command::Play, command::Pause, command::Stop, command::Seek, command::Shuttle>;

namespace event {
struct Moved {
  TransportState from, to;
  bool operator==(const Moved&) const = default;
};
struct Sought {
  std::int64_t from, to;
  bool operator==(const Sought&) const = default;
};
struct Shuttled {
  Rational from, to;
  bool operator==(const Shuttled&) const = default;
};
// Carries the position together with both clock modes, so a listener can realign without asking
// the transport again.
struct Rephased {
  std::int64_t position;
  ClockMode from, to;
  bool operator==(const Rephased&) const = default;
};
struct Discontinuity {
  bool operator==(const Discontinuity&) const = default;
};
}  // namespace event
using TransportEvent =
    std::variant<event::Moved, event::Sought, event::Shuttled, event::Rephased, event::Discontinuity>;
using Events = std::vector<TransportEvent>;

class Transport {
 public:
  Transport(TransportClock clock, ClockMode driver);

  Events apply(const TransportCommand& command, Instant t);
  Events move_to(TransportState state, Instant t);
  Events retune(Instant t);
  Events set_driver(ClockMode driver, Instant t);
  void set_latency(std::uint32_t frames, Instant t);
  // Moves the clock by a running device (or outside) frame count.
  void report_frames(std::uint64_t count);

  // Answers straight from the clock without looking at state_, so the clock itself must reflect a
  // pause or stop.
  std::int64_t position(Instant t) const { return clock_.position(t); }
  const TransportClock& clock() const { return clock_; }
  TransportState state() const { return state_; }
  ClockMode driver() const { return driver_; }
  // Exposes the stored frame count, which starts at 0.
  std::uint64_t seen() const { return seen_; }

 private:
  TransportClock clock_;
  std::uint64_t seen_ = 0;
  TransportState state_ = TransportState::Stopped;
  // Stored apart from the mode inside clock_, so code that changes one must consider the other.
  ClockMode driver_;
};

}  // namespace te_audio_out::transport
