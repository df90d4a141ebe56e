// The core of the timeline state holder: construction, commits, the local history, gestures,
// lookups, target tracks, the cutting helpers, id sequences and restore.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/clip_ops.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

// Replaces every clip with that id; the same instance when none has it.
List<TimelineClip> replaced(const List<TimelineClip>& clips, const std::string& id, const Ptr<TimelineClip>& clip) {
    // Only the pointers are copied: the other clips remain the same instances, and holders of the
    // old list, such as undo snapshots, don't see the change.
    std::vector<Ptr<TimelineClip>> out = *clips;
    for (auto& c : out)
        if (c->id == id) c = clip;
    return makeList(std::move(out));
}

}  // namespace

Ptr<TimelineClip> byId(const std::vector<Ptr<TimelineClip>>& clips, std::optional<std::string_view> id) {
    if (!id) return nullptr;
    // A plain scan that returns the first clip with the id, whereas TimelineCubit::clip goes
    // through an index in which the last one wins.
    for (const auto& c : clips)
        if (c->id == *id) return c;
    return nullptr;
}

bool overlaps(const TimelineClip& c, double start, double length) {
    // Edges may intrude by 1e-4 s before they count, so clips that touch with rounding noise are
    // not taken as overlapping: a range from 4.99995 s is clear of a clip at 0-5 s.
    return start < c.start + c.duration - 0.0001 && start + length > c.start + 0.0001;
}

ClipPlayhead playheadAt(const TimelineClip& c, std::int64_t frame, double fps) {
    // Without a usable rate, NaN included, 25 fps is assumed, which avoids a division by zero
    // below.
    if (!(fps > 0) || !std::isfinite(fps)) fps = 25;
    std::int64_t frames = service::engine::roundHalfAway(c.duration * fps);
    // At least one frame, however short the clip, so that the clamp to `frames - 1` below has a
    // valid upper bound.
    frames = std::clamp<std::int64_t>(frames, 1, std::int64_t{1} << 30);
    // Position relative to the clip's start: frame 60 at 25 fps is 2.4 s, and in a clip from 2 s
    // that is local frame 10. Frame 40 gives -10, which is returned as 0 with the inside flag
    // false.
    const std::int64_t local = service::engine::roundHalfAway((static_cast<double>(frame) / fps - c.start) * fps);
    return {frames, std::clamp<std::int64_t>(local, 0, frames - 1), local >= 0 && local < frames};
}

// --- Commits ---

void TimelineCubit::commit(List<TimelineClip> clips, CommitArgs a) {
    std::optional<Selection> selection = a.selectedIds;
    // A single selected id widens to its whole group. The new list is searched and not the current
    // one, because the id may belong to a clip that this very commit adds.
    if (!selection && a.selectedId) selection = makeSelection(groupExpandIn(*clips, IdSet{*a.selectedId}));
    // An attached engine takes over the change along with the selection. The local undo and redo
    // lists are not touched on that path.
    if (attached()) {
        commitOnEngine(clips, a, selection);
        return;
    }
    // The snapshot has to be taken before the emit, while current() still holds the state to
    // return to. A new change also makes the undone ones unreachable, hence the cleared redo list.
    pushUndo();
    redo_.clear();
    // Clearing wins over a selection passed in the same call.
    if (a.clearSelection) selection.reset();
    emitState(current().copyWith({.clips = std::move(clips),
                                  .tracks = a.tracks,
                                  .compositions = a.compositions,
                                  .transcriptEdits = a.transcriptEdits,
                                  .selectedId = a.selectedId,
                                  .selectedIds = selection,
                                  .canUndo = true,
                                  .canRedo = false,
                                  .clearSelection = a.clearSelection}));
}

void TimelineCubit::commitClip(const std::string& id, TimelineClip clip) {
    commit(replaced(current().clips, id, share(std::move(clip))), {.selectedId = id});
}

void TimelineCubit::commitTrack(const std::string& id, TimelineTrack track) {
    auto t = share(std::move(track));
    std::vector<Ptr<TimelineTrack>> tracks = *current().tracks;
    for (auto& x : tracks)
        if (x->id == id) x = t;
    // The clips go in unchanged, because commit needs a list even when only the tracks differ.
    commit(current().clips, {.tracks = makeList(std::move(tracks))});
}

