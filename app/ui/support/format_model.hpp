#pragma once
// Number texts shown by the views.
#include <string>

namespace talvo::ui::support {

// `x` written with exactly `digits` decimals, halves rounded away from zero (2.5 -> "3",
// -0.125 at 2 -> "-0.13"). A result that rounds to zero carries no sign; NaN gives "NaN" and the
// infinities "Infinity" and "-Infinity".
std::string fixed(double x, int digits);

}  // namespace talvo::ui::support
