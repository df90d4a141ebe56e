#pragma once
// Cutting a clip in two where the source it really plays is cut, as the engine's own split does.
#include "bloc/editor/timeline/timeline_clip.hpp"
#include "service/engine/model.hpp"

namespace talvo::bloc::editor::timeline {

struct ClipPieces {
    TimelineClip left;   // the first `offset` seconds
    TimelineClip right;  // the rest, starting `offset` later
};

// Both pieces keep the clip's id; the caller names the right one. The source start follows the
// speed (|speed| × offset further in; a reversed clip's left piece advances instead) or the ramp's
// consumption, the ramp is split, and the right piece's markers, envelopes and effect keyframes are
// re-based by the offset in whole frames of `grid`.
ClipPieces cutClip(const TimelineClip& clip, double offset, const service::engine::TimeGrid& grid);

// A head-trimmed clip: the part from `offset` on.
TimelineClip tailOf(const TimelineClip& clip, double offset, const service::engine::TimeGrid& grid);
// A clip cut short at `offset`.
TimelineClip headOf(const TimelineClip& clip, double offset, const service::engine::TimeGrid& grid);

// Where a razor at `time` cuts: the frame the time lies in (a time a hair below a frame, as frames
// turned into seconds come back, counts as that frame).
std::int64_t razorFrame(const service::engine::TimeGrid& grid, double time);
// Whether the razor's frame lies strictly inside the clip in frames, its ends rounded to the nearest
// frame as the engine places them: a cut less than a frame into a clip is no cut.
bool razorCuts(const TimelineClip& clip, std::int64_t frame, const service::engine::TimeGrid& grid);

// Points [frame, value] moved `frames` earlier: points before 0 are dropped, and a point interpolated
// at 0 stands in for them unless one lies at 0 already.
Points rebasedPoints(const Points& points, double frames);
Keyframes rebasedKeys(const Keyframes& keys, std::int64_t frames);

}  // namespace talvo::bloc::editor::timeline