void TimelineCubit::mapTrack(const std::string& id, const std::function<TimelineTrack(const TimelineTrack&)>& f) {
    std::vector<Ptr<TimelineTrack>> tracks = *current().tracks;
    for (auto& x : tracks)
        if (x->id == id) x = share(f(*x));
    // Emits without a history step, in contrast to commitTrack, which goes through commit.
    emitState(current().copyWith({.tracks = makeList(std::move(tracks))}));
}

void TimelineCubit::replaceLive(const std::string& id, TimelineClip clip) {
    auto clips = replaced(current().clips, id, share(std::move(clip)));
    // The compositions are derived from the new clips in the same emit, so no state shows moved
    // clips with joins at their old places. This must come before `clips` is moved away on the
    // next line.
    auto compositions = joinsFollowing(clips);
    emitState(current().copyWith({.clips = std::move(clips), .compositions = std::move(compositions), .selectedId = id}));
}

void TimelineCubit::replaceLiveAll(const std::string& selectedId, List<TimelineClip> clips) {
    auto compositions = joinsFollowing(clips);
    emitState(current().copyWith({.clips = std::move(clips), .compositions = std::move(compositions), .selectedId = selectedId}));
}

void TimelineCubit::beginEdit() {
    // Takes the undo step up front. Live replacements that follow add none, so a single undo
    // returns to the point before all of them.
    pushUndo();
    redo_.clear();
    emitState(current().copyWith({.canUndo = true, .canRedo = false}));
}

// --- History ---

TimelineSnapshot TimelineCubit::snapshot() const {
    const auto& s = current();
    // Holds the lists themselves and not deep copies, which is cheap as long as nobody edits a
    // list in place. Guides, range markers and zoom are not part of it, so undo leaves them alone.
    return {s.clips, s.compositions, s.tracks, s.transcriptEdits};
}

void TimelineCubit::pushUndo() {
    undo_.push_back(snapshot());
    // Beyond the limit the oldest step is dropped, so the most recent ones stay available.
    if (undo_.size() > kUndoLimit) undo_.pop_front();
}

void TimelineCubit::forgetSnapshots() {
    undo_.clear();
    redo_.clear();
}

void TimelineCubit::undo() {
    if (attached()) {
        engineUndo();
        return;
    }
    if (undo_.empty()) return;
    // The state being left goes onto the redo list first, otherwise there would be no way forward
    // again.
    redo_.push_back(snapshot());
    TimelineSnapshot s = std::move(undo_.back());
    undo_.pop_back();
    // The selection is cleared, since it may name clips that don't exist in the restored lists.
    emitState(current().copyWith({.clips = s.clips,
                                  .tracks = s.tracks,
                                  .compositions = s.compositions,
                                  .transcriptEdits = s.transcriptEdits,
                                  .canUndo = !undo_.empty(),
                                  .canRedo = true,
                                  .clearSelection = true}));
}

void TimelineCubit::redo() {
    if (attached()) {
        engineRedo();
        return;
    }
    if (redo_.empty()) return;
    // Uses pushUndo and leaves the rest of `redo_` in place, so several redos in a row work. A
    // commit, in contrast, empties that list.
    pushUndo();
    TimelineSnapshot s = std::move(redo_.back());
    redo_.pop_back();
    emitState(current().copyWith({.clips = s.clips,
                                  .tracks = s.tracks,
                                  .compositions = s.compositions,
                                  .transcriptEdits = s.transcriptEdits,
                                  .canUndo = true,
                                  .canRedo = !redo_.empty(),
                                  .clearSelection = true}));
}

// --- Gestures ---

void TimelineCubit::beginGesture() {
    // Keeps the lists as they were when the gesture began. They must be taken before any live
    // replacement, which swaps the lists in the state.
    gestureClips_ = current().clips;
    gestureCompositions_ = current().compositions;
    if (attached()) beginGestureOnEngine();
    // Emits only when the flag really changes, so a repeated begin causes no extra redraw.
    if (!current().interacting) emitState(current().copyWith({.interacting = true}));
}

void TimelineCubit::endGesture() {
    if (current().interacting) emitState(current().copyWith({.interacting = false}));
    // Without an engine the kept lists have served their purpose. With one they are left alone
    // here and endGestureOnEngine follows.
    if (!attached()) {
        gestureClips_.reset();
        gestureCompositions_.reset();
        return;
    }
    endGestureOnEngine();
}

