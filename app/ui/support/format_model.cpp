#include "ui/support/format_model.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <charconv>

namespace talvo::ui::support {

std::string fixed(double x, int digits) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
    digits = std::clamp(digits, 0, 20);
    bool negative = std::signbit(x);
    double magnitude = std::fabs(x);
    // 25 further digits of the exact value show whether it is an exact half (a double's expansion
    // that close to a half ends within them), which then goes away from zero.
    int extra = 25;
    // The largest double has 309 integer digits; 20 + 25 decimals follow. to_chars is exact and
    // ignores the locale (the toolkit sets the user's, whose decimal comma printf would use).
    char wide[400];
    auto written = std::to_chars(wide, wide + sizeof wide, magnitude, std::chars_format::fixed, digits + extra);
    std::string text(wide, written.ptr);
    std::size_t point = text.find('.');
    std::string kept = text.substr(0, point + (digits > 0 ? std::size_t(digits) + 1 : 0));
    std::string rest = text.substr(point + 1 + std::size_t(digits));
    bool roundUp = !rest.empty() && rest[0] >= '5';
    if (roundUp) {
        // Add one unit in the last kept place.
        int i = int(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[std::size_t(i)] == '.') continue;
            if (kept[std::size_t(i)] == '9') {
                kept[std::size_t(i)] = '0';
            } else {
                ++kept[std::size_t(i)];
                break;
            }
        }
        if (i < 0) kept.insert(kept.begin(), '1');
    }
    bool zero = kept.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + kept;
}

std::string displayName(const std::string& bytes) {
    gchar* shown = g_filename_display_name(bytes.c_str());
    std::string out = shown ? shown : "";
    g_free(shown);
    return out;
}

}  // namespace talvo::ui::support
