#pragma once
// The pure steps of the clip operations: over clip and track lists, with the id counter passed in,
// so they can be checked without a state holder.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "service/engine/model.hpp"

namespace talvo::bloc::editor::timeline {

using Clips = std::vector<Ptr<TimelineClip>>;
using Tracks = std::vector<Ptr<TimelineTrack>>;

// Every number is finite: the edit operations treat NaN and infinite input as no request.
inline bool allFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The track is locked; a track that is not in the list counts as unlocked.
bool isLockedIn(const Tracks& tracks, std::string_view trackId);
const TimelineTrack* trackIn(const Tracks& tracks, std::string_view trackId);

// A gap of `length` opened at `at` on every unlocked track: later clips move on, a clip across `at`
// is cut (the right piece a "gap" id). The same list when nothing changes.
List<TimelineClip> openGapIn(const List<TimelineClip>& clips, const Tracks& tracks, double at, double length,
                             std::int64_t& idSeq, const service::engine::TimeGrid& grid);
// The span [from, to) cleared on one unlocked track: clips under it removed, trimmed or split (the
// right piece an "ow" id). The same list when nothing changes.
List<TimelineClip> overwriteTrackIn(const List<TimelineClip>& clips, const Tracks& tracks, std::string_view trackId,
                                    double from, double to, std::int64_t& idSeq,
                                    const service::engine::TimeGrid& grid);

// "prefix_N" with N the counter, which then advances: the one way ids are minted.
std::string mintedId(std::string_view prefix, std::int64_t& idSeq);

// c.copyWith({.start = start}) made straight into its shared record: a move of many clips copies
// each once. A start that is not finite leaves the clip where it is.
Ptr<TimelineClip> startingAt(const TimelineClip& c, double start);

// The label of a title: its first line, trimmed; "Title" when that is empty; cut to 24 UTF-16 code
// units and "…" when longer, never between the two halves of a surrogate pair.
std::string titleLabel(std::string_view text);

// Where a group member goes when the lead moves from track `leadFrom` to `leadTo`: only members of
// the other kind (video against audio) follow, by the same number of tracks away from the meeting
// point of the video and audio tracks; any missing, out-of-range or locked track keeps its track.
std::string mirrorTrack(const TimelineClip& member, std::string_view leadFrom, std::string_view leadTo,
                        const Tracks& tracks);

// The shift limited so that no group clip on an unlocked track passes an obstacle of its track
// (the lead's: of `leadTo`), the obstacles being the track's clips outside the group that do not
// overlap the clip where it is now. Magnitudes below 1e-4 give 0.
double clampGroupDelta(const Clips& group, const IdSet& groupIds, std::string_view leadId, std::string_view leadTo,
                       double shift, const Clips& clips, const Tracks& tracks);

// The clips of the moved clip's track, apart from the moved ones, made room for at its place: in
// insert mode later clips move later by its duration and a clip under its start is split (the
// right piece an "in" id); in overwrite mode clips under it are removed, trimmed or split (the
// right piece an "ov" id). Cuts follow the source like the razor. Normal mode changes nothing.
Clips resolveCollisionsFor(const Clips& clips, const TimelineClip& moved, const IdSet& movedIds, EditMode mode,
                           std::int64_t& idSeq, const service::engine::TimeGrid& grid);

}  // namespace talvo::bloc::editor::timeline
