#include "pyrane/ui/widget/range_slider_model.hpp"

#include <algorithm>
#include <cmath>

namespace pyrane::ui {

namespace {
// Bounds that may cross (a gap wider than the room left) keep the low one.
double within(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? std::max(lo, hi) : v); }
}  // namespace

double snapToStep(double value, double min, double max, double step) {
    if (!std::isfinite(value)) return min;
    double v = within(value, min, max);
    if (step > 0) v = min + std::round((v - min) / step) * step;
    return within(v, min, max);
}

double singleSliderStart(double min, double max) { return within(5000, min, max); }

RangeHandles::RangeHandles(double min, double max, double step, double gap, double lower, double upper)
    : min_(min), max_(max), step_(step), gap_(gap), lower_(lower), upper_(upper) {}

bool RangeHandles::move(RangeHandle handle, double value) {
    double v = snapToStep(value, min_, max_, step_);
    double before = handle == RangeHandle::lower ? lower_ : upper_;
    if (handle == RangeHandle::lower)
        lower_ = within(v, min_, upper_ - gap_);
    else
        upper_ = within(v, lower_ + gap_, max_);
    return (handle == RangeHandle::lower ? lower_ : upper_) != before;
}

RangeHandle RangeHandles::nearest(double value) const {
    return std::abs(value - lower_) < std::abs(value - upper_) ? RangeHandle::lower : RangeHandle::upper;
}

double RangeHandles::fraction(double value) const {
    if (!(max_ > min_)) return 0;
    return std::clamp((value - min_) / (max_ - min_), 0.0, 1.0);
}

double RangeHandles::valueAt(double f) const {
    if (!std::isfinite(f)) return min_;
    return min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_);
}

}  // namespace pyrane::ui
