/*
 * Turns animated parameters into text for the effects' debug strings. The overloads share one
 * helper that prints a static value with the given formatter and an animated one only as its
 * number of keys.
 */
#include "te_fx/effect.hpp"

#include <fmt/format.h>

namespace te_fx::effect {

namespace {
template <class T, class F>
std::string shown(const Animated<T>& v, F&& text) {
  // A null pointer here means that the parameter is held as a curve, so curve() is read only after
  // this test.
  if (const T* s = v.static_value()) return text(*s);
  return fmt::format("curve of {} keys", v.curve()->keys().size());
}
}  // namespace

std::string debug(const Animated<double>& v) {
  return shown(v, [](double x) { return fmt::format("{}", x); });
}
std::string debug(const Animated<Point2>& v) {
  return shown(v, [](const Point2& p) { return fmt::format("({}, {})", p.x, p.y); });
}
std::string debug(const Animated<Point3>& v) {
  return shown(v, [](const Point3& p) { return fmt::format("({}, {}, {})", p.x, p.y, p.z); });
}
std::string debug(const Animated<te_image::generator::Rgba>& v) {
  return shown(v, [](const te_image::generator::Rgba& c) { return te_image::generator::debug(c); });
}

}  // namespace te_fx::effect
