// Copy, cut, paste and duplicate of clips, deletes with and without ripple, and the effects clipboard.
#include "bloc/editor/timeline/clipboard_ops.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

// The anchor is the earliest start among all the given clips, including those whose track is gone,
// so a skipped clip still holds its place in the timing. Clips starting at 4 and 6 pasted at 10
// land at 10 and 12.
PlacedCopies placeCopies(const std::vector<TimelineClip>& clips, double time, const Tracks& tracks, std::int64_t& idSeq) {
    PlacedCopies out;
    if (clips.empty() || !std::isfinite(time)) return out;
    time = std::max(time, 0.0);
    double anchor = clips.front().start;
    for (const auto& c : clips) anchor = std::min(anchor, c.start);
    std::unordered_map<std::string, std::string> groups;
    for (const auto& c : clips) {
        if (!trackIn(tracks, c.trackId)) continue;
        TimelineClip copy = c;
        copy.groupId.reset();
        // The first clip of a group mints the new group id and later ones reuse it, so the copies
        // stay grouped with each other but never with their originals. With the counter at 7, a
        // first grouped clip takes grp_7 and then paste_8.
        if (c.groupId) {
            auto [it, fresh] = groups.try_emplace(*c.groupId);
            if (fresh) it->second = mintedId("grp", idSeq);
            copy.groupId = it->second;
        }
        copy.id = mintedId("paste", idSeq);
        copy.start = c.start - anchor + time;
        out.ids.add(copy.id);
        out.copies.push_back(share(std::move(copy)));
    }
    return out;
}

// All copies move by one common shift, which keeps their relative timing. Copying [5, 7) onto a
// track holding [4, 6) and [7, 9) gives the candidate shifts 1 and 4: at 1 the copy still meets
// the second clip, at 4 it starts at 9 and fits.
Clips firstFreeCopies(const Clips& clips, const Clips& copies) {
    const auto fitsWith = [&](double shift) {
        for (const auto& k : copies)
            for (const auto& c : clips)
                if (c->trackId == k->trackId && editor::overlaps(*c, k->start + shift, k->duration)) return false;
        return true;
    };
    if (fitsWith(0)) return copies;
    // The first free time puts some copy's start at the end of a clip on its track.
    std::vector<double> shifts;
    for (const auto& k : copies)
        for (const auto& c : clips)
            if (c->trackId == k->trackId && c->end() > k->start) shifts.push_back(c->end() - k->start);
    // Ascending order makes the first shift that fits the smallest one.
    std::sort(shifts.begin(), shifts.end());
    for (double shift : shifts) {
        if (!fitsWith(shift)) continue;
        Clips out;
        out.reserve(copies.size());
        for (const auto& k : copies) out.push_back(startingAt(*k, k->start + shift));
        return out;
    }
    // When no candidate fits, the copies come back unmoved; pasteAt still checks them with
    // refuseOverlaps before it commits.
    return copies;
}

List<TimelineClip> resolvePaste(const List<TimelineClip>& clips, const Clips& copies, EditMode mode,
                                const Tracks& tracks, std::int64_t& idSeq, const service::engine::TimeGrid& grid) {
    if (copies.empty() || mode == EditMode::normal) return clips;
    if (mode == EditMode::overwrite) {
        // Each pass works on the result of the one before, so a clip already cut for one copy can
        // be cut again for the next.
        List<TimelineClip> out = clips;
        for (const auto& c : copies) out = overwriteTrackIn(out, tracks, c->trackId, c->start, c->end(), idSeq, grid);
        return out;
    }
    // Insert mode opens a single gap from the earliest start to the latest end. Copies at [10, 12)
    // and [15, 18) open 8 at 10, the free part between them included.
    double from = copies.front()->start, to = copies.front()->end();
    for (const auto& c : copies) {
        from = std::min(from, c->start);
        to = std::max(to, c->end());
    }
    return openGapIn(clips, tracks, from, to - from, idSeq, grid);
}

