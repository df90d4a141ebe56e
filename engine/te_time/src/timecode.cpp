/*
 * Turns a frame number into display hours, minutes, seconds and frames. from_frame() first reduces
 * the rate to a whole nominal fps and a drop count, then, in drop-frame form, adds the skipped
 * numbers back so that plain division by fps gives the fields. Refusals come back as error values,
 * and to_string() only formats.
 */
#include "te_time/timecode.hpp"

#include <cstdio>
#include <ostream>

namespace te_time::timecode {

std::string_view debug_name(TimecodeError error) noexcept {
  switch (error) {
    case TimecodeError::UnsupportedRate: return "UnsupportedRate";
    case TimecodeError::NoDropFrame: return "NoDropFrame";
    case TimecodeError::HoursOverflow: return "HoursOverflow";
  }
  return "UnsupportedRate";
}

std::ostream& operator<<(std::ostream& out, TimecodeError error) { return out << debug_name(error); }

namespace {
// The frames of one second must fit the 8-bit frames field.
constexpr std::int64_t max_nominal_rate = 256;
}  // namespace

std::expected<Timecode, TimecodeError> Timecode::from_frame(std::int64_t frame, Rational rate, bool drop_frame) noexcept {
  std::uint64_t fps = 0;
  std::uint64_t drop = 0;
  if (rate.den() == 1 && rate.num() >= 1 && rate.num() <= 0xFFFFFFFFLL) {
    fps = static_cast<std::uint64_t>(rate.num());
    if (fps > max_nominal_rate) {
      return std::unexpected(TimecodeError::UnsupportedRate);
    }
    if (drop_frame) {
      return std::unexpected(TimecodeError::NoDropFrame);
    }
  } else if (rate.den() == 1001 && rate.num() > 0 && rate.num() % 1000 == 0 &&
             rate.num() / 1000 <= 0xFFFFFFFFLL) {
    // A rate of 30000/1001 counts as nominal 30. Over 1001, drop-frame is accepted only for
    // nominal 30 and 60.
    fps = static_cast<std::uint64_t>(rate.num() / 1000);
    if (fps > max_nominal_rate) {
      return std::unexpected(TimecodeError::UnsupportedRate);
    }
    if (drop_frame) {
      if (fps == 30) {
        drop = 2;
      } else if (fps == 60) {
        drop = 4;
      } else {
        return std::unexpected(TimecodeError::NoDropFrame);
      }
    }
  } else {
    return std::unexpected(TimecodeError::UnsupportedRate);
  }

  // The negation of this value does not fit int64, and its magnitude is far beyond 100 hours at
  // any accepted rate.
  if (frame == INT64_MIN) {
    return std::unexpected(TimecodeError::HoursOverflow);
  }
  bool negative = frame < 0;
  // Unsigned 128 bits: adding the dropped numbers back may pass 2^63 for huge frame numbers.
  unsigned __int128 f = static_cast<std::uint64_t>(negative ? -frame : frame);
  if (drop != 0) {
    // Every minute skips drop numbers except each tenth one. At nominal 30, ten minutes hold 18000
    // - 18 = 17982 frames and a shortened minute 1798. Frame 1800 gives (1800 - 2) / 1798 = 1, so
    // f becomes 1802 and shows as 00:01:00;02.
    std::uint64_t per_ten_minutes = fps * 600 - 9 * drop;
    std::uint64_t per_minute = fps * 60 - drop;
    unsigned __int128 tens = f / per_ten_minutes;
    unsigned __int128 rest = f % per_ten_minutes;
    f += 9 * drop * tens;
    // Without this test the unsigned subtraction would wrap for the first frames of a ten-minute
    // block.
    if (rest >= drop) {
      f += drop * ((rest - drop) / per_minute);
    }
  }
  unsigned __int128 seconds = f / fps;
  // 360000 seconds are 100 hours. The test comes before the cast to 32 bits, which could otherwise
  // cut the value.
  if (seconds >= 360000) {
    return std::unexpected(TimecodeError::HoursOverflow);
  }
  std::uint32_t s = static_cast<std::uint32_t>(seconds);
  Timecode tc;
  tc.hours = s / 3600;
  tc.minutes = static_cast<std::uint8_t>((s / 60) % 60);
  tc.seconds = static_cast<std::uint8_t>(s % 60);
  tc.frames = static_cast<std::uint8_t>(f % fps);
  tc.negative = negative;
  tc.drop_frame = drop_frame;
  return tc;
}

std::string to_string(const Timecode& tc) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%02u:%02u:%02u%c%02u", tc.negative ? "-" : "", tc.hours,
                unsigned(tc.minutes), unsigned(tc.seconds), tc.drop_frame ? ';' : ':', unsigned(tc.frames));
  return buffer;
}

std::ostream& operator<<(std::ostream& out, const Timecode& tc) { return out << to_string(tc); }

}  // namespace te_time::timecode
