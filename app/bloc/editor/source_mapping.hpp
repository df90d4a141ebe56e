#pragma once
// Carrying ranges found in one media file's time onto the timeline through the clips that show
// that file, one file second per timeline second.
#include <algorithm>
#include <string_view>
#include <vector>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/highlights_detect.hpp"
#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"

namespace talvo::bloc::editor {

// What the mapping reads of one clip that shows the file (timeline seconds, and the file time
// at the clip's first frame).
struct SourceSpan {
    double start = 0;
    double duration = 0;
    double sourceStart = 0;
};

// Each record goes through the first span whose source part overlaps it (strictly: touching
// is not overlapping), moved by that clip's offset and clamped to its timeline bounds; it is
// kept only when something is left, and the search stops at that span either way. The result
// is sorted by start; equal starts keep the input order. `Record` has `start` and `end`; its
// other fields are copied.
template <class Record>
std::vector<Record> mapThroughSpans(const std::vector<Record>& records, const std::vector<SourceSpan>& spans) {
    std::vector<Record> out;
    for (const auto& record : records) {
        for (const auto& span : spans) {
            if (!(record.end > span.sourceStart && record.start < span.sourceStart + span.duration)) continue;
            const double offset = span.start - span.sourceStart;
            const double lo = span.start, hi = span.start + span.duration;
            Record mapped = record;
            mapped.start = std::clamp(record.start + offset, lo, hi);
            mapped.end = std::clamp(record.end + offset, lo, hi);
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
