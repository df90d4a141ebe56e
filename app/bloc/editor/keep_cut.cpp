/*
 * Does the time arithmetic for removing ranges and moving a lead to the front. mergeRanges works
 * on plain ranges, while the other two functions re-time transcript segments together with their
 * words, so that both stay on the same clock.
 */
#include "bloc/editor/keep_cut.hpp"

#include <algorithm>

namespace talvo::bloc::editor {

namespace {

TranscriptSegment shifted(const TranscriptSegment& s, double by) {
    std::vector<TranscriptWord> words;
    words.reserve(s.words.size());
    for (const auto& w : s.words) words.push_back({w.start + by, w.end + by, w.text});
    return s.copyWith(s.start + by, s.end + by, std::move(words));
}

}  // namespace

std::vector<Range> mergeRanges(const std::vector<Range>& ranges) {
    std::vector<Range> sorted;
    for (const auto& r : ranges)
        if (r.end > r.start) sorted.push_back(r);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> out;
    for (const auto& r : sorted) {
        // Sorting by start makes the last output range the only one that can meet r: 1..3, 3..5
        // and 7..8 become 1..5 and 7..8.
        if (!out.empty() && r.start <= out.back().end) out.back().end = std::max(out.back().end, r.end);
        else out.push_back(r);
    }
    return out;
}

std::vector<TranscriptSegment> rippleAfterCuts(const std::vector<TranscriptSegment>& segments,
                                               const std::vector<bool>& keep) {
    std::vector<TranscriptSegment> out;
    double removed = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        // Only segment lengths add up in removed. If 0..2 is dropped, 3..5 becomes 1..3 and the
        // pause of 1 before it survives.
        if (i < keep.size() && keep[i]) out.push_back(shifted(s, -removed));
        else removed += s.end - s.start;
    }
    return out;
}

std::vector<TranscriptSegment> shiftSegmentsForLead(std::vector<TranscriptSegment> segments, double leadStart,
                                                    double leadEnd) {
    const double leadLength = leadEnd - leadStart;
    for (auto& s : segments) {
        // With a lead of 10..15, a segment starting at 4 moves to 9 to make room, one at 12 moves
        // to 2, and one at 15 stays. A segment that starts before the lead and runs into it moves
        // as a whole.
        const double by = s.start < leadStart ? leadLength : s.start < leadEnd ? -leadStart : 0.0;
        if (by == 0.0) continue;
        s.start += by;
        s.end += by;
        for (auto& w : s.words) {
            w.start += by;
            w.end += by;
        }
    }
    return segments;
}

}  // namespace talvo::bloc::editor
