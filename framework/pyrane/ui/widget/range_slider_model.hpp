#pragma once
// Slider values without the toolkit: a value snapped to its step within its bounds, and the two
// handles of a range that keep a least distance apart.
#include <cstdint>
#include <optional>

namespace pyrane::ui {

// The nearest whole step from `min`, within [min, max]; a non-finite value gives `min`, so a
// number field never sees one.
double snapToStep(double value, double min, double max, double step);

// Where a one-handle slider starts: 5000 within the bounds.
double singleSliderStart(double min, double max);

enum class RangeHandle { lower, upper };

// Two handles in steps of `step` within [min, max], at least `gap` apart. A handle stops at the
// gap: it never pushes the other one.
class RangeHandles {
public:
    RangeHandles(double min, double max, double step, double gap, double lower, double upper);

    // Moves one handle towards `value`; answers whether it moved.
    bool move(RangeHandle handle, double value);
    // The handle a press at `value` takes: the nearer one (the upper on a tie above the middle).
    RangeHandle nearest(double value) const;

    double lower() const { return lower_; }
    double upper() const { return upper_; }
    double min() const { return min_; }
    double max() const { return max_; }
    // Where `value` lies between the bounds, 0 to 1.
    double fraction(double value) const;
    // The value at `fraction` of the way from the lower bound to the upper.
    double valueAt(double fraction) const;

private:
    double min_, max_, step_, gap_, lower_, upper_;
};

// Where the value boxes over the two handles begin across a widget `width` wide: each centred on
// its handle and kept inside the widget; boxes that would touch part at the middle between the
// handles, `gap` apart.
struct IndicatorPlaces {
    double lower = 0, upper = 0;
};
IndicatorPlaces rangeIndicatorPlaces(double lowerX, double upperX, double lowerWidth, double upperWidth, double width,
                                     double gap = 4);

// `text` (ARGB), or the nearest shade of it towards black or white that reads at least 4.5:1 on
// the opaque `background`.
std::uint32_t legibleOn(std::uint32_t text, std::uint32_t background);

}  // namespace pyrane::ui
