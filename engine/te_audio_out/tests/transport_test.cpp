/*
 * Checks a playback clock and the transport that drives it. The clock turns an instant into a
 * sample position, from an anchor and elapsed time in synthetic mode, or from reported frames in
 * hardware and external mode. The transport applies commands at a given instant, re-anchors the
 * clock and returns the events that tell what changed. Instants are passed in, so the tests need
 * no real time.
 */
#include <gtest/gtest.h>

#include <limits>

#include <te_audio_out/transport.hpp>

using namespace te_audio_out::transport;
using te_audio_out::clock::ClockMode;
using te_audio_out::clock::Instant;
using te_audio_out::clock::TransportClock;

namespace {
const Rational one = Rational::constant(1, 1);
constexpr Instant t0{100, 0};
constexpr Instant t1{101, 500000000};  // 1.5 s after t0
}  // namespace

TEST(Clock, Positions) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // In the rows the third and fourth clock values are the anchor position and the reported frames,
  // followed by the sample rate and the latency. Hardware mode subtracts the latency and stops at
  // zero: 1000 - 512 gives 488, while 100 - 512 gives 0. External mode ignores the latency: 7 - 3
  // is 4.
  struct Case {
    const char* name;
    TransportClock clock;
    Instant at;
    std::int64_t want;
  } cases[] = {
      {"synthetic 1/1 after 1.5 s", {t0, one, 10, 0, 48000, 0, true, ClockMode::Synthetic}, t1, 10 + 72000},
      {"synthetic -1/2", {t0, Rational::constant(-1, 2), 10, 0, 48000, 0, true, ClockMode::Synthetic}, t1, 10 - 36000},
      {"synthetic halves go away from zero", {t0, Rational::constant(1, 3), 0, 0, 1, 0, true, ClockMode::Synthetic},
       Instant{101, 500000000}, 1},  // 1.5 / 3 = 0.5
      {"synthetic before the anchor", {t1, one, 5, 0, 48000, 0, true, ClockMode::Synthetic}, t0, 5},
      {"synthetic stopped", {t0, one, 5, 0, 48000, 0, false, ClockMode::Synthetic}, t1, 5},
      {"hardware under latency", {t0, one, 7, 100, 48000, 512, true, ClockMode::Hardware}, t1, 7},
      {"hardware past latency", {t0, one, 7, 1000, 48000, 512, true, ClockMode::Hardware}, t1, 7 + 488},
      // a sink that swallows samples at once: a quarter second ahead of real time at most
      {"hardware ahead of time", {t0, one, 7, 10000000, 48000, 512, true, ClockMode::Hardware}, t1, 7 + 72000 + 12000},
      {"hardware at its anchor", {t0, one, 7, 100000, 48000, 0, true, ClockMode::Hardware}, t0, 7 + 12000},
      {"external", {t0, one, 7, -3, 48000, 512, true, ClockMode::External}, t1, 4},
      {"external saturates", {t0, one, max, 5, 48000, 0, true, ClockMode::External}, t1, max},
      // rates from outside: products beyond 128 bits saturate instead of wrapping
      {"huge rate", {Instant{0, 0}, Rational::constant(max, 1), 0, 0, 4294967295u, 0, true, ClockMode::Synthetic},
       Instant{UINT64_MAX, 999999999}, max},
      {"huge negative rate",
       {Instant{0, 0}, Rational::constant(min + 1, 1), 0, 0, 4294967295u, 0, true, ClockMode::Synthetic},
       Instant{UINT64_MAX, 0}, min},
      {"huge denominator", {t0, Rational::constant(1, max), 0, 0, 48000, 0, true, ClockMode::Synthetic}, t1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.clock.position(c.at), c.want) << c.name;
}