// Running sums per track let each remaining clip find its shift by binary search. With removed
// clips of lengths 2 and 3 ending at 4 and 9, the sums are 2 and 5: a clip starting at 6 moves to
// 4, and one at 12 moves to 7.
Clips rippleRemoved(const Clips& clips, const IdSet& removed) {
    // Per track, the removed clips by end with the running sum of their lengths.
    struct Lost {
        std::vector<std::pair<double, double>> byEnd;  // end, length
        std::vector<double> sums;
    };
    // The keys are views into the clips' own track ids, which stay valid because `clips` holds the
    // records during the call.
    std::map<std::string_view, Lost> byTrack;
    std::vector<char> gone(clips.size(), 0);
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (removed.contains(clips[i]->id)) {
            gone[i] = 1;
            byTrack[clips[i]->trackId].byEnd.push_back({clips[i]->end(), clips[i]->duration});
        }
    for (auto& [_, lost] : byTrack) {
        // Both the sums and the upper_bound below depend on this order by end.
        std::stable_sort(lost.byEnd.begin(), lost.byEnd.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        double sum = 0;
        for (const auto& [end, length] : lost.byEnd) lost.sums.push_back(sum += length);
    }
    Clips out;
    out.reserve(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto& c = clips[i];
        if (gone[i]) continue;
        auto it = byTrack.find(c->trackId);
        if (it == byTrack.end()) {
            out.push_back(c);
            continue;
        }
        const auto& lost = it->second;
        // n counts the removed clips that ended by this start. The 1e-9 lets a clip that touched a
        // removed one still count when rounding put its start slightly early.
        const auto n = std::upper_bound(lost.byEnd.begin(), lost.byEnd.end(), c->start + 1e-9,
                                        [](double t, const auto& e) { return t < e.first; }) - lost.byEnd.begin();
        const double shift = n == 0 ? 0 : lost.sums[static_cast<std::size_t>(n - 1)];
        // A clip that does not move keeps its shared record instead of getting a copy.
        out.push_back(shift == 0 ? c : startingAt(*c, c->start - shift));
    }
    return out;
}

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

// The result follows the timeline's clip order, not the order of selection, and this decides which
// copy comes last and becomes the main selection after a paste or duplicate.
std::vector<TimelineClip> selectedClips(const TimelineState& s, const IdSet& sel) {
    std::vector<TimelineClip> out;
    for (const auto& c : *s.clips)
        if (sel.contains(c->id)) out.push_back(*c);
    return out;
}

}  // namespace

// True means the edit was refused and reported, and the caller must stop without committing. Added
// clips are checked against each other as well as against the existing ones; comparing addresses
// keeps a clip from clashing with itself.
bool TimelineCubit::refuseOverlaps(const Clips& existing, const Clips& added, std::string what) {
    auto clash = [&](const TimelineClip& n) {
        auto onTrack = [&](const Ptr<TimelineClip>& c) {
            return c.get() != &n && c->trackId == n.trackId && overlaps(*c, n.start, n.duration);
        };
        return std::any_of(existing.begin(), existing.end(), onTrack) || std::any_of(added.begin(), added.end(), onTrack);
    };
    if (std::none_of(added.begin(), added.end(), [&](const auto& c) { return clash(*c); })) return false;
    // A track holds one clip at a time on the engine: the same edit is refused without it too.
    notices_.report({NoticeKind::refused, std::move(what) + ": the place is taken on its track"});
    return true;
}

// An empty selection leaves the earlier clipboard in place.
void TimelineCubit::copySelected() {
    const IdSet sel = selection();
    if (sel.empty()) return;
    clipboard_ = selectedClips(current(), sel);
    if (clipboardSaver_) clipboardSaver_(clipboard_);
}

// The copy must come first, because the removal can clear the selection it reads. Clips on locked
// tracks are copied but stay on the timeline.
void TimelineCubit::cutSelected() {
    copySelected();
    removeSelected();
}

pyrane::core::Task<> TimelineCubit::pasteAt(double time) {
    if (clipboard_.empty() || !std::isfinite(time)) co_return;
    std::vector<std::pair<std::string, std::string>> labels;
    for (const auto& c : clipboard_) {
        if (!c.path) continue;
        auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& p) { return p.first == *c.path; });
        if (it == labels.end()) labels.emplace_back(*c.path, c.label);
        else it->second = c.label;  // the last clip of a path names it
    }
    auto admitted = admitting(std::move(labels));
    co_await admitted;
    // The cubit may have closed during the wait. The state is read only after it, so the paste
    // works on the clips and tracks as they are now.
    if (isClosed()) co_return;
    const auto& s = current();
    auto placed = placeCopies(clipboard_, time, *s.tracks, idSeq_);
    if (placed.copies.empty()) co_return;
    auto room = resolvePaste(s.clips, placed.copies, s.editMode, *s.tracks, idSeq_, grid_);
    // Where the copies would land on clips, the paste takes the first free time after.
    if (s.editMode == EditMode::normal) placed.copies = firstFreeCopies(*room, placed.copies);
    // No room is made on locked tracks, so a copy can still land on a clip in insert or overwrite
    // mode. Nothing is committed then, though the ids already minted stay used.
    if (refuseOverlaps(*room, placed.copies, "the paste")) co_return;
    Clips out = *room;
    out.insert(out.end(), placed.copies.begin(), placed.copies.end());
    const std::string last = placed.copies.back()->id;
    commit(makeList(std::move(out)), {.selectedId = last, .selectedIds = makeSelection(std::move(placed.ids))});
}

