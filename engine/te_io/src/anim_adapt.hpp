#pragma once

// The few touch points between the codec and the keyframed value types.

#include <expected>
#include <utility>
#include <vector>

#include "te_timeline/error.hpp"
#include "te_types/anim.hpp"

namespace te_io::detail {

namespace anim = te_types::anim;

template <class T>
anim::Animated<T> make_static(T value) {
  return anim::Animated<T>::fixed(std::move(value));
}

inline te_timeline::error::TimelineError curve_error(const anim::CurveError& e) {
  return te_timeline::error::TimelineError(e);
}

template <class T>
std::expected<anim::Animated<T>, te_timeline::error::TimelineError> make_curve(std::vector<anim::Keyframe<T>> keys) {
  auto curve = anim::Curve<T>::make(std::move(keys));
  if (!curve) {
    return std::unexpected(curve_error(curve.error()));
  }
  return anim::Animated<T>(std::move(*curve));
}

// Static value, or null when the value is a curve.
template <class T>
const T* static_value(const anim::Animated<T>& a) {
  return a.static_value();
}

template <class T>
const std::vector<anim::Keyframe<T>>& curve_keys(const anim::Animated<T>& a) {
  return a.curve()->keys();
}

}  // namespace te_io::detail