// --- Lookups ---

Ptr<TimelineClip> TimelineCubit::clip(std::string_view id) {
    const auto& clips = current().clips;
    // The index is rebuilt only when the state holds another list instance, so repeated lookups
    // between changes cost one hash access. Positions are valid for that list alone, which is why
    // the result is read from `clipIndexSource_`.
    if (clips != clipIndexSource_) {
        clipIndex_.clear();
        clipIndex_.reserve(clips->size());
        for (std::size_t i = 0; i < clips->size(); ++i) clipIndex_[(*clips)[i]->id] = i;  // a later clip of an id wins
        clipIndexSource_ = clips;
    }
    auto it = clipIndex_.find(id);
    return it == clipIndex_.end() ? nullptr : (*clipIndexSource_)[it->second];
}

IdSet TimelineCubit::groupExpandIn(const std::vector<Ptr<TimelineClip>>& clips, const IdSet& ids) const {
    // Two passes: the first collects the groups of the given clips, the second adds every member
    // of them. Ids without a group, or not in the list, stay in the result as they are.
    std::unordered_set<std::string> groups;
    for (const auto& c : clips)
        if (c->groupId && ids.contains(c->id)) groups.insert(*c->groupId);
    IdSet out = ids;
    if (groups.empty()) return out;
    for (const auto& c : clips)
        if (c->groupId && groups.contains(*c->groupId)) out.add(c->id);
    return out;
}

std::vector<Ptr<TimelineClip>> TimelineCubit::obstacles(std::string_view trackId, const IdSet& exclude) const {
    std::vector<Ptr<TimelineClip>> out;
    for (const auto& c : *current().clips)
        if (c->trackId == trackId && !exclude.contains(c->id)) out.push_back(c);
    return out;
}

// --- Target tracks ---

std::optional<std::string> TimelineCubit::baseTrackId(TrackKind kind, bool last) const {
    std::optional<std::string> found;
    // With `last` the scan runs on and keeps the final match, otherwise it stops at the first. For
    // tracks listed V2, V1, A1, A2 the base tracks are therefore V1 and A1, the pair in the
    // middle.
    for (const auto& t : *current().tracks) {
        if (t->kind != kind) continue;
        found = t->id;
        if (!last) break;
    }
    return found;
}

std::optional<std::string> TimelineCubit::baseVideoTrackId() const { return baseTrackId(TrackKind::video, true); }
std::optional<std::string> TimelineCubit::baseAudioTrackId() const { return baseTrackId(TrackKind::audio, false); }

std::optional<std::string> TimelineCubit::targetVideoTrackId() const {
    const auto& s = current();
    if (s.activeTrackId)
        if (auto t = s.trackById(*s.activeTrackId); t && t->kind == TrackKind::video && !t->locked) return t->id;
    // The fallback doesn't look at the lock, so the result may be a locked track and callers still
    // have to check.
    return baseVideoTrackId();
}

std::optional<std::string> TimelineCubit::targetAudioTrackId(std::optional<std::string> forVideo) const {
    const auto& s = current();
    if (s.activeTrackId)
        if (auto t = s.trackById(*s.activeTrackId); t && t->kind == TrackKind::audio && !t->locked) return t->id;
    // Order of preference: an unlocked active audio track, then the mirror of the given video
    // track if unlocked, then the first audio track whatever its lock.
    if (forVideo)
        if (auto a = mirrorAudioOf(*forVideo); a && s.trackById(*a) && !s.isLocked(*a)) return a;
    return baseAudioTrackId();
}

std::optional<std::string> TimelineCubit::mirrorAudioOf(std::string_view v) const {
    std::vector<std::string> video, audio;
    for (const auto& t : *current().tracks) {
        if (t->kind == TrackKind::video) video.push_back(t->id);
        else if (t->kind == TrackKind::audio) audio.push_back(t->id);
    }
    auto it = std::find(video.begin(), video.end(), v);
    if (it == video.end()) return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(it - video.begin());
    // Counts from the middle outwards: with V2, V1, A1, A2, V1 has index 1 and maps to 0, A1,
    // while V2 maps to 1, A2. If there are fewer audio tracks, the outer video tracks have no
    // mirror.
    const std::size_t j = video.size() - 1 - i;
    if (j < audio.size()) return audio[j];
    return std::nullopt;
}

// --- Cutting helpers ---

