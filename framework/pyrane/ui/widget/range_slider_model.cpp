/*
 * Slider arithmetic without drawing: a raw value is clamped and snapped, then held apart from the
 * other handle, while free functions place the value boxes and pick a readable text shade.
 * RangeHandles keeps the only state; the other functions depend on their arguments alone. Its
 * fraction and valueAt map in opposite directions between a value and its place on the track, both
 * clamping to the ends.
 */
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
    // Steps count from min, not from zero: with min 5 and step 10, 17 becomes 15.
    if (step > 0) v = min + std::round((v - min) / step) * step;
    // Rounding can pass max when the span is no whole number of steps: from 0 to 11 by 3, 11
    // rounds to 12 and comes back to 11.
    return within(v, min, max);
}

double singleSliderStart(double min, double max) { return within(5000, min, max); }

RangeHandles::RangeHandles(double min, double max, double step, double gap, double lower, double upper)
    : min_(min), max_(max), step_(step), gap_(gap), lower_(lower), upper_(upper) {}

bool RangeHandles::move(RangeHandle handle, double value) {
    double v = snapToStep(value, min_, max_, step_);
    double before = handle == RangeHandle::lower ? lower_ : upper_;
    // The gap is applied after snapping, so a stopped handle may rest between steps: with upper
    // 50, gap 15 and step 10, a lower handle dragged to 60 stops at 35.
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
    // Without a positive span the division below would have no meaning.
    if (!(max_ > min_)) return 0;
    return std::clamp((value - min_) / (max_ - min_), 0.0, 1.0);
}

double RangeHandles::valueAt(double f) const {
    if (!std::isfinite(f)) return min_;
    return min_ + std::clamp(f, 0.0, 1.0) * (max_ - min_);
}

IndicatorPlaces rangeIndicatorPlaces(double lowerX, double upperX, double lowerWidth, double upperWidth, double width,
                                     double gap) {
    auto inside = [width](double x, double w) { return within(x, 0, width - w); };
    IndicatorPlaces p{inside(lowerX - lowerWidth / 2, lowerWidth), inside(upperX - upperWidth / 2, upperWidth)};
    if (p.lower + lowerWidth + gap <= p.upper) return p;
    // Both as one block centred between the handles, still inside the widget.
    double block = lowerWidth + gap + upperWidth;
    // Handles at 100 and 110 with boxes 40 wide and a gap of 4 would start at 80 and 90 and
    // overlap; the block starts at 105 - 42 = 63, which gives 63 and 107.
    double start = inside((lowerX + upperX) / 2 - (lowerWidth + gap / 2), block);
    return {start, start + lowerWidth + gap};
}

namespace {
double channel(std::uint32_t argb, int shift) {
    double c = ((argb >> shift) & 0xFFu) / 255.0;
    // Undoes the sRGB curve, because the luminance weights apply to linear light.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(std::uint32_t argb) {
    return 0.2126 * channel(argb, 16) + 0.7152 * channel(argb, 8) + 0.0722 * channel(argb, 0);
}
double contrast(std::uint32_t a, std::uint32_t b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
std::uint32_t mix(std::uint32_t from, std::uint32_t to, double t) {
    // Only the colour channels are blended; the alpha of `from` stays.
    std::uint32_t out = from & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        double a = (from >> shift) & 0xFFu, b = (to >> shift) & 0xFFu;
        out |= static_cast<std::uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}
}  // namespace

// The 0.18 split leaves a reachable target on both sides: at that luminance black gives 0.23 /
// 0.05 = 4.6 and white 1.05 / 0.23, about 4.57. Shades are tried from the text's own colour in
// twentieths, so the first that passes is the closest.
std::uint32_t legibleOn(std::uint32_t text, std::uint32_t background) {
    // Away from the background: darker on a light one, lighter on a dark one.
    std::uint32_t target = luminance(background) > 0.18 ? 0xFF000000u : 0xFFFFFFFFu;
    for (int step = 0; step <= 20; ++step) {
        std::uint32_t shade = mix(text, target, step / 20.0);
        if (contrast(shade, background) >= 4.5) return shade;
    }
    return target;
}

}  // namespace pyrane::ui
