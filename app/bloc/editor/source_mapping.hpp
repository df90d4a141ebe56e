#pragma once
// Carrying ranges found in one media file's time onto the timeline through the clips that show
// that file, through each clip's speed, speed ramp and direction.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/highlights_detect.hpp"
#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/speed_ramp.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"

namespace talvo::bloc::editor {

// What the mapping reads of one clip that shows the file: timeline seconds, the file time where
// the clip's source range begins, and how the clip plays that range.
struct SourceSpan {
    double start = 0;
    double duration = 0;
    double sourceStart = 0;
    double speed = 1;  // its magnitude is the rate; negative plays the range from its end
    SpeedRamp ramp;    // when there is one it sets the rate along the clip, in place of `speed`

    // Source seconds the clip plays.
    double sourceLength() const;
    // The timeline time at which the clip shows the file time `t`, clamped to its source range.
    double timelineAt(double t) const;
};

// Each record goes through the first span whose source range overlaps it (strictly: touching
// is not overlapping), carried through that clip's timing and clamped to its timeline bounds; it
// is kept only when something is left, and the search stops at that span either way. A reversed
// clip shows the record's end first. The result is sorted by start; equal starts keep the input
// order. `Record` has `start` and `end`; its other fields are copied.
template <class Record>
std::vector<Record> mapThroughSpans(const std::vector<Record>& records, const std::vector<SourceSpan>& spans) {
    std::vector<Record> out;
    for (const auto& record : records) {
        for (const auto& span : spans) {
            const double from = span.sourceStart, to = span.sourceStart + span.sourceLength();
            if (!(record.end > from && record.start < to)) continue;
            double a = span.timelineAt(std::max(record.start, from)), b = span.timelineAt(std::min(record.end, to));
            if (a > b) std::swap(a, b);
            const double lo = span.start, hi = span.start + span.duration;
            Record mapped = record;
            mapped.start = std::clamp(a, lo, hi);
            mapped.end = std::clamp(b, lo, hi);
            if (mapped.end > mapped.start) out.push_back(mapped);
            break;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.start < b.start; });
    return out;
}

// The spans of the clips, in list order, that show the file at `path`; title clips show none.
std::vector<SourceSpan> sourceSpansOf(const std::vector<timeline::TimelineClip>& clips, std::string_view path);

// Ranges found in the file at `path` carried onto the timeline of `clips` (see mapThroughSpans).
std::vector<Range> mapSilencesToTimeline(const std::vector<Range>& ranges,
                                         const std::vector<timeline::TimelineClip>& clips, std::string_view path);
std::vector<AdaptiveSilenceRange> mapAdaptiveSilencesToTimeline(const std::vector<AdaptiveSilenceRange>& ranges,
                                                                const std::vector<timeline::TimelineClip>& clips,
                                                                std::string_view path);
std::vector<Highlight> mapHighlightsToTimeline(const std::vector<Highlight>& highlights,
                                               const std::vector<timeline::TimelineClip>& clips,
                                               std::string_view path);

}  // namespace talvo::bloc::editor
