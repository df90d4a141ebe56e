#pragma once
// How far a transition has got at a render time, with its ease-in and ease-out.
#include <te_time/range.hpp>
#include <te_time/time.hpp>

namespace te_transitions::curve {

struct Ease {
  double in = 0;
  double out = 0;
  // Both exactly zero; a NaN amount counts as easing.
  bool none() const { return in == 0.0 && out == 0.0; }
  bool operator==(const Ease&) const = default;
};

// The eased elapsed fraction of the region at `time`, in [0, 1], taken at the middle of the
// tick. Every arithmetic failure, and a time off the region's tick grid, gives 0.
double progress(const te_time::range::TimeRange& region, const te_time::time::RationalTime& time, double ease_in,
                double ease_out);
inline double progress(const te_time::range::TimeRange& region, const te_time::time::RationalTime& time,
                       const Ease& ease) {
  return progress(region, time, ease.in, ease.out);
}

// The easing curve alone: control points (in, 0) and (1 - out, 1) on the unit square.
double eased(double p, const Ease& ease);

}  // namespace te_transitions::curve
