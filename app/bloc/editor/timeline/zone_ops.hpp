#pragma once
// The pure steps of the zone and range operations: removing a time range from all tracks, moving
// compositions with a ripple, putting transcript cuts back and the lead clip to the front.
#include <optional>
#include <string>
#include <utility>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/timeline/clip_ops.hpp"
#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor::timeline {

// The lead group's extent before it moved to the front.
struct LeadSpan {
    double leadEnd = 0;
    double leadStart = 0;
    bool operator==(const LeadSpan&) const = default;
};

struct LeadReorder {
    Clips clips;
    double leadEnd = 0;
    double leadStart = 0;
};

// [start, end) taken out of the clips of unlocked tracks: clips inside dropped, clips across an
// edge trimmed, a clip across both cut in two (the right piece a "zx" id); every cut follows the
// source like the razor. With ripple the clips of unlocked tracks from `end` on move earlier by the
// range's length. None when nothing changes.
std::optional<Clips> removeRangeFrom(const Clips& clips, const Tracks& tracks, double start, double end, bool ripple,
                                     std::int64_t& idSeq, const service::engine::TimeGrid& grid);

// Each range in the order given taken out of what the earlier ones left; ranges that change nothing
// are skipped. None when no range changes anything. In any order the clips are those of walking
// every clip range after range; latest first (as the holder orders them), a range costs about the
// pieces it reaches rather than every clip.
std::optional<Clips> removeRangesFrom(const Clips& clips, const Tracks& tracks, const std::vector<Range>& ranges,
                                      bool ripple, std::int64_t& idSeq, const service::engine::TimeGrid& grid);

// Compositions starting at or after `time` − 1e-4 moved by `shift`, never before 0.
List<TimelineComposition> shiftCompositions(const List<TimelineComposition>& compositions, double time, double shift);

struct Restored {
    List<TimelineClip> clips;
    List<TimelineComposition> compositions;
};

// The clips of a transcript cut put back at `time` with ripple, under new "rst" ids and fresh groups.
Restored insertExactClipsRipple(const List<TimelineClip>& clips, const List<TimelineComposition>& compositions,
                                const Tracks& tracks, const TranscriptEdit& edit, double time, std::int64_t& idSeq,
                                const service::engine::TimeGrid& grid);

// The clip and its group moved to the start of the timeline, the clips before it moved on by its
// length. None without the clip or when it is at the front already.
std::optional<LeadReorder> reorderLeadToFront(const Clips& clips, const std::string& clipId);

}  // namespace talvo::bloc::editor::timeline
