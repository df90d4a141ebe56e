/*
 * Works out which parts of the clips fall in a programme range and returns them as trimmed copies,
 * so the timeline's own clips stay as they are.
 */
#include "bloc/editor/transcript_cut.hpp"

#include <algorithm>

#include "bloc/editor/timeline/clip_cut.hpp"

namespace talvo::bloc::editor {

using timeline::TimelineClip;

std::vector<TimelineClip> capturedRange(const timeline::List<TimelineClip>& clips, const TrackLockTest& isLocked,
                                        double a, double b, const service::engine::TimeGrid& grid) {
    std::vector<TimelineClip> out;
    for (const auto& c : *clips) {
        if (isLocked && isLocked(c->trackId)) continue;
        if (c->end() <= a + 0.000001 || c->start >= b - 0.000001) continue;
        const double from = std::max(c->start, a), to = std::min(c->end(), b);
        if (!(to > from)) continue;
        // The front is trimmed first, so the length kept below counts from `from`: a clip over 2
        // to 10 and a range 4 to 7 drop 2 seconds, then keep 3.
        TimelineClip piece = from > c->start ? timeline::tailOf(*c, from - c->start, grid) : *c;
        if (to - from < piece.duration) piece = timeline::headOf(piece, to - from, grid);
        out.push_back(std::move(piece));
    }
    return out;
}

}  // namespace talvo::bloc::editor