std::string TimelineCubit::mintId(std::string_view prefix) {
    // Split clips, groups and compositions draw on one sequence, which restore sets past the
    // highest number already in use.
    return timeline::mintedId(prefix, idSeq_);
}

std::optional<SplitResult> TimelineCubit::splitClipsAt(const List<TimelineClip>& clips, double t,
                                                       std::optional<std::string> clipId,
                                                       std::optional<std::int64_t> frame) {
    // A given frame overrides `t`, so the cut falls on that frame's exact time.
    if (frame) t = grid_.frames(*frame).seconds();
    if (!std::isfinite(t)) return std::nullopt;
    auto holds = [&](const TimelineClip& c) { return frame ? razorCuts(c, *frame, grid_) : c.contains(t); };
    // Stricter than `holds` when there is no frame: a time at the clip's very start is held by the
    // clip but not inside it, and cutting there would leave an empty left piece.
    auto inside = [&](const TimelineClip& c) {
        return frame ? razorCuts(c, *frame, grid_) : t - c.start > 0 && t - c.start < c.duration;
    };
    Ptr<TimelineClip> target;
    if (clipId)
        for (const auto& c : *clips)
            if (c->id == *clipId && holds(*c)) {
                target = c;
                break;
            }
    // If the named clip doesn't hold the time, or none was named, the first clip in the list that
    // does is taken.
    if (!target)
        for (const auto& c : *clips)
            if (holds(*c)) {
                target = c;
                break;
            }
    if (!target) return std::nullopt;
    const auto& s = current();
    // A locked target ends the attempt; no other clip is looked for.
    if (s.isLocked(target->trackId)) return std::nullopt;
    if (!inside(*target)) return std::nullopt;

    auto inCut = [&](const Ptr<TimelineClip>& c) {
        if (!target->groupId) return c == target;
        // Partners in the group are cut along with the target only where the time falls inside
        // them and their track is unlocked. The rest stay whole and keep the old group.
        return c->groupId == target->groupId && !s.isLocked(c->trackId) && inside(*c);
    };
    std::optional<std::string> group;
    // The right-hand pieces share a new group of their own, so after the cut the two sides can be
    // moved independently. Pieces of an ungrouped clip get none.
    if (target->groupId) group = mintId("grp");

    std::vector<Ptr<TimelineClip>> out;
    out.reserve(clips->size() + 4);
    SplitResult result;
    for (const auto& c : *clips) {
        if (!inCut(c)) {
            out.push_back(c);
            continue;
        }
        std::string id = mintId("split");
        // cutClip takes the offset within the clip, not the timeline time, because grouped clips
        // may start at different times.
        auto [left, right] = cutClip(*c, t - c->start, grid_);
        right.id = id;
        right.groupId = group;
        result.rightIds.add(id);
        out.push_back(share(std::move(left)));
        out.push_back(share(std::move(right)));
    }
    result.clips = makeList(std::move(out));
    return result;
}

List<TimelineClip> TimelineCubit::openGapAllTracks(const List<TimelineClip>& clips, double at, double length) {
    return openGapIn(clips, *current().tracks, at, length, idSeq_, grid_);
}

List<TimelineClip> TimelineCubit::overwriteTrack(const List<TimelineClip>& clips, std::string_view trackId, double from,
                                                 double to) {
    return overwriteTrackIn(clips, *current().tracks, trackId, from, to, idSeq_, grid_);
}

List<TimelineClip> TimelineCubit::resolveLegacyOverlaps(const List<TimelineClip>& clips) {
    std::map<std::string, std::vector<std::size_t>> byTrack;
    for (std::size_t i = 0; i < clips->size(); ++i) byTrack[(*clips)[i]->trackId].push_back(i);
    std::unordered_map<std::size_t, double> shortened;
    for (auto& [_, idx] : byTrack) {
        // Sorts positions and not clips, so the list keeps its order. Clips with equal starts keep
        // their list order, and the last of them keeps its length unless a later start cuts into
        // it.
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return (*clips)[a]->start < (*clips)[b]->start; });
        for (std::size_t k = 0; k + 1 < idx.size(); ++k) {
            const auto& a = *(*clips)[idx[k]];
            const auto& b = *(*clips)[idx[k + 1]];
            // The earlier clip is cut back to the start of the next: 0-5 s followed by one at 4 s
            // becomes 4 s long. With equal starts nothing would remain, so 1/30 s is the minimum.
            if (b.start < a.start + a.duration - 0.0001) shortened[idx[k]] = std::max(b.start - a.start, 1.0 / 30);
        }
    }
    // Returns the same instance when nothing overlaps, which spares a copy of the list.
    if (shortened.empty()) return clips;
    std::vector<Ptr<TimelineClip>> out = *clips;
    for (const auto& [i, d] : shortened) out[i] = share(out[i]->copyWith({.duration = d}));
    return makeList(std::move(out));
}

