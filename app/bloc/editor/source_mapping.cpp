/*
 * Turns ranges in a media file's own time into timeline ranges. Each mapping function reduces the
 * clip list to the spans showing one path, then passes them to mapThroughSpans, which asks
 * sourceLength for a span's extent and timelineAt for both ends of a record. The two methods must
 * agree on rate and ramp, or a range's ends would miss the clip's edges.
 */
#include "bloc/editor/source_mapping.hpp"

#include <cmath>

#include "bloc/editor/analysis_constants.hpp"

namespace talvo::bloc::editor {

namespace {

// A rate too small to divide by plays as 1, as everywhere the timeline reads a speed.
double rateOf(double speed) { return std::abs(speed) < kSpeedEpsilon ? 1.0 : std::abs(speed); }

}  // namespace

double SourceSpan::sourceLength() const {
    if (!ramp.empty()) return speedRampSourceConsumed(ramp, duration, 1);
    // The sign changes direction, not amount: 4 s at speed -2 consume 8 source seconds.
    return rateOf(speed) * duration;
}

double SourceSpan::timelineAt(double t) const {
    const double played = std::clamp(t - sourceStart, 0.0, sourceLength());
    double elapsed = 0;
    if (!ramp.empty()) {
        // The consumed source only grows along the clip (every ramp speed is above 0), so the
        // position that has consumed `played` is found by halving.
        double lo = 0, hi = 1;
        // Sixty halvings shrink the interval to about 1e-18, so no tolerance test is needed.
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (speedRampSourceConsumed(ramp, duration, mid) < played ? lo : hi) = mid;
        }
        elapsed = (lo + hi) / 2 * duration;
    } else {
        elapsed = played / rateOf(speed);
        // Played backwards, time counts from the clip's end: with duration 4 and speed -2, file
        // time 2 s into the range gives elapsed 1, then 3.
        if (std::signbit(speed)) elapsed = duration - elapsed;
    }
    return start + std::clamp(elapsed, 0.0, duration);
}

std::vector<SourceSpan> sourceSpansOf(const std::vector<timeline::TimelineClip>& clips, std::string_view path) {
    std::vector<SourceSpan> spans;
    for (const auto& c : clips)
        if (!c.title && c.path && *c.path == path)
            spans.push_back({c.start, c.duration, c.sourceStart, c.speed, c.speedRamp});
    return spans;
}

std::vector<Range> mapSilencesToTimeline(const std::vector<Range>& ranges,
                                         const std::vector<timeline::TimelineClip>& clips, std::string_view path) {
    return mapThroughSpans(ranges, sourceSpansOf(clips, path));
}

std::vector<AdaptiveSilenceRange> mapAdaptiveSilencesToTimeline(const std::vector<AdaptiveSilenceRange>& ranges,
                                                                const std::vector<timeline::TimelineClip>& clips,
                                                                std::string_view path) {
    return mapThroughSpans(ranges, sourceSpansOf(clips, path));
}

std::vector<Highlight> mapHighlightsToTimeline(const std::vector<Highlight>& highlights,
                                               const std::vector<timeline::TimelineClip>& clips,
                                               std::string_view path) {
    return mapThroughSpans(highlights, sourceSpansOf(clips, path));
}

}  // namespace talvo::bloc::editor
