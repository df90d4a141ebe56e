/*
 * Converts a scroll offset into a thumb position and a pointer position back into an offset. The
 * thumb is worked out afresh for each press and drag, so only the grab distance is kept between
 * events.
 */
#include "ui/widget/editor/timeline/scrollbars_model.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::ui::editor::timeline {

Thumb thumbOf(const ScrollMetrics& m, double track) {
    Thumb t;
    if (!(m.maxOffset > 0) || !(m.visible > 0) || !(track > 0) || !std::isfinite(m.maxOffset)) return t;
    t.inert = false;
    // A view of 800 with 2200 to scroll on a track of 600 gives 800 * 600 / 3000 = 160, leaving
    // 440 of travel. The next line matters on tracks shorter than the minimum thumb.
    t.length = std::max(kMinThumb, std::min(m.visible * track / (m.maxOffset + m.visible), track));
    t.length = std::min(t.length, track);
    t.travel = track - t.length;
    t.start = t.travel > 0 ? t.travel * std::clamp(m.offset / m.maxOffset, 0.0, 1.0) : 0;
    return t;
}

std::optional<double> ScrollbarInput::jumpTo(double s, const Thumb& t, const ScrollMetrics& m) const {
    if (!(t.travel > 0) || !std::isfinite(s)) return std::nullopt;
    return std::clamp(s / t.travel, 0.0, 1.0) * m.maxOffset;
}

std::optional<double> ScrollbarInput::press(double x, const ScrollMetrics& m, double track) {
    const Thumb t = thumbOf(m, track);
    if (t.inert || !(t.travel > 0)) return std::nullopt;
    if (x >= t.start && x <= t.start + t.length) {
        grab_ = x - t.start;
        return std::nullopt;
    }
    // Holding the middle lets a drag go on smoothly from the centred thumb.
    grab_ = t.length / 2;
    return jumpTo(x - t.length / 2, t, m);
}

std::optional<double> ScrollbarInput::drag(double x, const ScrollMetrics& m, double track) {
    const Thumb t = thumbOf(m, track);
    if (t.inert) return std::nullopt;
    return jumpTo(x - grab_.value_or(t.length / 2), t, m);
}

}  // namespace talvo::ui::editor::timeline
