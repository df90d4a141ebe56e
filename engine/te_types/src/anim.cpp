/*
 * Works out how far a time lies between two keys, bends that fraction by an interpolation kind,
 * and bounds the values an animated point can reach. ease takes a fraction such as
 * fraction_between returns and hands Bezier curves to bezier_unit, while span_of reads the keys
 * directly without sampling the curve. No state is kept between calls.
 */
#include "te_types/anim.hpp"

#include <cmath>
#include <ostream>
#include <sstream>

#include "te_time/numeric.hpp"

namespace te_types::anim {

using te_time::numeric::clamp_crossing;

namespace {
// Seventeen significant digits are enough for a double to be read back exactly.
std::string number(double v) {
  std::ostringstream out;
  out.precision(17);
  out << v;
  return out.str();
}
std::string point(Point2 p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

double seconds(const te_time::rational::Rational& r) noexcept {
  return static_cast<double>(r.num()) / static_cast<double>(r.den());
}

// min and max that never let a NaN replace a number (a number does replace a NaN).
double lower(double a, double b) noexcept {
  if (b != b) return a;
  if (a != a) return b;
  return b < a ? b : a;
}
double higher(double a, double b) noexcept {
  if (b != b) return a;
  if (a != a) return b;
  return b > a ? b : a;
}
}  // namespace

std::string debug(const Interp& interp) {
  switch (interp.kind) {
    case Interp::Kind::Hold: return "Hold";
    case Interp::Kind::Linear: return "Linear";
    case Interp::Kind::Smooth: return "Smooth";
    case Interp::Kind::Bezier: return "Bezier { c1: " + point(interp.c1) + ", c2: " + point(interp.c2) + " }";
  }
  return "Linear";
}

std::ostream& operator<<(std::ostream& out, const Interp& interp) { return out << debug(interp); }

std::string debug(const CurveError& error) {
  if (error.kind == CurveError::Kind::Unordered) {
    return "Unordered";
  }
  return "TooMany { count: " + std::to_string(error.count) + ", limit: " + std::to_string(error.limit) + " }";
}

std::ostream& operator<<(std::ostream& out, const CurveError& error) { return out << debug(error); }

// A failed subtraction, a failed conversion to seconds and a zero-length span all give 0, which
// also avoids dividing by zero. With a at 2 s, b at 6 s and t at 3 s the result is 1 / 4 = 0.25.
double fraction_between(const RationalTime& a, const RationalTime& b, const RationalTime& t) noexcept {
  auto span = b.checked_sub(a);
  auto offset = t.checked_sub(a);
  if (!span || !offset) {
    return 0.0;
  }
  auto span_s = span->as_seconds();
  auto offset_s = offset->as_seconds();
  if (!span_s || !offset_s) {
    return 0.0;
  }
  double s = seconds(*span_s);
  if (s == 0.0) {
    return 0.0;
  }
  return clamp_crossing(seconds(*offset_s) / s, 0.0, 1.0);
}

double ease(const Interp& interp, double x) noexcept {
  switch (interp.kind) {
    case Interp::Kind::Hold: return 0.0;
    case Interp::Kind::Linear: return x;
    // Has zero slope at both ends; x = 0.25 gives 0.0625 * 2.5 = 0.15625.
    case Interp::Kind::Smooth: return x * x * (3.0 - 2.0 * x);
    case Interp::Kind::Bezier: return bezier_unit(interp.c1, interp.c2, x);
  }
  return x;
}

// Finds the curve parameter t whose x matches, then returns y there. Handle x values are limited
// to 0..1 so curve_x never turns back and each x has one t; handle y values stay free, so the
// result may overshoot. With c1 (0, 0) and c2 (0, 1), x = 0.125 solves to t = 0.5 and returns 0.5.
double bezier_unit(Point2 c1, Point2 c2, double x) noexcept {
  const double x1 = clamp_crossing(c1.x, 0.0, 1.0);
  const double x2 = clamp_crossing(c2.x, 0.0, 1.0);
  const double y1 = c1.y;
  const double y2 = c2.y;
  auto curve_x = [&](double t) {
    double u = 1.0 - t;
    return 3.0 * u * u * t * x1 + 3.0 * u * t * t * x2 + t * t * t;
  };
  auto slope_x = [&](double t) {
    double u = 1.0 - t;
    return 3.0 * u * u * x1 + 6.0 * u * t * (x2 - x1) + 3.0 * t * t * (1.0 - x2);
  };
  auto curve_y = [&](double t) {
    double u = 1.0 - t;
    return 3.0 * u * u * t * y1 + 3.0 * u * t * t * y2 + t * t * t;
  };
  double t = x;
  // Newton steps converge quickly, but a nearly flat slope would make the division throw t far
  // off, so the loop gives up there.
  for (int step = 0; step < 8; ++step) {
    double slope = slope_x(t);
    if (std::fabs(slope) < 1e-6) {
      break;
    }
    t = clamp_crossing(t - (curve_x(t) - x) / slope, 0.0, 1.0);
  }
  // Bisection takes over when Newton missed; it relies on curve_x rising with t to choose which
  // half to keep.
  if (std::fabs(curve_x(t) - x) > 1e-6) {
    double lo = 0.0;
    double hi = 1.0;
    t = x;
    for (int step = 0; step < 32; ++step) {
      double value = curve_x(t);
      if (std::fabs(value - x) < 1e-6) {
        break;
      }
      if (value < x) {
        lo = t;
      } else {
        hi = t;
      }
      t = (lo + hi) / 2.0;
    }
  }
  return curve_y(t);
}

// The curve must hold at least one key, since front() and back() are read unchecked.
std::pair<Point2, Point2> span_of(const Animated<Point2>& value) noexcept {
  if (const Point2* s = value.static_value()) {
    return {*s, *s};
  }
  const auto& k = value.curve()->keys();
  Point2 lo = k.front().value;
  Point2 hi = k.front().value;
  auto widen = [&](double x, double y) {
    lo.x = lower(lo.x, x);
    lo.y = lower(lo.y, y);
    hi.x = higher(hi.x, x);
    hi.y = higher(hi.y, y);
  };
  for (std::size_t i = 0; i + 1 < k.size(); ++i) {
    double low = 0.0;
    double high = 1.0;
    switch (k[i].interp.kind) {
      // A held interval never moves towards the next key, so only its left value counts.
      case Interp::Kind::Hold: high = 0.0; break;
      case Interp::Kind::Linear:
      case Interp::Kind::Smooth: break;
      case Interp::Kind::Bezier:
        // The curve stays within the range of its control points' y, so this bound may be wider
        // than the real path. Going from 10 to 20 with handle y values -0.5 and 1.5 gives 5 to 25.
        low = lower(lower(0.0, k[i].interp.c1.y), k[i].interp.c2.y);
        high = higher(higher(1.0, k[i].interp.c1.y), k[i].interp.c2.y);
        break;
    }
    const Point2& left = k[i].value;
    double dx = k[i + 1].value.x - left.x;
    double dy = k[i + 1].value.y - left.y;
    widen(left.x + low * dx, left.y + low * dy);
    widen(left.x + high * dx, left.y + high * dy);
  }
  widen(k.back().value.x, k.back().value.y);
  return {lo, hi};
}

}  // namespace te_types::anim
