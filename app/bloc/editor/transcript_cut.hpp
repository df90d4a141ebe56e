#pragma once
// Cutting spoken words out of the timeline: the runs of words to cut and the clip pieces a cut takes.
// Part of the timeline model, so the timeline's own transcript cut can use it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "service/engine/model.hpp"

namespace talvo::bloc::editor {

// One run of consecutive selected words of one source.
struct CutPiece {
    std::string sourcePath;
    double srcStart = 0;
    double srcEnd = 0;
    std::string text;
    double tlStart = 0;
    double tlEnd = 0;
    bool operator==(const CutPiece&) const = default;
};

using TrackLockTest = std::function<bool(std::string_view trackId)>;

// The pieces of the clips of unlocked tracks that lie inside [start, end), under their own ids, in
// list order; each piece plays the source its clip plays there.
std::vector<timeline::TimelineClip> capturedRange(const timeline::List<timeline::TimelineClip>& clips,
                                                  const TrackLockTest& isLocked, double start, double end,
                                                  const service::engine::TimeGrid& grid = {});

}  // namespace talvo::bloc::editor
