#include "te_audio_out/clock.hpp"

#include <limits>

namespace te_audio_out::clock {

namespace {

using i128 = __int128;
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

std::int64_t clamp64(i128 v) {
  if (v > i64_max) return i64_max;
  if (v < i64_min) return i64_min;
  return static_cast<std::int64_t>(v);
}

std::int64_t add_sat(std::int64_t a, i128 b) { return clamp64(static_cast<i128>(a) + b); }

// Nanoseconds from a to b, 0 when b is earlier; fits in 128 bits for any two instants.
i128 elapsed_ns(Instant a, Instant b) {
  const i128 na = static_cast<i128>(a.secs) * 1000000000 + a.nanos;
  const i128 nb = static_cast<i128>(b.secs) * 1000000000 + b.nanos;
  return nb > na ? nb - na : 0;
}

}  // namespace

// Samples that `speed` moves through from anchor_at to t, halves away from zero; saturates.
i128 TransportClock::elapsed_samples(Instant t) const {
  const i128 e = elapsed_ns(anchor_at, t);
  const i128 den = speed.den() > 0 ? speed.den() : 1;
  // The rate comes from outside input: every product is checked, and an overflowing one can
  // only mean a quotient far beyond the 64-bit range, which saturates.
  i128 p;
  bool over = __builtin_mul_overflow(e, static_cast<i128>(sample_rate), &p) ||
              __builtin_mul_overflow(p, static_cast<i128>(speed.num()), &p);
  const i128 h = den * 500000000;
  i128 q = 0;
  if (!over) {
    i128 num;
    over = __builtin_add_overflow(p, p >= 0 ? h : -h, &num);
    if (!over) q = num / (den * 1000000000);
  }
  if (over) q = speed.num() >= 0 ? static_cast<i128>(i64_max) : static_cast<i128>(i64_min);
  return q;
}

std::int64_t TransportClock::position(Instant t) const {
  switch (mode) {
    case ClockMode::Hardware: {
      i128 moved = static_cast<i128>(advance) - latency;
      // A sink that takes samples faster than they play (a null or file output) must not carry
      // the playhead ahead of real time by more than a little.
      const i128 ceiling = elapsed_samples(t) + sample_rate / 4;
      if (moved > ceiling) moved = ceiling;
      return add_sat(anchor, moved > 0 ? moved : 0);
    }
    case ClockMode::External:
      return add_sat(anchor, advance);
    case ClockMode::Synthetic:
      break;
  }
  if (!running) return anchor;
  return add_sat(anchor, clamp64(elapsed_samples(t)));
}

void TransportClock::reanchor(Instant t) {
  anchor = position(t);
  anchor_at = t;
  advance = 0;
}

}  // namespace te_audio_out::clock
