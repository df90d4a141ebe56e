#pragma once
// Number and name texts shown by the views.
#include <string>

namespace talvo::ui::support {

// `x` written with exactly `digits` decimals, halves rounded away from zero (2.5 -> "3",
// -0.125 at 2 -> "-0.13"). A result that rounds to zero carries no sign; NaN gives "NaN" and the
// infinities "Infinity" and "-Infinity".
std::string fixed(double x, int digits);
// A file name as text for people: bytes that are not UTF-8 are shown replaced, never interpreted.
std::string displayName(const std::string& fileNameBytes);

}  // namespace talvo::ui::support
