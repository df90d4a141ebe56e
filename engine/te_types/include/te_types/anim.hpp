#pragma once
// Keyframed values: a value that is either static or a curve of keyframes, sampled at exact
// times with hold, linear, smooth or Bezier travel between keyframes.
//
// The structure (Static, Curve, Keyframe, Curve::make) works for any copyable value type.
// Sampling and fingerprinting need a specialisation of ValueKind<T>:
//
//   template <> struct te_types::anim::ValueKind<MyValue> {
//     // left + (right - left) * eased, per component, in the value's own arithmetic
//     // (32-bit kinds convert eased to float first). Must not allocate.
//     static MyValue interpolate(const MyValue& left, const MyValue& right, double eased) noexcept;
//     // Appends the value's fields, e.g. one f64 field per component in index order.
//     static void fingerprint(const MyValue& value, te_types::fingerprint::Fingerprinter& fp) noexcept;
//   };
//
// Specialisations exist here for double, Point2 and Point3; other libraries add their own kinds
// (the colour Rgba lives with the image library).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "te_time/time.hpp"
#include "te_types/fingerprint.hpp"

namespace te_types::anim {

using te_time::time::RationalTime;
using te_types::fingerprint::Fingerprinter;

struct Point2 {
  double x = 0.0;
  double y = 0.0;
  friend constexpr bool operator==(const Point2&, const Point2&) noexcept = default;
};

struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend constexpr bool operator==(const Point3&, const Point3&) noexcept = default;
};

template <typename T>
struct ValueKind;  // specialised per value kind, see above

template <typename T>
concept Interpolates = requires(const T& a, double e) {
  { ValueKind<T>::interpolate(a, a, e) } -> std::same_as<T>;
};

template <typename T>
concept Fingerprints = requires(const T& a, Fingerprinter& fp) { ValueKind<T>::fingerprint(a, fp); };

template <>
struct ValueKind<double> {
  static double interpolate(double left, double right, double eased) noexcept { return left + (right - left) * eased; }
  static void fingerprint(double value, Fingerprinter& fp) noexcept { fp.f64(value); }
};

template <>
struct ValueKind<Point2> {
  static Point2 interpolate(const Point2& l, const Point2& r, double e) noexcept {
    return {l.x + (r.x - l.x) * e, l.y + (r.y - l.y) * e};
  }
  static void fingerprint(const Point2& v, Fingerprinter& fp) noexcept { fp.f64(v.x).f64(v.y); }
};

template <>
struct ValueKind<Point3> {
  static Point3 interpolate(const Point3& l, const Point3& r, double e) noexcept {
    return {l.x + (r.x - l.x) * e, l.y + (r.y - l.y) * e, l.z + (r.z - l.z) * e};
  }
  static void fingerprint(const Point3& v, Fingerprinter& fp) noexcept { fp.f64(v.x).f64(v.y).f64(v.z); }
};

// How the value travels from a keyframe to the next. c1 and c2 are the inner control points of
// a cubic Bezier easing from (0, 0) to (1, 1) and matter only for Bezier.
struct Interp {
  enum class Kind : std::uint8_t { Hold, Linear, Smooth, Bezier };
  Kind kind = Kind::Linear;
  Point2 c1{};
  Point2 c2{};

  static constexpr Interp hold() noexcept { return {Kind::Hold, {}, {}}; }
  static constexpr Interp linear() noexcept { return {Kind::Linear, {}, {}}; }
  static constexpr Interp smooth() noexcept { return {Kind::Smooth, {}, {}}; }
  static constexpr Interp bezier(Point2 c1, Point2 c2) noexcept { return {Kind::Bezier, c1, c2}; }

  friend constexpr bool operator==(const Interp& a, const Interp& b) noexcept {
    return a.kind == b.kind && (a.kind != Kind::Bezier || (a.c1 == b.c1 && a.c2 == b.c2));
  }
};

// "Hold", "Linear", "Smooth", "Bezier { c1: (x, y), c2: (x, y) }"
std::string debug(const Interp& interp);
std::ostream& operator<<(std::ostream& out, const Interp& interp);

// The fraction of the way from a to b at t, clamped to [0, 1]; 0 when the arithmetic fails or
// the span is empty.
double fraction_between(const RationalTime& a, const RationalTime& b, const RationalTime& t) noexcept;
double ease(const Interp& interp, double x) noexcept;
// y of the Bezier easing at the point whose x is the given x (control x clamped to [0, 1]).
double bezier_unit(Point2 c1, Point2 c2, double x) noexcept;

template <typename T>
struct Keyframe {
  RationalTime at;
  T value;
  Interp interp;  // travel to the next keyframe; stored even on the last one
};

inline constexpr std::size_t max_keyframes = 100000;

struct CurveError {
  enum class Kind : std::uint8_t { Unordered, TooMany };
  Kind kind = Kind::Unordered;
  std::size_t count = 0;  // TooMany: the count given
  std::size_t limit = 0;  // TooMany: max_keyframes