std::int64_t TimelineCubit::nextSeq(const std::vector<std::string>& ids) {
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;  // beyond it doubles elsewhere lose the number
    std::optional<std::uint64_t> best;
    for (const auto& id : ids) {
        auto us = id.rfind('_');
        if (us == std::string::npos) continue;
        const char* b = id.data() + us + 1;
        const char* e = id.data() + id.size();
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(b, e, v);
        // Only a purely numeric tail after the last underscore counts: split_12 leads to 13, while
        // split_12b is ignored. A number too large for 64 bits is reported through `ec` and
        // skipped as well.
        if (b == e || ec != std::errc() || p != e || v > kLimit) continue;
        if (!best || v > *best) best = v;
    }
    // One past the highest number found, so an id minted next can't repeat one from the list. With
    // no numbered id at all the sequence starts at 0.
    return best ? static_cast<std::int64_t>(*best) + 1 : 0;
}

// --- Restore ---

pyrane::core::Task<> TimelineCubit::restore(List<TimelineTrack> tracks, List<TimelineClip> clips, List<Guide> guides,
                                            List<TimelineComposition> compositions, List<RangeMarker> rangeMarkers,
                                            List<TranscriptEdit> transcriptEdits) {
    // The old steps describe content that is being replaced; undoing into them would bring it
    // back.
    undo_.clear();
    redo_.clear();
    std::vector<std::string> ids;
    for (const auto& c : *clips) ids.push_back(c->id);
    for (const auto& c : *clips)
        if (c->groupId) ids.push_back(*c->groupId);
    for (const auto& c : *compositions) ids.push_back(c->id);
    // New cuts must not take the id of a restored one: restoring either would drop both.
    for (const auto& e : *transcriptEdits) ids.push_back(e->id);
    // The sequence has to be set before anything mints again. Group and composition ids are
    // included because they draw on the same numbers as the clips.
    idSeq_ = nextSeq(ids);
    ids.clear();
    for (const auto& t : *tracks) ids.push_back(t->id);
    // Tracks have a sequence of their own, so their ids are gathered separately.
    trackSeq_ = nextSeq(ids);

    std::vector<Ptr<Guide>> sortedGuides = *guides;
    // Sorted on copies, since the lists passed in are shared and must not change. Guides at the
    // same position keep their order.
    std::stable_sort(sortedGuides.begin(), sortedGuides.end(), [](const auto& a, const auto& b) { return a->position < b->position; });
    std::vector<Ptr<RangeMarker>> sortedRanges = *rangeMarkers;
    std::stable_sort(sortedRanges.begin(), sortedRanges.end(), [](const auto& a, const auto& b) { return a->start < b->start; });

    TimelineState s;  // from scratch: no selection, no zone
    // The zoom and the track height are the user's view of every project, not the document's.
    s.pixelsPerSecond = current().pixelsPerSecond;
    s.trackHeight = current().trackHeight;
    s.clips = resolveLegacyOverlaps(clips);
    s.tracks = tracks->empty() ? defaultTracks() : tracks;
    s.compositions = compositions;
    s.transcriptEdits = transcriptEdits;
    s.guides = makeList(std::move(sortedGuides));
    s.rangeMarkers = makeList(std::move(sortedRanges));
    s.settling = settling_;  // a restore on the engine may still be settling
    // The document is shown before the engine has rebuilt it, so the awaited rebuild below doesn't
    // hold back the view.
    emitState(std::move(s));
    if (attached()) {
        auto rebuilding = restoreOnEngine();
        // The task is finished only once the engine's restore is, so whoever awaits it can go on
        // with the engine in step.
        co_await rebuilding;
    } else {
        // Nothing to place: the restore is done, and the disk's answer comes when it comes.
        auto looking = lookForMediaNow(true);
    }
}

}  // namespace talvo::bloc::editor
