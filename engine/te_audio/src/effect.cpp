/*
 * Picks the extreme key value of an animated number, or its static value if it has one; largest
 * and smallest share one scan and differ only in the comparison.
 */
#include "te_audio/effect.hpp"

#include <cmath>
#include <limits>

namespace te_audio::effect {

namespace {
template <class Better>
double bound(const Animated<double>& v, Better better) {
  if (const double* s = v.static_value()) return *s;
  // Stays NaN when no key holds a number.
  double best = std::numeric_limits<double>::quiet_NaN();
  for (const auto& k : v.curve()->keys()) {
    if (std::isnan(k.value)) continue;
    if (std::isnan(best) || better(k.value, best)) best = k.value;
  }
  return best;
}
}  // namespace

double largest(const Animated<double>& v) {
  return bound(v, [](double a, double b) { return a > b; });
}
double smallest(const Animated<double>& v) {
  return bound(v, [](double a, double b) { return a < b; });
}

}  // namespace te_audio::effect
