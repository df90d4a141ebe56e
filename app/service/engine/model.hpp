#pragma once
// Time values shared by the engine's describe views and the commands the application builds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/engine/json_read.hpp"

namespace talvo::service::engine {

using json::Json;

// A tick count at a rate of rateNum/rateDen ticks per second.
struct RationalTime {
    std::int64_t ticks = 0;
    std::int64_t rateNum = 1;
    std::int64_t rateDen = 1;

    static RationalTime frames(std::int64_t count, std::int64_t num, std::int64_t den) { return {count, num, den}; }
    // ticks × rateDen / rateNum seconds; 0 when the numerator is 0.
    double seconds() const;
    // Reads as the duration in seconds: 50 ticks at 25/1 print as "50×1/25".
    std::string toString() const;
    bool operator==(const RationalTime&) const = default;
};

// Never fails: anything unreadable gives 0 ticks at 1/1 or a rate of 1.
RationalTime timeOf(const Json& value);
// {"ticks": n, "rate": "num" or "num/den"}.
Json timeJson(const RationalTime& time);
// The rate text of a time: the numerator alone when the denominator is 1.
std::string rateText(std::int64_t num, std::int64_t den);

enum class Rounding { floor, nearest };

// Rounds half away from zero, saturating at the 64-bit range; NaN gives 0.
std::int64_t roundHalfAway(double x);
std::int64_t floorSaturated(double x);
// A JSON number as a whole number: truncated toward zero and saturated at the 64-bit range, so a
// huge or unsigned value never wraps; NaN gives 0. Anything but a number gives 0.
std::int64_t wholeOf(const Json& v);
// A member read as `wholeOf`; one that is not a number is a DecodeError.
std::optional<std::int64_t> maybeWhole(const Json& o, std::string_view key, const json::Path& at);

// The frame grid of a project: frame f lies at f × den / num seconds.
struct TimeGrid {
    std::int64_t num = 25;
    std::int64_t den = 1;

    static TimeGrid fromProfile(const Json& profile);
    RationalTime frames(std::int64_t n) const { return {n, num, den}; }
    std::int64_t frameAt(double seconds, Rounding rounding = Rounding::floor) const;
    RationalTime time(double seconds, Rounding rounding = Rounding::floor) const {
        return frames(frameAt(seconds, rounding));
    }
    bool operator==(const TimeGrid&) const = default;
};
// The grid of a project overview's "profile"; the default grid without one.
TimeGrid gridOfOverview(const Json& overview);

}  // namespace talvo::service::engine
