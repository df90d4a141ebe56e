#pragma once
// Local date-time texts of the application's records: written without a zone, with
// milliseconds (microseconds when they are not zero); read leniently from ISO-8601.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace talvo::bloc::editor {

using DateTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The local time of `when` as "2026-12-15T09:05:03.120" (or "….120005"); `separator` stands
// between the date and the time ('T' or ' ').
std::string formatLocalDateTime(DateTime when, char separator = 'T');

// Reads "2026-12-15", "2026-12-15T09:05", "2026-12-15 09:05:03.120005", with 'T' or a blank
// before the time, up to 6 fraction digits and an optional "Z" or ±hh:mm; a text without a
// zone is local time. Anything else gives none.
std::optional<DateTime> parseIsoDateTime(std::string_view text);

// The clock's local "now" at microsecond precision.
DateTime nowDateTime();

}  // namespace talvo::bloc::editor
