/*
 * Holds transcripts as immutable shared snapshots and converts segments from source time to
 * programme time. Each change builds a new container and emits it, so a reader holding an earlier
 * snapshot never sees it change. The conversions share one clip window, which tests for overlap in
 * source time and then shifts and clamps into programme time. Segment lists are sorted by start
 * when they are set or converted.
 */
#include "bloc/editor/transcript_cubits.hpp"

#include <algorithm>

namespace talvo::bloc::editor {

namespace {

// Segments with equal starts keep their given order.
std::vector<TranscriptSegment> byStart(std::vector<TranscriptSegment> segments) {
    auto earlier = [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; };
    // Lists mostly come in order already.
    if (!std::is_sorted(segments.begin(), segments.end(), earlier))
        std::stable_sort(segments.begin(), segments.end(), earlier);
    return segments;
}

SegmentList share(std::vector<TranscriptSegment> segments) {
    return std::make_shared<const std::vector<TranscriptSegment>>(std::move(segments));
}

// The clip's programme span [c, c + b] for source time starting at a; the span is the clip's
// duration, as the source range it is said to use.
struct Window {
    double a, b, c;
    double offset() const { return c - a; }
    // With a = 10, b = 5, c = 100 the offset is 90: source time 12 becomes 102, 8 is held at 100
    // and 20 at 105. Needs b >= 0, as std::clamp requires its bounds in order.
    double clampTo(double t) const { return std::clamp(t + offset(), c, c + b); }
    // Touching is not overlapping: a segment that ends exactly at a, or starts exactly at a + b,
    // is outside.
    bool overlaps(double start, double end) const { return end > a && start < a + b; }
};

Window windowOf(const timeline::TimelineClip& clip) { return {clip.sourceStart, clip.duration, clip.start}; }

}  // namespace

MediaTranscriptsCubit::MediaTranscriptsCubit(pyrane::core::EventLoop& loop)
    : Cubit(std::make_shared<const std::map<std::string, MediaTranscriptPtr>>(), loop) {}

void MediaTranscriptsCubit::put(MediaTranscriptPtr transcript) {
    if (!transcript) return;
    // Copies the map but not the transcripts, which both snapshots go on sharing.
    auto next = *state();
    // std::move is only a cast here; the pointer is emptied inside the assignment, after its path
    // has been read as the key.
    next[transcript->path] = std::move(transcript);
    emit(std::make_shared<const std::map<std::string, MediaTranscriptPtr>>(std::move(next)));
}

// Replaces the whole map instead of merging, so paths absent from the list are gone afterwards.
// Null entries are skipped.
void MediaTranscriptsCubit::restore(const std::vector<MediaTranscriptPtr>& transcripts) {
    std::map<std::string, MediaTranscriptPtr> next;
    for (const auto& t : transcripts)
        if (t) next[t->path] = t;
    emit(std::make_shared<const std::map<std::string, MediaTranscriptPtr>>(std::move(next)));
}

std::vector<MediaTranscriptPtr> MediaTranscriptsCubit::list() const {
    std::vector<MediaTranscriptPtr> out;
    for (const auto& [_, t] : *state()) out.push_back(t);
    return out;
}

// Starts with an empty list rather than a null pointer, because removeAt dereferences the state
// unchecked; clear keeps to the same rule.
TranscriptCubit::TranscriptCubit(pyrane::core::EventLoop& loop) : Cubit(share({}), loop) {}

void TranscriptCubit::setSegments(std::vector<TranscriptSegment> segments) { emit(share(byStart(std::move(segments)))); }

void TranscriptCubit::removeAt(std::size_t index) {
    // An index past the end emits nothing.
    if (index >= state()->size()) return;
    emit(share(shiftAfterRemoval(*state(), index)));
}

void TranscriptCubit::clear() { emit(share({})); }

std::vector<TranscriptSegment> shiftAfterRemoval(const std::vector<TranscriptSegment>& segments, std::size_t index) {
    // Also keeps size() - 1 below from wrapping around on an empty list.
    if (index >= segments.size()) return segments;
    const auto& removed = segments[index];
    const double len = removed.end - removed.start;
    std::vector<TranscriptSegment> out;
    out.reserve(segments.size() - 1);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i == index) continue;
        const auto& s = segments[i];
        // Decided by time, not by index: after removing 10–15, a segment at 12–16 stays put, while
        // one at 20–22 moves to 15–17.
        if (s.start < removed.end) {
            out.push_back(s);
            continue;
        }
        // Word times are absolute, not relative to their segment, so they must shift by the same
        // length.
        auto words = s.words;
        for (auto& w : words) {
            w.start -= len;
            w.end -= len;
        }
        out.push_back(s.copyWith(s.start - len, s.end - len, std::move(words)));
    }
    return out;
}

std::vector<TranscriptSegment> mapSegmentsToTimeline(const std::vector<TranscriptSegment>& segments,
                                                     const std::vector<timeline::Ptr<timeline::TimelineClip>>& clips,
                                                     const std::string& path) {
    // Borrowed pointers, valid while the caller's `clips` holds them; their order decides which
    // clip is first.
    std::vector<const timeline::TimelineClip*> candidates;
    for (const auto& c : clips)
        if (c && !c->title && c->path == path) candidates.push_back(c.get());
    std::vector<TranscriptSegment> out;
    for (const auto& s : segments) {
        const timeline::TimelineClip* clip = nullptr;
        for (const auto* c : candidates)
            if (windowOf(*c).overlaps(s.start, s.end)) {
                // Stops at the first match, so a segment appears once even when several clips play
                // it.
                clip = c;
                break;
            }
        if (!clip) continue;
        const Window w = windowOf(*clip);
        const double start = w.clampTo(s.start), end = w.clampTo(s.end);
        // A clip of zero duration inside a segment passes the overlap test, but both ends then
        // clamp to its start, leaving nothing to show.
        if (start >= end) continue;
        auto words = s.words;
        // Every word is kept, so one wholly outside the clip ends up with zero length.
        for (auto& word : words) {
            word.start = w.clampTo(word.start);
            word.end = w.clampTo(word.end);
        }
        out.push_back(s.copyWith(start, end, std::move(words)));
    }
    // Clips may play the source out of order, so source order need not be programme order.
    return byStart(std::move(out));
}

// Does not compare paths: the caller must pair the clip with its own file's transcript. Called for
// each clip in turn, it returns a segment again for every clip that plays it.
std::vector<TranscriptSegment> transcriptSliceForClip(const MediaTranscript& transcript,
                                                      const timeline::TimelineClip& clip) {
    const Window w = windowOf(clip);
    std::vector<TranscriptSegment> out;
    for (const auto& s : transcript.segments) {
        if (!w.overlaps(s.start, s.end)) continue;
        const double start = w.clampTo(s.start), end = w.clampTo(s.end);
        if (start >= end) continue;
        std::vector<TranscriptWord> words;
        // A word across the edge is kept and cut: in a window from 10 to 15 placed at 100, a word
        // at 14–16 becomes 104–105.
        for (const auto& word : s.words)
            if (w.overlaps(word.start, word.end))
                words.push_back({w.clampTo(word.start), w.clampTo(word.end), word.text});
        out.push_back(s.copyWith(start, end, std::move(words)));
    }
    return byStart(std::move(out));
}

}  // namespace talvo::bloc::editor
