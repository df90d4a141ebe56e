/*
 * Does the ruler's arithmetic: which ticks and labels fall in view, how times read as text, what
 * lies under the pointer and which frame a press or drag means. Times are in seconds, and `pps`
 * turns them into canvas pixels; adding the scroll offset to a local x gives the canvas x. A hit
 * found by `rulerHitAt` is later handed to `rulerTap`, which acts on the cubits. Only
 * `PlayheadDrag` keeps state between calls.
 */
#include "ui/widget/editor/timeline/ruler_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

// Covers one viewport more on each side. Offset 1000, viewport 500 and pps 100 give 5 s to 20 s,
// cut to the range from 0 to the total.
RulerWindow rulerWindow(double offset, double viewport, double pps, double totalSeconds) {
    return {std::max((offset - viewport) / pps, 0.0), std::min((offset + 2 * viewport) / pps, totalSeconds)};
}

// Picks the smallest step whose labels are at least 64 px apart: at pps 40, 1 s is only 40 px, so
// 2 s with 80 px is taken.
double labelStep(double pps) {
    static constexpr std::array<double, 12> steps{1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
    for (double s : steps)
        if (s * pps >= 64) return s;
    return 3600;
}

std::vector<double> minorTicks(double from, double to, double pps) {
    std::vector<double> out;
    const double step = labelStep(pps);
    const double m = step / 5;
    // A step that met the 64-px limit gives ticks at least 12.8 px apart, so this stops them only
    // when zoomed out past the table. The negation also catches NaN.
    if (!(m * pps >= 7) || !std::isfinite(from) || !std::isfinite(to)) return out;
    // Integer indices: t = k × m, every fifth k is a labelled second.
    for (std::int64_t k = std::max<std::int64_t>(bloc::editor::saturatingInt(std::floor(from / m)), 1);; ++k) {
        // Multiplied from the index and not summed up, so rounding errors do not build up along
        // the ruler.
        const double t = static_cast<double>(k) * m;
        if (!(t < to)) break;
        if (k % 5 != 0) out.push_back(t);
    }
    return out;
}

std::vector<double> labelTimes(double from, double to, double pps) {
    std::vector<double> out;
    const double step = labelStep(pps);
    if (!std::isfinite(from) || !std::isfinite(to)) return out;
    // Starts at or before `from`: with from 7 and step 5 the first label is 5, so one that began
    // left of the window is still drawn.
    for (double s = std::floor(std::max(from, 0.0) / step) * step; s < to; s += step) out.push_back(s);
    return out;
}

// Minutes run on past the hour: 3725 s reads 62:05.
std::string labelText(double seconds) {
    const auto s = bloc::editor::saturatingInt(seconds);
    return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

// With tenths: 75.5 s reads 01:15.5. A value that is not finite reads as zero.
std::string fmtSeconds(double x) {
    if (!std::isfinite(x)) x = 0;
    const double minutes = std::floor(x / 60);
    const double rest = x - minutes * 60;
    return fmt::format("{:02}:{:04.1f}", bloc::editor::saturatingInt(minutes), rest);
}

ZoneLook zoneLook(std::optional<double> zoneIn, std::optional<double> zoneOut, double pps) {
    ZoneLook z;
    // A band needs both ends in order. Otherwise each end that is set gets its own mark, also when
    // the two are equal or reversed.
    if (zoneIn && zoneOut && *zoneIn < *zoneOut) {
        z.band = std::pair{*zoneIn * pps, *zoneOut * pps};
        return z;
    }
    if (zoneIn) z.marks.push_back(*zoneIn * pps);
    if (zoneOut) z.marks.push_back(*zoneOut * pps);
    return z;
}

// Very short ranges are widened to the minimum so they can be seen and hit. A width that is not
// finite gets the minimum too.
std::pair<double, double> rangeBand(const bt::RangeMarker& m, double pps) {
    const double w = (m.end - m.start) * pps;
    return {m.start * pps, std::max(std::isfinite(w) ? w : 0.0, kMinRangeBand)};
}

std::string rangeTooltip(const bt::RangeMarker& m) {
    if (!m.label.empty()) return m.label;
    return fmtSeconds(m.start) + " – " + fmtSeconds(m.end);
}

std::string guideTooltip(const bt::Guide& g) { return g.label.empty() ? fmtSeconds(g.position) : g.label; }

// Neither loop stops at a match, so among overlapping items the last in the list wins. Ranges come
// before guides: a guide under a range band is not hit.
RulerHit rulerHitAt(const bt::TimelineState& s, double localX, double offset, double pps) {
    RulerHit hit;
    const double x = localX + offset;
    for (const auto& m : *s.rangeMarkers) {
        const auto [left, w] = rangeBand(*m, pps);
        if (x >= left && x < left + w) {
            hit.range = *m;
            hit.tooltip = rangeTooltip(*m);
        }
    }
    if (hit.range) return hit;
    for (const auto& g : *s.guides) {
        const double left = g->position * pps;
        if (x >= left && x < left + kGuideFlagWidth) {
            hit.guide = *g;
            hit.tooltip = guideTooltip(*g);
        }
    }
    return hit;
}

// A secondary tap removes the item, a primary one seeks to its start or position. Answers false
// only when the hit holds neither.
bool rulerTap(const RulerHit& hit, RulerTap tap, bloc::editor::TimelineCubit& timeline,
              bloc::editor::PlaybackCubit& playback) {
    const double fps = fpsOf(playback.state().rate);
    if (hit.range) {
        if (tap == RulerTap::secondary) timeline.removeRangeMarker(hit.range->start, hit.range->end);
        else (void)playback.seek(frameAt(hit.range->start, fps));
        return true;
    }
    if (hit.guide) {
        if (tap == RulerTap::secondary) timeline.removeGuide(hit.guide->position);
        else (void)playback.seek(frameAt(hit.guide->position, fps));
        return true;
    }
    return false;
}

// Local x 150 with offset 50 at pps 100 means 2 s. The time is clamped to the timeline first, and
// one that is still not finite becomes 0.
std::int64_t rulerScrubFrame(double localX, double offset, double pps, double fps, double totalSeconds) {
    const double t = clampLow((localX + offset) / pps, 0.0, totalSeconds);
    return frameAt(std::isfinite(t) ? t : 0.0, fps);
}

// Frame 50 at 25 fps and pps 100 lies at 200 px, held within the canvas.
double playheadX(std::int64_t frame, double fps, double pps, double canvasWidth) {
    return clampLow(static_cast<double>(frame) / fps * pps, 0.0, canvasWidth);
}

std::optional<std::int64_t> PlayheadDrag::update(double dx, double pps, double fps, std::int64_t current,
                                                 std::int64_t frames) {
    if (!(pps > 0) || !(fps > 0) || !std::isfinite(dx)) return std::nullopt;
    const double last = static_cast<double>(std::max<std::int64_t>(frames - 1, 0));
    // The position is kept with its fraction, so slow drags add up: at 25 fps and pps 100, one
    // pixel is 0.25 frame, and rounding each step would never move. `dx` is the move since the
    // last update; `current` counts only while no position is held.
    position_ = std::clamp(position_.value_or(static_cast<double>(current)) + dx / pps * fps, 0.0, last);
    return bloc::editor::saturatingInt(std::round(*position_));
}

}  // namespace talvo::ui::editor::timeline
