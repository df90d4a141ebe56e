/*
 * Converts between JSON and the engine's times and frame rates, and between seconds and frame
 * numbers. Rates are read leniently: unusable parts are replaced by usable ones instead of
 * failing, and parts of zero or less become 1. Conversions to 64-bit integers saturate at the
 * limits, and both the JSON readers and the frame calculation rely on that.
 */
#include "service/engine/model.hpp"

#include <cstdint>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace talvo::service::engine {

namespace {

// The whole text must be one number: an empty text, "25 ", "+25" or a value beyond 64 bits gives
// nothing.
std::optional<std::int64_t> parseInt(std::string_view s) {
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

}  // namespace

// A tick lasts rateDen/rateNum seconds, so 50 ticks at 25/1 are 2 seconds. Zero is tested because
// the fields may be set without `timeOf`.
double RationalTime::seconds() const {
    if (rateNum == 0) return 0.0;
    return static_cast<double>(ticks) * static_cast<double>(rateDen) / static_cast<double>(rateNum);
}

std::string RationalTime::toString() const {
    return std::to_string(ticks) + "\u00d7" + std::to_string(rateDen) + "/" + std::to_string(rateNum);
}

std::int64_t floorSaturated(double x) {
    if (std::isnan(x)) return 0;
    x = std::floor(x);
    // The literal is 2^63, as INT64_MAX has no exact double. Casting a double outside the range is
    // undefined, so both ends are caught before the cast.
    if (x >= 9.2233720368547758e18) return INT64_MAX;
    if (x <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

std::int64_t roundHalfAway(double x) {
    if (std::isnan(x)) return 0;
    return floorSaturated(std::round(x));  // std::round takes halves away from zero
}

std::int64_t wholeOf(const Json& v) {
    if (!v.is_number()) return 0;
    // Integers bypass the double path to stay exact; only unsigned ones can exceed INT64_MAX, and
    // those are capped.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return floorSaturated(std::trunc(v.get<double>()));
}

std::optional<std::int64_t> maybeWhole(const Json& o, std::string_view key, const json::Path& at) {
    const Json* v = json::find(o, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) json::fail(at.child(key), "expected a number");
    return wholeOf(*v);
}

namespace {

// No view divides by a rate part of zero or less.
std::int64_t ratePart(std::int64_t n) { return n > 0 ? n : 1; }

}  // namespace

// "30000/1001" gives 30000 and 1001, and "25" sets just the numerator. A part that does not parse
// becomes 1 without touching the other.
RationalTime timeOf(const Json& value) {
    RationalTime t;
    if (!value.is_object()) return t;
    if (auto it = value.find("ticks"); it != value.end() && it->is_number()) {
        t.ticks = wholeOf(*it);
    }
    auto it = value.find("rate");
    if (it == value.end()) return t;
    if (it->is_string()) {
        std::string_view s = it->get_ref<const std::string&>();
        if (auto slash = s.find('/'); slash != std::string_view::npos) {
            t.rateNum = parseInt(s.substr(0, slash)).value_or(1);
            t.rateDen = parseInt(s.substr(slash + 1)).value_or(1);
        } else {
            t.rateNum = parseInt(s).value_or(1);
        }
    } else if (it->is_number()) {
        t.rateNum = wholeOf(*it);
    }
    t.rateNum = ratePart(t.rateNum);
    t.rateDen = ratePart(t.rateDen);
    return t;
}

// Writes the form `timeOf` reads back: 25 over 1 is "25", 30000 over 1001 is "30000/1001".
std::string rateText(std::int64_t num, std::int64_t den) {
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

Json timeJson(const RationalTime& time) {
    Json j = Json::object();
    // Growing an ordered object copies its members, so room for both is made first.
    j.get_ref<Json::object_t&>().reserve(2);
    j["ticks"] = time.ticks;
    j["rate"] = rateText(time.rateNum, time.rateDen);
    return j;
}

TimeGrid TimeGrid::fromProfile(const Json& profile) {
    TimeGrid g;
    if (!profile.is_object()) return g;
    auto it = profile.find("frame_rate");
    if (it == profile.end()) return g;
    if (it->is_number()) {
        g.num = ratePart(wholeOf(*it));
        return g;
    }
    if (!it->is_string()) return g;
    std::string_view s = it->get_ref<const std::string&>();
    if (auto slash = s.find('/'); slash != std::string_view::npos) {
        auto n = parseInt(s.substr(0, slash));
        auto d = parseInt(s.substr(slash + 1));
        // Unlike in `timeOf`, one unreadable part or a zero denominator discards the whole
        // fraction and the default grid stands. A negative part still becomes 1.
        if (n && d && *d != 0) return TimeGrid{ratePart(*n), ratePart(*d)};
        return g;
    }
    g.num = ratePart(parseInt(s).value_or(25));
    return g;
}

TimeGrid gridOfOverview(const Json& overview) {
    const Json* profile = overview.is_object() ? json::find(overview, "profile") : nullptr;
    return profile ? TimeGrid::fromProfile(*profile) : TimeGrid{};
}

// At 25/1, 1.5 seconds is 37.5 frames: nearest gives 38, the other rounding 37.
std::int64_t TimeGrid::frameAt(double seconds, Rounding rounding) const {
    double x = seconds * static_cast<double>(num) / static_cast<double>(den);
    return rounding == Rounding::nearest ? roundHalfAway(x) : floorSaturated(x);
}

}  // namespace talvo::service::engine
