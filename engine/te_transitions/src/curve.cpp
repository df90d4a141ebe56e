#include "te_transitions/curve.hpp"

#include <cmath>

#include <te_types/anim.hpp>

namespace te_transitions::curve {

double eased(double p, const Ease& ease) {
  const double y = te_types::anim::bezier_unit({ease.in, 0.0}, {1.0 - ease.out, 1.0}, p);
  // A NaN amount leaves the curve without a shape: the plain fraction stands, so a transition
  // never mixes with a NaN weight.
  if (std::isnan(y)) return p;
  return y < 0.0 ? 0.0 : (y > 1.0 ? 1.0 : y);
}

double progress(const te_time::range::TimeRange& region, const te_time::time::RationalTime& time, double ease_in,
                double ease_out) {
  const auto rate = region.start.rate;
  auto d = time.checked_sub(region.start);
  if (!d) return 0.0;
  auto f = d->rescaled_to(rate);
  if (!f) return 0.0;
  auto g = region.duration.rescaled_to(rate);
  if (!g) return 0.0;
  if (g->ticks <= 0 || f->ticks < 0) return 0.0;
  if (f->ticks >= g->ticks) return 1.0;
  // The middle of the tick: the first tick of a 25-tick region is 0.02, not 0.
  const double p = (static_cast<double>(f->ticks) + 0.5) / static_cast<double>(g->ticks);
  const Ease ease{ease_in, ease_out};
  if (ease.none()) return p;
  return eased(p, ease);
}

}  // namespace te_transitions::curve
