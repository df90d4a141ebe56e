/*
 * Runs the playback state machine on top of a TransportClock and returns the effects of commands
 * as events. apply carries out a command and then calls retune, which picks the clock mode from
 * the driver, the state and the speed. Before the speed, mode, latency or running flag changes,
 * the clock is reanchored, so the position reached so far is kept and the change acts only from
 * there on.
 */
#include "te_audio_out/transport.hpp"

#include <limits>

namespace te_audio_out::transport {

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

void append(Events& to, Events more) {
  for (auto& e : more) to.push_back(std::move(e));
}
}  // namespace

Transport::Transport(TransportClock clock, ClockMode driver) : clock_(clock), driver_(driver) {
  // A clock handed in running is halted at the position it gives for the zero instant.
  if (clock_.running) {
    clock_.reanchor(Instant{});
    clock_.running = false;
  }
}

Events Transport::move_to(TransportState s, Instant t) {
  if (s == state_) return {};
  const TransportState old = state_;
  state_ = s;
  const bool playing = s == TransportState::Playing;
  // Only entering or leaving Playing touches the clock; going from Paused to Stopped changes the
  // state alone.
  if (playing != clock_.running) {
    clock_.reanchor(t);
    clock_.running = playing;
  }
  Events out{event::Moved{old, s}};
  if (old == TransportState::Playing) out.emplace_back(event::Discontinuity{});
  return out;
}

Events Transport::apply(const TransportCommand& command, Instant t) {
  Events out;
  auto rerate = [&](Rational r) {
    if (r == clock_.speed) return false;
    // Must come before the new speed is stored, or the time already played would be measured at
    // the new rate.
    clock_.reanchor(t);
    const Rational old = clock_.speed;
    clock_.speed = r;
    out.emplace_back(event::Shuttled{old, r});
    return true;
  };
  std::visit(Overload{
                 [&](const command::Play& c) {
                   // The result is ignored: a Play that changes the rate reports Shuttled but no
                   // Discontinuity for it.
                   rerate(c.rate);
                   append(out, move_to(TransportState::Playing, t));
                 },
                 [&](const command::Pause&) { append(out, move_to(TransportState::Paused, t)); },
                 [&](const command::Stop&) { append(out, move_to(TransportState::Stopped, t)); },
                 [&](const command::Seek& c) {
                   const std::int64_t p = clock_.position(t);
                   if (c.position != p) {
                     // Sets by hand what reanchor would set, because the new anchor is the target
                     // and not the current position.
                     clock_.anchor = c.position;
                     clock_.anchor_at = t;
                     clock_.advance = 0;
                     out.emplace_back(event::Sought{p, c.position});
                     out.emplace_back(event::Discontinuity{});
                   }
                 },
                 [&](const command::Shuttle& c) {
                   if (rerate(c.rate)) out.emplace_back(event::Discontinuity{});
                 },
             },
             command);
  // Comes last because it reads the state and speed the command has just set.
  append(out, retune(t));
  return out;
}

Events Transport::retune(Instant t) {
  ClockMode wanted = driver_;
  if (driver_ == ClockMode::Hardware) {
    const bool unit = clock_.speed.num() == 1 && clock_.speed.den() == 1;
    // Device frames drive the clock only while playing at 1/1; a pause or a shuttle to 2/1
    // switches to Synthetic.
    wanted = state_ == TransportState::Playing && unit ? ClockMode::Hardware : ClockMode::Synthetic;
  }
  if (wanted == clock_.mode) return {};
  const ClockMode old = clock_.mode;
  clock_.reanchor(t);
  clock_.mode = wanted;
  return Events{event::Rephased{clock_.anchor, old, wanted}};
}

Events Transport::set_driver(ClockMode driver, Instant t) {
  driver_ = driver;
  // A new driver counts from zero: after an old count of 48000, a first report of 1024 must add
  // 1024, not 0.
  seen_ = 0;
  return retune(t);
}

void Transport::set_latency(std::uint32_t frames, Instant t) {
  clock_.reanchor(t);
  clock_.latency = frames;
}

void Transport::report_frames(std::uint64_t count) {
  if (clock_.mode != ClockMode::Synthetic) {
    std::uint64_t delta = count > seen_ ? count - seen_ : 0;
    constexpr std::uint64_t cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (delta > cap) delta = cap;
    const auto d = static_cast<std::int64_t>(delta);
    // Compares against the maximum less d, so the test itself cannot overflow and advance
    // saturates.
    clock_.advance = clock_.advance > std::numeric_limits<std::int64_t>::max() - d
                         ? std::numeric_limits<std::int64_t>::max()
                         : clock_.advance + d;
  }
  // Updated in Synthetic mode too, so frames reported meanwhile are not added in one jump when the
  // mode changes back.
  seen_ = count;
}

}  // namespace te_audio_out::transport
