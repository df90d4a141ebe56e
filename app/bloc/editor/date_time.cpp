/*
 * Converts between microsecond time points and date-time text. Parsing walks the text once from
 * left to right with a shared position that digits and take move forward, collects plain numbers,
 * checks their ranges and only then asks the C library for the time. Formatting goes the other way
 * through the local time zone.
 */
#include "bloc/editor/date_time.hpp"

#include <cstdio>
#include <ctime>

namespace talvo::bloc::editor {

namespace {

bool leapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table.
int daysInMonth(long long year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` ASCII digits at `at`.
bool digits(std::string_view text, std::size_t& at, std::size_t count, long long& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = text[at + k];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // The position moves only when all digits were read, so a failed call leaves it where it was;
    // `value` may have changed by then.
    at += count;
    return true;
}

bool take(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::string formatLocalDateTime(DateTime when, char separator) {
    using namespace std::chrono;
    // Floor rather than truncation keeps the remainder from going negative before 1970: -0.25 s
    // becomes second -1 plus 750000 µs.
    const auto secs = floor<seconds>(when);
    const auto micros = (when - secs).count();
    const std::time_t t = secs.time_since_epoch().count();
    std::tm local{};
    localtime_r(&t, &local);
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    // Years outside 0 to 9999 get a sign and six digits, for example "+012026". parseIsoDateTime
    // reads four digits only and refuses that form.
    char buf[64];
    int len = year >= 0 && year <= 9999 ? std::snprintf(buf, sizeof buf, "%04lld", year)
                                        : std::snprintf(buf, sizeof buf, "%c%06lld", year < 0 ? '-' : '+',
                                                        year < 0 ? -year : year);
    len += std::snprintf(buf + len, sizeof buf - len, "-%02d-%02d%c%02d:%02d:%02d.%03lld", local.tm_mon + 1,
                         local.tm_mday, separator, local.tm_hour, local.tm_min, local.tm_sec,
                         static_cast<long long>(micros / 1000));
    // The microseconds follow the milliseconds directly: 120005 is written as "120" and then
    // "005".
    if (micros % 1000 != 0) std::snprintf(buf + len, sizeof buf - len, "%03lld", static_cast<long long>(micros % 1000));
    return buf;
}

std::optional<DateTime> parseIsoDateTime(std::string_view text) {
    std::size_t at = 0;
    long long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    if (!digits(text, at, 4, year) || !take(text, at, '-') || !digits(text, at, 2, month) || !take(text, at, '-') ||
        !digits(text, at, 2, day))
        return std::nullopt;
    // The month is tested first, because daysInMonth may be called only with a valid one.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month))) return std::nullopt;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        if (!digits(text, at, 2, hour) || !take(text, at, ':') || !digits(text, at, 2, minute)) return std::nullopt;
        if (take(text, at, ':')) {
            if (!digits(text, at, 2, second)) return std::nullopt;
            if (take(text, at, '.') || take(text, at, ',')) {
                std::size_t count = 0;
                // A seventh fraction digit stays unread and makes the whole text fail, since
                // neither the zone nor the end of the text matches it.
                while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < 6) {
                    micros = micros * 10 + (text[at++] - '0');
                    ++count;
                }
                if (count == 0) return std::nullopt;
                // Scales a short fraction up to microseconds: ".12" is read as 12 and becomes
                // 120000.
                for (; count < 6; ++count) micros *= 10;
            }
        }
        // A second of 60 and an hour of 24 are refused.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    std::optional<long long> offsetMinutes;
    if (take(text, at, 'Z') || take(text, at, 'z')) {
        offsetMinutes = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        long long oh = 0, om = 0;
        if (!digits(text, at, 2, oh)) return std::nullopt;
        // The colon is optional, so "+0530" reads like "+05:30"; the minutes are not.
        take(text, at, ':');
        if (!digits(text, at, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-03:30" is -210.
        offsetMinutes = sign * (oh * 60 + om);
    }
    if (at != text.size()) return std::nullopt;

    std::tm fields{};
    fields.tm_year = static_cast<int>(year - 1900);
    fields.tm_mon = static_cast<int>(month - 1);
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(hour);
    fields.tm_min = static_cast<int>(minute);
    fields.tm_sec = static_cast<int>(second);
    std::time_t t;
    if (offsetMinutes) {
        // timegm takes the fields as UTC, so the offset is subtracted: 09:05 at +02:00 is 07:05
        // UTC.
        t = timegm(&fields) - static_cast<std::time_t>(*offsetMinutes * 60);
    } else {
        // -1 lets mktime find out whether summer time applies. The zero from the initialiser would
        // claim standard time and shift summer dates.
        fields.tm_isdst = -1;
        t = std::mktime(&fields);
    }
    return DateTime(std::chrono::seconds(t)) + std::chrono::microseconds(micros);
}

DateTime nowDateTime() { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }

}  // namespace talvo::bloc::editor