// The copies start where the latest selected clip ends: [2, 5) and [4, 9) become [9, 12) and [11,
// 16). Unlike a paste, this neither makes room nor looks for a later free time; one clash refuses
// the whole duplicate.
void TimelineCubit::duplicateSelected() {
    const auto& s = current();
    auto picked = selectedClips(s, selection());
    if (picked.empty()) return;
    double end = picked.front().end();
    for (const auto& c : picked) end = std::max(end, c.end());
    auto placed = placeCopies(picked, end, *s.tracks, idSeq_);
    if (placed.copies.empty()) return;
    if (refuseOverlaps(*s.clips, placed.copies, "the duplicate")) return;
    Clips out = *s.clips;
    out.insert(out.end(), placed.copies.begin(), placed.copies.end());
    const std::string last = placed.copies.back()->id;
    commit(makeList(std::move(out)), {.selectedId = last, .selectedIds = makeSelection(std::move(placed.ids))});
}

namespace {

// The selected clips on unlocked tracks.
IdSet removable(const TimelineState& s, const IdSet& sel) {
    IdSet out;
    for (const auto& c : *s.clips)
        if (sel.contains(c->id) && !s.isLocked(c->trackId)) out.add(c->id);
    return out;
}

}  // namespace

namespace {

// The selected composition goes first and alone; otherwise the selected clips on unlocked tracks,
// handed to `remove` for the clips that stay.
template <class Remove>
void deleteSelection(TimelineCubit& cubit, Remove remove) {
    const auto& s = cubit.current();
    // A selected transition without a composition falls through to the clip deletion.
    if (s.selectedTransitionClipId) {
        if (auto comp = cubit.compositionForClip(*s.selectedTransitionClipId)) {
            cubit.removeComposition(comp->id);
            return;
        }
    }
    const IdSet gone = removable(s, cubit.selection());
    if (gone.empty()) return;
    auto out = makeList(remove(*s.clips, gone));
    if (cubit.attached()) {
        cubit.reconcileTo(out, true);
        return;
    }
    cubit.commit(std::move(out), {.clearSelection = true});
}

}  // namespace

// The remaining clips keep their starts, so a gap is left where the removed ones were.
void TimelineCubit::removeSelected() {
    deleteSelection(*this, [](const Clips& clips, const IdSet& gone) {
        Clips out;
        out.reserve(clips.size());
        for (const auto& c : clips)
            if (!gone.contains(c->id)) out.push_back(c);
        return out;
    });
}

void TimelineCubit::rippleDeleteSelected() { deleteSelection(*this, rippleRemoved); }

void TimelineCubit::copyEffects() {
    const auto& s = current();
    if (!s.selectedId) return;
    auto c = clip(*s.selectedId);
    // A clip without effects leaves the earlier effects clipboard as it was.
    if (!c || c->effects.empty()) return;
    effectsClipboard_ = c->effects;
}

// The copied effects replace the whole effect list of each target rather than adding to it; clips
// outside the targets keep their shared record.
void TimelineCubit::pasteEffects() {
    if (effectsClipboard_.empty()) return;
    const auto& s = current();
    const IdSet targets = removable(s, selection());
    if (targets.empty()) return;
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips)
        out.push_back(targets.contains(c->id) ? share(c->copyWith({.effects = effectsClipboard_})) : c);
    commit(makeList(std::move(out)));
}

// Fills only an empty clipboard, so clips copied earlier are not overwritten, and does not call
// the saver.
void TimelineCubit::primeClipboard(std::vector<TimelineClip> clips) {
    if (!clips.empty() && clipboard_.empty()) clipboard_ = std::move(clips);
}

}  // namespace talvo::bloc::editor
