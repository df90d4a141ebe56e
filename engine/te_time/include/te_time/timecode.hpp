#pragma once
// Display timecode HH:MM:SS:FF (";" before the frames in drop-frame form) from a frame number.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

#include "te_time/rational.hpp"

namespace te_time::timecode {

using te_time::rational::Rational;

// No display text: the caller shows the plain frame number instead.
enum class TimecodeError : std::uint8_t { UnsupportedRate, NoDropFrame, HoursOverflow };
std::string_view debug_name(TimecodeError error) noexcept;
std::ostream& operator<<(std::ostream& out, TimecodeError error);

struct Timecode {
  std::uint32_t hours = 0;  // below 100
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;
  bool negative = false;
  bool drop_frame = false;

  // Rates are n/1 or a multiple of 1000 over 1001; the frames of one second must fit the 8-bit
  // frames field, so nominal rates above 256 are refused with UnsupportedRate.
  static std::expected<Timecode, TimecodeError> from_frame(std::int64_t frame, Rational rate,
                                                           bool drop_frame) noexcept;

  friend constexpr bool operator==(const Timecode&, const Timecode&) noexcept = default;
};

std::string to_string(const Timecode& timecode);
std::ostream& operator<<(std::ostream& out, const Timecode& timecode);

}  // namespace te_time::timecode
