#pragma once
// The pure steps of the clipboard operations, over clip and track lists with the id counter passed in.
#include <cstdint>
#include <vector>

#include "bloc/editor/timeline/clip_ops.hpp"

namespace talvo::bloc::editor::timeline {

struct PlacedCopies {
    Clips copies;
    IdSet ids;  // in the copies' order
};

// Copies of the clips whose track still exists, each with a "paste" id, keeping their tracks and
// relative timing with the earliest at `time` (a negative time counts as 0); each group of the
// originals becomes one fresh "grp" group, minted before the first of its copies.
PlacedCopies placeCopies(const std::vector<TimelineClip>& clips, double time, const Tracks& tracks, std::int64_t& idSeq);

// The copies moved together to the first time at or after theirs where none overlaps a clip of
// `clips` on its track; the copies as they are when they fit already.
Clips firstFreeCopies(const Clips& clips, const Clips& copies);

// Room made for the copies by the edit mode: none in normal mode, each copy's span cleared on its
// track in overwrite mode, one gap of the copies' whole span on all tracks in insert mode.
List<TimelineClip> resolvePaste(const List<TimelineClip>& clips, const Clips& copies, EditMode mode,
                                const Tracks& tracks, std::int64_t& idSeq, const service::engine::TimeGrid& grid);

// The clips without `removed`; the clips of each track that lost some move earlier by the lengths
// of its removed clips that ended at or before their start.
Clips rippleRemoved(const Clips& clips, const IdSet& removed);

}  // namespace talvo::bloc::editor::timeline
