/*
 * Works out what both composition views show: texts, slider ranges and positions, menu rows and
 * direction choices, with no widgets involved. A running drag value stands in for the held one in
 * the rows' texts and slider positions. sliderFraction() and sliderValueAt() convert between a
 * value and its place on the track.
 */
#include "ui/widget/editor/inspector/transition_control_model.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pyrane/platform/localization.hpp"
#include "ui/support/format_model.hpp"
#include "ui/widget/editor/inspector/transition_labels.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

std::string percentText(double fraction) { return support::fixed(fraction * 100, 0) + "%"; }

std::string secondsText(double seconds, int decimals) { return support::fixed(seconds, decimals) + "s"; }

namespace {

// NaN goes to the lower end. That end also wins when max lies below min: 1 in {0.1, 0.05} gives
// 0.1.
double inRange(double v, SliderRange r) {
    if (std::isnan(v)) return r.min;
    return std::max(r.min, std::min(v, r.max));
}

}  // namespace

double sliderValue(std::optional<double> drag, double given, SliderRange range) {
    return inRange(drag.value_or(given), range);
}

double sliderFraction(double value, SliderRange range) {
    const double span = range.max - range.min;
    if (!(span > 0)) return 0;
    return std::clamp((inRange(value, range) - range.min) / span, 0.0, 1.0);
}

// The inverse of sliderFraction(): 25 on a 100 track over 0.1 to 2.1 is 0.25 of the way, so 0.6.
// Finite places off the track go to the nearer end.
double sliderValueAt(double x, double width, SliderRange range) {
    const double f = width > 0 && std::isfinite(x) ? std::clamp(x / width, 0.0, 1.0) : 0.0;
    return range.min + f * (range.max - range.min);
}

SliderRange compositionLengthRange(double ceiling) {
    // A ceiling that is infinite or NaN counts as 0.1, before kMinCeiling sets the least upper
    // end.
    const double c = std::isfinite(ceiling) ? ceiling : 0.1;
    return {0.1, std::max(c, kMinCeiling)};
}

TransitionControlView transitionControlView(ClipTransitionType type, double length, double softness,
                                            const TransitionDrags& drags) {
    TransitionControlView v;
    // The header keeps the held length during a drag: held 1 and dragged 2.5 read 1.0s here and
    // 2.50s in the length row.
    v.header = tr("transition_label") + "  " + secondsText(length, 1);
    v.typeLabel = transitionTypeLabel(type);
    v.lengthText = tr("tr_length") + " " + secondsText(drags.length.value_or(length), 2);
    v.lengthValue = sliderValue(drags.length, length, kControlLengthRange);
    v.softnessText = tr("tr_softness") + " " + percentText(drags.softness.value_or(softness));
    v.softnessValue = sliderValue(drags.softness, softness, kSoftnessRange);
    return v;
}

std::vector<TypeMenuRow> typeMenuRows(ClipTransitionType current) {
    std::vector<TypeMenuRow> rows;
    // Relies on the types being numbered from 0 without gaps.
    for (std::size_t i = 0; i < bloc::editor::timeline::kClipTransitionTypeCount; ++i) {
        const auto type = static_cast<ClipTransitionType>(i);
        rows.push_back({type, transitionTypeLabel(type), type == current});
    }
    return rows;
}

CompositionPropsView compositionPropsView(const TimelineComposition& c, double ceiling, bool hasDirection,
                                          const TransitionDrags& drags) {
    CompositionPropsView v;
    const auto family = bloc::editor::timeline::family(c.type);
    v.title = tr("transition_label") + ": " + transitionFamilyLabel(family);
    const auto types = transitionTypesOf(family);
    if (types.size() >= 2)
        for (auto t : types) {
            // The size before the push is this type's row, so a match on the third type gives 2.
            if (t == c.type) v.currentDirection = v.directions.size();
            v.directions.push_back({t, transitionDirectionLabel(t)});
        }
    v.reverseOn = c.inverted;
    v.reverseEnabled = hasDirection;
    v.dissolveNote = !hasDirection;
    v.lengthRange = compositionLengthRange(ceiling);
    v.lengthText = tr("tr_length") + " " + secondsText(drags.length.value_or(c.duration), 2);
    v.lengthValue = sliderValue(drags.length, c.duration, v.lengthRange);
    v.softnessText = tr("tr_softness") + " " + percentText(drags.softness.value_or(c.softness));
    v.softnessValue = sliderValue(drags.softness, c.softness, kSoftnessRange);
    return v;
}

}  // namespace talvo::ui::editor