  friend constexpr bool operator==(const CurveError&, const CurveError&) noexcept = default;
};

// "Unordered" or "TooMany { count: 100001, limit: 100000 }"
std::string debug(const CurveError& error);
std::ostream& operator<<(std::ostream& out, const CurveError& error);

// 1 to max_keyframes keyframes with strictly increasing instants.
template <typename T>
class Curve {
 public:
  static std::expected<Curve, CurveError> make(std::vector<Keyframe<T>> keys) {
    if (keys.size() > max_keyframes) {
      return std::unexpected(CurveError{CurveError::Kind::TooMany, keys.size(), max_keyframes});
    }
    if (keys.empty()) {
      return std::unexpected(CurveError{});
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (!(keys[i].at > keys[i - 1].at)) {
        return std::unexpected(CurveError{});
      }
    }
    return Curve(std::move(keys));
  }

  const std::vector<Keyframe<T>>& keys() const noexcept { return keys_; }

 private:
  explicit Curve(std::vector<Keyframe<T>> keys) : keys_(std::move(keys)) {}
  std::vector<Keyframe<T>> keys_;
};

template <typename T>
struct Static {
  T value;
};

template <typename T>
class Animated {
 public:
  Animated(Static<T> value) : value_(std::move(value)) {}
  Animated(Curve<T> curve) : value_(std::move(curve)) {}
  static Animated fixed(T value) { return Animated(Static<T>{std::move(value)}); }

  bool is_static() const noexcept { return value_.index() == 0; }
  const T* static_value() const noexcept {
    auto* s = std::get_if<Static<T>>(&value_);
    return s ? &s->value : nullptr;
  }
  const Curve<T>* curve() const noexcept { return std::get_if<Curve<T>>(&value_); }

  T sample(const RationalTime& time) const noexcept
    requires Interpolates<T>
  {
    if (const T* s = static_value()) {
      return *s;
    }
    const auto& k = curve()->keys();
    if (time <= k.front().at) {
      return k.front().value;
    }
    if (time >= k.back().at) {
      return k.back().value;
    }
    // First keyframe later than the time; kept inside [1, n-1] so that a time that cannot be
    // compared (invalid rate) still picks a segment and falls back to its left value.
    auto later = std::upper_bound(k.begin(), k.end(), time,
                                  [](const RationalTime& t, const Keyframe<T>& key) { return t < key.at; });
    std::size_t j = static_cast<std::size_t>(later - k.begin());
    j = std::clamp<std::size_t>(j, 1, k.size() - 1);
    const Keyframe<T>& left = k[j - 1];
    const Keyframe<T>& right = k[j];
    double e = ease(left.interp, fraction_between(left.at, right.at, time));
    return ValueKind<T>::interpolate(left.value, right.value, e);
  }

  void fingerprint(Fingerprinter& fp) const noexcept
    requires Fingerprints<T>
  {
    if (const T* s = static_value()) {
      fp.u64(0);
      ValueKind<T>::fingerprint(*s, fp);
      return;
    }
    const auto& k = curve()->keys();
    fp.u64(k.size());
    for (const Keyframe<T>& key : k) {
      fp.i64(key.at.ticks).i64(key.at.rate.num()).i64(key.at.rate.den());
      ValueKind<T>::fingerprint(key.value, fp);
      switch (key.interp.kind) {
        case Interp::Kind::Hold: fp.tag("hold"); break;
        case Interp::Kind::Linear: fp.tag("linear"); break;
        case Interp::Kind::Smooth: fp.tag("smooth"); break;
        case Interp::Kind::Bezier:
          fp.tag("bezier").f64(key.interp.c1.x).f64(key.interp.c1.y).f64(key.interp.c2.x).f64(key.interp.c2.y);
          break;
      }
    }
  }

  // Per-component minimum and maximum over all times, the Bezier overshoot included.
  std::pair<Point2, Point2> span() const noexcept
    requires std::same_as<T, Point2>;

  // Keyframe times by instant, values by floating-point equality (NaN never equal).
  friend bool operator==(const Animated& a, const Animated& b) {
    if (a.value_.index() != b.value_.index()) {
      return false;
    }
    if (const T* s = a.static_value()) {
      return *s == *b.static_value();
    }
    const auto& ka = a.curve()->keys();
    const auto& kb = b.curve()->keys();
    if (ka.size() != kb.size()) {
      return false;
    }
    for (std::size_t i = 0; i < ka.size(); ++i) {
      if (!(ka[i].at == kb[i].at) || !(ka[i].value == kb[i].value) || !(ka[i].interp == kb[i].interp)) {
        return false;
      }
    }
    return true;
  }

 private:
  std::variant<Static<T>, Curve<T>> value_;
};

std::pair<Point2, Point2> span_of(const Animated<Point2>& value) noexcept;

template <typename T>
std::pair<Point2, Point2> Animated<T>::span() const noexcept
  requires std::same_as<T, Point2>
{
  return span_of(*this);
}

}  // namespace te_types::anim
