#include "ui/support/format_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvo::ui::support {

std::string fixed(double x, int digits) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
    digits = std::clamp(digits, 0, 20);
    bool negative = std::signbit(x);
    double magnitude = std::fabs(x);
    // printf rounds the exact binary value half to even; 25 further digits show whether the value
    // is an exact half (a double's expansion that close to a half ends within them), which then
    // goes away from zero.
    int extra = 25;
    // The largest double has 309 integer digits; 20 + 25 decimals follow.
    char wide[400];
    int size = std::snprintf(wide, sizeof wide, "%.*f", digits + extra, magnitude);
    std::string text(wide, std::size_t(std::clamp(size, 0, int(sizeof wide) - 1)));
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

}  // namespace talvo::ui::support
