#pragma once
// The pure steps of the composition operations: where a composition may lie over a clip join, how
// long it may be, and where two sound clips cross-fade.
#include <optional>
#include <string>
#include <string_view>

#include "bloc/editor/timeline/clip_ops.hpp"

namespace talvo::bloc::editor::timeline {

using Compositions = std::vector<Ptr<TimelineComposition>>;

inline constexpr double kShortestComposition = 0.1;
inline constexpr double kLongestNewComposition = 1.0;
inline constexpr double kNewSoftness = 0.2;
// How far inside a clip or a composition a time must lie to count as in it.
inline constexpr double kProbe = 1e-4;

struct CompositionWindow {
    double start = 0;
    double end = 0;
    bool atEnd = false;  // at the clip's end rather than its start
    bool operator==(const CompositionWindow&) const = default;
};

struct CrossfadeWindow {
    double start = 0;
    double end = 0;
    std::string fadingOutId;  // the earlier clip
    std::string fadingInId;   // the later clip
    bool operator==(const CrossfadeWindow&) const = default;
};

// Where the clip overlaps the clip below it by at least 0.1 s, its start side winning.
std::optional<CompositionWindow> compositionWindowOf(const TimelineClip& clip, const Clips& clips, const Tracks& tracks);
// The same, with the clip below found through an index of the same clips.
class JoinIndex;
std::optional<CompositionWindow> compositionWindowOf(const TimelineClip& clip, const JoinIndex& index, const Tracks& tracks);

// The longest composition at that end of the carrier: the room of the join when it is at least
// 0.1 s (never more than the carrier), else the carrier's length; never below 0.1 s.
double joinCeiling(const TimelineClip& carrier, bool atEnd, const Clips& clips, const Tracks& tracks);

// A composition of the track overlaps [start, end) by more than 1e-4 s.
bool hasCompositionOn(const Compositions& compositions, std::string_view trackId, double start, double end);

// The longest overlap of the clip with a non-title clip of another track where neither contains
// the other; of equal ones the first in list order.
std::optional<CrossfadeWindow> crossfadeWindowOf(const TimelineClip& clip, const Clips& clips);

// The equal-power fade in or out of `fadeFrames` over a clip of `clipFrames`.
Points equalPowerFade(std::int64_t clipFrames, std::int64_t fadeFrames, bool fadeIn);

}  // namespace talvo::bloc::editor::timeline