TEST(Transport, PlayPauseWithAHardwareDriver) {
  Transport tr(TransportClock{}, ClockMode::Hardware);
  auto ev = tr.apply(command::Play{one}, t0);
  // At normal speed the hardware driver takes over the clock, which was synthetic while stopped.
  EXPECT_EQ(ev, (Events{event::Moved{TransportState::Stopped, TransportState::Playing},
                        event::Rephased{0, ClockMode::Synthetic, ClockMode::Hardware}}));
  tr.report_frames(4800);
  // 4800 is far below the 72000 samples that 1.5 s allow, so the reported count decides.
  EXPECT_EQ(tr.position(t1), 4800);
  ev = tr.apply(command::Pause{}, t1);
  EXPECT_EQ(ev, (Events{event::Moved{TransportState::Playing, TransportState::Paused}, event::Discontinuity{},
                        event::Rephased{4800, ClockMode::Hardware, ClockMode::Synthetic}}));
  EXPECT_EQ(tr.position(Instant{500, 0}), 4800);  // paused: time no longer moves it
}

TEST(Transport, SeekAndShuttle) {
  Transport tr(TransportClock{}, ClockMode::Hardware);
  tr.apply(command::Play{one}, t0);
  // Seeking to the current position yields no events.
  EXPECT_TRUE(tr.apply(command::Seek{0}, t0).empty());
  EXPECT_EQ(tr.apply(command::Seek{500}, t0), (Events{event::Sought{0, 500}, event::Discontinuity{}}));
  const Rational two = Rational::constant(2, 1);
  // A rate other than one takes the clock away from the hardware driver; it carries on from 500 in
  // synthetic mode.
  EXPECT_EQ(tr.apply(command::Shuttle{two}, t0),
            (Events{event::Shuttled{one, two}, event::Discontinuity{},
                    event::Rephased{500, ClockMode::Hardware, ClockMode::Synthetic}}));
  EXPECT_EQ(tr.state(), TransportState::Playing);
  // 1.5 s at 48000 Hz and rate 2 is 144000 samples.
  EXPECT_EQ(tr.position(t1), 500 + 144000);  // synthetic at twice the speed
  EXPECT_TRUE(tr.apply(command::Shuttle{two}, t1).empty());
  // Playing again while playing only changes the rate.
  EXPECT_EQ(tr.apply(command::Play{one}, t1),
            (Events{event::Shuttled{two, one}, event::Rephased{144500, ClockMode::Synthetic, ClockMode::Hardware}}));
}

TEST(Transport, StateTable) {
  using S = TransportState;
  // With a synthetic driver the clock keeps its mode, so no Rephased event adds to the counts.
  // Stopping while already stopped yields nothing.
  struct Case {
    S from;
    TransportCommand cmd;
    S to;
    std::size_t events;
  } cases[] = {
      {S::Stopped, command::Pause{}, S::Paused, 1},  {S::Paused, command::Stop{}, S::Stopped, 1},
      {S::Paused, command::Play{one}, S::Playing, 1}, {S::Playing, command::Stop{}, S::Stopped, 2},
      {S::Stopped, command::Stop{}, S::Stopped, 0},
  };
  for (const auto& c : cases) {
    Transport tr(TransportClock{}, ClockMode::Synthetic);
    // Puts the transport into the starting state; the events counted below are those of the
    // command alone.
    tr.move_to(c.from, t0);
    const auto ev = tr.apply(c.cmd, t1);
    EXPECT_EQ(tr.state(), c.to);
    EXPECT_EQ(ev.size(), c.events);
    EXPECT_EQ(tr.clock().running, c.to == S::Playing);
  }
}

TEST(Transport, FreezesARunningClockAndCountsFrames) {
  TransportClock running{Instant{0, 0}, one, 0, 0, 48000, 0, true, ClockMode::External};
  Transport tr(running, ClockMode::External);
  // A clock handed over running is stopped by the constructor, with its anchor unchanged.
  EXPECT_FALSE(tr.clock().running);
  EXPECT_EQ(tr.clock().anchor, 0);
  tr.report_frames(100);
  tr.report_frames(50);  // a smaller count adds nothing
  tr.report_frames(300);
  // The reports add 100, then nothing, then 300 - 50 = 250: the smaller count becomes the base for
  // the next difference. External reports move the position although the clock is not running.
  EXPECT_EQ(tr.position(t1), 350);
  tr.set_latency(200, t1);
  EXPECT_EQ(tr.position(t1), 350);  // re-anchoring keeps the position
  // Setting the same driver again yields no events, and the last seen count is zero afterwards.
  EXPECT_TRUE(tr.set_driver(ClockMode::External, t1).empty());
  EXPECT_EQ(tr.seen(), 0u);
}
