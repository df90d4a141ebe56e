/*
 * Turns wire values into C++ values and back where the header's templates need plain functions:
 * ordered text sets, ISO 8601 dates, integers and error texts. Dates pass through GLib in both
 * directions, while DateTime itself holds only UTC microseconds, so a zone matters just while
 * parsing or formatting. Input that does not fit ends in a DecodeError, which the table-driven
 * reader lets through to its caller.
 */
#include "pyrane/model/codec.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace pyrane::model {

void TextSet::insert(std::string s) {
    // A repeated text is dropped and the first one keeps its place; the search is linear, so this
    // suits short lists.
    if (!contains(s)) items.push_back(std::move(s));
}

bool TextSet::contains(const std::string& s) const { return std::find(items.begin(), items.end(), s) != items.end(); }

DateTime DateTime::parse(const std::string& text) {
    GTimeZone* local = g_time_zone_new_local();
    // The local zone applies only when the text names none.
    GDateTime* dt = g_date_time_new_from_iso8601(text.c_str(), local);
    g_time_zone_unref(local);
    if (!dt) throw DecodeError("\"" + text + "\" is no ISO 8601 date");
    auto us = std::chrono::microseconds(g_date_time_to_unix(dt) * 1000000 + g_date_time_get_microsecond(dt));
    g_date_time_unref(dt);
    return DateTime{std::chrono::sys_time<std::chrono::microseconds>(us)};
}

namespace {

// g_date_time_format_iso8601 drops a zero fraction, so the text is put together here.
std::string format(GDateTime* dt, const char* zone) {
    int us = g_date_time_get_microsecond(dt);
    // 120000 µs gives "120", 123456 gives "123456".
    auto fraction = us % 1000 ? fmt::format("{:06d}", us) : fmt::format("{:03d}", us / 1000);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{}{}", g_date_time_get_year(dt),
                       g_date_time_get_month(dt), g_date_time_get_day_of_month(dt), g_date_time_get_hour(dt),
                       g_date_time_get_minute(dt), g_date_time_get_second(dt), fraction, zone);
}

GDateTime* toGlib(const DateTime& d, bool local) {
    auto us = d.utc.time_since_epoch().count();
    // Rounds down, also before 1970, so the rest added below is never negative: -1 µs gives second
    // -1 plus 999999 µs.
    auto seconds = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
    GDateTime* whole = local ? g_date_time_new_from_unix_local(seconds) : g_date_time_new_from_unix_utc(seconds);
    GDateTime* dt = g_date_time_add(whole, us - seconds * 1000000);
    g_date_time_unref(whole);
    return dt;
}

}  // namespace

std::string DateTime::iso() const {
    GDateTime* dt = toGlib(*this, false);
    auto out = format(dt, "Z");
    g_date_time_unref(dt);
    return out;
}

std::string DateTime::isoLocal() const {
    GDateTime* dt = toGlib(*this, true);
    auto out = format(dt, "");
    g_date_time_unref(dt);
    return out;
}

namespace codec {

std::string supportedList(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : ", ") + v;
    return out;
}

void wrongType(const char* key, const char* wanted) {
    throw DecodeError(std::string("\"") + key + "\" must be " + wanted);
}

std::int64_t readInteger(const Json& v, const char* key) {
    // Tested first because is_number_integer() is also true for unsigned values, and one above the
    // signed maximum would wrap.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw DecodeError(std::string("\"") + key + "\" is out of the integer range");
        return std::int64_t(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    // 2.9 becomes 2 and -2.9 becomes -2; NaN fails the negated comparison below.
    double d = std::trunc(v.get<double>());
    // -2^63 is exact in a double; 2^63 is the first value past the top.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw DecodeError(std::string("\"") + key + "\" is out of the integer range");
    return std::int64_t(d);
}

}  // namespace codec
}  // namespace pyrane::model
