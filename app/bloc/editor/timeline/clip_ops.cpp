/*
 * Builds a new clip list for each timeline edit: opening gaps, overwriting spans, moving,
 * grouping, marking and adding clips. Clip records are shared between lists, so an edit copies the
 * records it changes and passes the others on by pointer. Moving takes two stages: moveClip shifts
 * a clip and its group at each step, and finalizeMove then settles what they landed on in the
 * insert and overwrite modes. The free functions take the id counter by reference and advance it,
 * so pieces split off in one edit get distinct ids.
 */
#include "bloc/editor/timeline/clip_ops.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/media_placement.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

namespace {

// In seconds. Clips this close count as touching, and a clamped shift smaller than this counts as
// no move.
constexpr double kTolerance = 0.0001;
// Counted in UTF-16 units, not bytes.
constexpr std::size_t kTitleUnits = 24;

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// UTF-8 sequence length from its lead byte; a stray byte counts as one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Rank of `id` among the tracks of its kind, counted away from where video meets audio.
std::optional<std::size_t> rankOf(const Tracks& tracks, TrackKind kind, std::string_view id) {
    std::vector<std::string_view> ofKind;
    for (const auto& t : tracks)
        if (t->kind == kind) ofKind.push_back(t->id);
    // Reversing puts the last video track at rank 0 beside the first audio track: in the order V2,
    // V1, A1, A2, both V1 and A1 have rank 0.
    if (kind == TrackKind::video) std::reverse(ofKind.begin(), ofKind.end());
    for (std::size_t i = 0; i < ofKind.size(); ++i)
        if (ofKind[i] == id) return i;
    return std::nullopt;
}

// The inverse of rankOf, so both must order the tracks alike; null when the kind has no track at
// that rank.
const TimelineTrack* trackAtRank(const Tracks& tracks, TrackKind kind, std::size_t rank) {
    std::vector<const TimelineTrack*> ofKind;
    for (const auto& t : tracks)
        if (t->kind == kind) ofKind.push_back(t.get());
    if (kind == TrackKind::video) std::reverse(ofKind.begin(), ofKind.end());
    return rank < ofKind.size() ? ofKind[rank] : nullptr;
}

const TimelineTrack* trackOf(const Tracks& tracks, std::string_view id) { return trackIn(tracks, id); }
bool lockedTrack(const Tracks& tracks, std::string_view id) { return isLockedIn(tracks, id); }

}  // namespace

// The pointer is borrowed from the track list and must not outlive it; null when no track has the
// id.
const TimelineTrack* trackIn(const Tracks& tracks, std::string_view id) {
    for (const auto& t : tracks)
        if (t->id == id) return t.get();
    return nullptr;
}

// An id that matches no track counts as unlocked.
bool isLockedIn(const Tracks& tracks, std::string_view id) {
    const TimelineTrack* t = trackIn(tracks, id);
    return t && t->locked;
}

// Makes room on all unlocked tracks at once. With a gap of 3 at 5, a clip from 2 to 8 becomes 2 to
// 5 and 8 to 11, and a clip starting at 5 moves to 8. A time or length that isn't finite changes
// nothing.
List<TimelineClip> openGapIn(const List<TimelineClip>& clips, const Tracks& tracks, double at, double length,
                             std::int64_t& idSeq, const service::engine::TimeGrid& grid) {
    if (!std::isfinite(at) || !std::isfinite(length)) return clips;
    Clips out;
    out.reserve(clips->size() + 4);
    bool changed = false;
    for (const auto& c : *clips) {
        // Tested first, so a clip that ends exactly at the gap stays where it is.
        if (isLockedIn(tracks, c->trackId) || c->end() <= at) {
            out.push_back(c);
        } else if (c->start >= at) {
            out.push_back(startingAt(*c, c->start + length));
            changed = true;
        } else {
            auto [left, right] = cutClip(*c, at - c->start, grid);
            // Both pieces come back with the clip's id; the left one keeps it, so the right one
            // needs its own.
            right.id = mintedId("gap", idSeq);
            right.start = at + length;
            out.push_back(share(std::move(left)));
            out.push_back(share(std::move(right)));
            changed = true;
        }
    }
    // The same list object goes back when no clip was touched, not an equal copy.
    return changed ? makeList(std::move(out)) : clips;
}

// Clears the span on one track by removing, trimming or splitting what lies in it, without moving
// the remaining material. A locked track is left alone.
List<TimelineClip> overwriteTrackIn(const List<TimelineClip>& clips, const Tracks& tracks, std::string_view trackId,
                                    double from, double to, std::int64_t& idSeq,
                                    const service::engine::TimeGrid& grid) {
    if (!std::isfinite(from) || !std::isfinite(to)) return clips;
    const bool locked = isLockedIn(tracks, trackId);
    Clips out;
    out.reserve(clips->size() + 1);
    bool changed = false;
    for (const auto& c : *clips) {
        const double start = c->start, end = c->end();
        // Strict on both sides, so a clip that only touches the span is kept whole.
        if (c->trackId != trackId || locked || !(from < end && start < to)) {
            out.push_back(c);
            continue;
        }
        changed = true;
        if (from <= start && end <= to) continue;  // covered: removed
        if (start < from && to < end) {
            // Offsets count from the clip's start. Clearing 3 to 6 in a clip from 0 to 10 keeps a
            // head of 3 seconds and a tail starting at 6 with 4 seconds.
            TimelineClip right = tailOf(*c, to - start, grid);
            right.id = mintedId("ow", idSeq);
            out.push_back(share(headOf(*c, from - start, grid)));
            out.push_back(share(std::move(right)));
        } else if (from <= start) {
            // Only one piece survives here and in the branch below, so it can keep the clip's id.
            out.push_back(share(tailOf(*c, to - start, grid)));
        } else {
            out.push_back(share(headOf(*c, from - start, grid)));
        }
    }
    return changed ? makeList(std::move(out)) : clips;
}

std::string mintedId(std::string_view prefix, std::int64_t& idSeq) {
    return std::string(prefix) + "_" + std::to_string(idSeq++);
}

// Returns a fresh copy and leaves the shared record untouched; a start that isn't finite keeps the
// old one.
Ptr<TimelineClip> startingAt(const TimelineClip& c, double start) {
    auto moved = std::make_shared<TimelineClip>(c);
    if (std::isfinite(start)) moved->start = start;
    return moved;
}

// Takes the first line only, trimmed, and falls back to a fixed word when that line is blank, even
// if later lines hold text.
std::string titleLabel(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (line.empty()) return "Title";
    std::size_t units = 0, at = 0, cut = std::string_view::npos;
    while (at < line.size()) {
        // The min stops a sequence broken off at the end of the line from carrying the position
        // past it.
        const std::size_t len = std::min(sequenceLength(static_cast<unsigned char>(line[at])), line.size() - at);
        const std::size_t width = len == 4 ? 2 : 1;  // four-byte sequences are surrogate pairs
        // Remembers the first boundary where the limit would be passed, so the cut never splits a
        // sequence. With 23 units counted, a four-byte character no longer fits and the cut falls
        // before it.
        if (units + width > kTitleUnits && cut == std::string_view::npos) cut = at;
        units += width;
        at += len;
    }
    // A line of exactly 24 units stays whole; a longer one gets the ellipsis on top of the units
    // kept.
    if (units <= kTitleUnits) return std::string(line);
    return std::string(line.substr(0, cut)) + "…";
}

// Finds the track for a group member when the lead clip changes track: a member of the other kind
// moves by as many ranks as the lead. If the lead goes from V1 to V2, a sound on A1 goes to A2.
// Members of the lead's own kind, subtitles, and members whose target is absent or locked stay on
// their track.
std::string mirrorTrack(const TimelineClip& member, std::string_view leadFrom, std::string_view leadTo,
                        const Tracks& tracks) {
    if (leadFrom == leadTo) return member.trackId;
    const TimelineTrack* from = trackOf(tracks, leadFrom);
    const TimelineTrack* own = trackOf(tracks, member.trackId);
    const TimelineTrack* to = trackOf(tracks, leadTo);
    if (!from || !own || !to || from->kind == own->kind || from->kind == TrackKind::subtitle ||
        own->kind == TrackKind::subtitle)
        return member.trackId;
    const auto fromRank = rankOf(tracks, from->kind, leadFrom), toRank = rankOf(tracks, to->kind, leadTo);
    const auto ownRank = rankOf(tracks, own->kind, member.trackId);
    if (!fromRank || !toRank || !ownRank) return member.trackId;
    // Signed arithmetic, since a lead moving towards rank 0 can take the member below it.
    const auto wanted = static_cast<std::int64_t>(*ownRank) + static_cast<std::int64_t>(*toRank) -
                        static_cast<std::int64_t>(*fromRank);
    if (wanted < 0) return member.trackId;
    const TimelineTrack* target = trackAtRank(tracks, own->kind, static_cast<std::size_t>(wanted));
    if (!target || target->locked) return member.trackId;
    return target->id;
}

// Shortens a shift so that the group stops at the first clip in its way. A member from 2 to 4 with
// a neighbour starting at 7 turns a shift of 5 into 3. Only the lead is checked against leadTo,
// the other members against their own tracks, so this suits a move that keeps the tracks.
double clampGroupDelta(const Clips& group, const IdSet& groupIds, std::string_view leadId, std::string_view leadTo,
                       double shift, const Clips& clips, const Tracks& tracks) {
    if (shift == 0 || !std::isfinite(shift)) return 0;
    double result = shift;
    for (const auto& g : group) {
        if (lockedTrack(tracks, g->trackId)) continue;
        const std::string_view track = g->id == leadId ? leadTo : std::string_view(g->trackId);
        for (const auto& o : clips) {
            // A clip that already overlaps the member before the move doesn't hold it back.
            if (o->trackId != track || groupIds.contains(o->id) || editor::overlaps(*o, g->start, g->duration)) continue;
            if (shift > 0 && o->start >= g->end() - kTolerance) result = std::min(result, o->start - g->end());
            if (shift < 0 && o->end() <= g->start + kTolerance) result = std::max(result, o->end() - g->start);
        }
    }
    // The tolerance above lets a neighbour pull the result slightly past zero, against the
    // direction of the shift; such a remainder becomes no move.
    return std::abs(result) < kTolerance ? 0 : result;
}

// Settles one moved clip against the others on its track. Insert pushes later clips back by the
// moved clip's length, while overwrite removes what lies under it. Clips in movedIds pass through
// untouched, so the members of a group never cut each other.
Clips resolveCollisionsFor(const Clips& clips, const TimelineClip& moved, const IdSet& movedIds, EditMode mode,
                           std::int64_t& idSeq, const service::engine::TimeGrid& grid) {
    if (mode == EditMode::normal) return clips;
    const double a = moved.start, b = moved.end();
    Clips out;
    out.reserve(clips.size() + 1);
    for (const auto& c : clips) {
        if (c->trackId != moved.trackId || movedIds.contains(c->id)) {
            out.push_back(c);
            continue;
        }
        const double s = c->start, e = c->end();
        if (mode == EditMode::insert) {
            if (e <= a) {
                out.push_back(c);
            } else if (s >= a) {
                TimelineClip later = *c;
                // Applies to all later clips on the track, overlapped or not: a moved clip from 4
                // to 6 sends one starting at 20 to 22.
                later.start = s + (b - a);
                out.push_back(share(std::move(later)));
            } else {
                auto [left, right] = cutClip(*c, a - s, grid);
                right.id = mintedId("in", idSeq);
                // The right piece resumes where the moved clip ends: with that clip from 4 to 6,
                // one from 1 to 9 becomes 1 to 4 and 6 to 11.
                right.start = b;
                out.push_back(share(std::move(left)));
                out.push_back(share(std::move(right)));
            }
            continue;
        }
        // Overwrite: only clips reaching into the span are touched.
        if (!(e > a && s < b)) {
            out.push_back(c);
        } else if (s >= a && e <= b) {
            // wholly under the moved clip: removed
        } else if (s >= a) {
            TimelineClip tail = tailOf(*c, b - s, grid);
            out.push_back(share(std::move(tail)));
        } else if (e <= b) {
            out.push_back(share(headOf(*c, a - s, grid)));
        } else {
            auto [left, rest] = cutClip(*c, a - s, grid);
            // The second offset counts from the start of rest, which is a, not from the clip's
            // start. For a clip from 0 to 10 under 3 to 5, rest starts at 3 and loses 2 seconds,
            // so right runs from 5 to 10.
            TimelineClip right = tailOf(rest, b - a, grid);
            right.id = mintedId("ov", idSeq);
            out.push_back(share(std::move(left)));
            out.push_back(share(std::move(right)));
        }
    }
    return out;
}

}  // namespace talvo::bloc::editor::timeline

// --- The clip operations of the state holder ---

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

constexpr double kDefaultMediaLength = 5;
constexpr double kTitleLength = 4;
// In seconds: a new marker this close to an existing one changes that one instead of adding
// another.
constexpr double kMarkerCatch = 0.05;
// Keeps a stop at the current time from being offered as the next or previous one, despite
// rounding.
constexpr double kStopTolerance = 0.000001;

// Gives 0 for a track without clips. Gaps between clips are not looked for, so new clips go after
// the last end.
double endOfTrack(const Clips& clips, std::string_view trackId) {
    double end = 0;
    for (const auto& c : clips)
        if (c->trackId == trackId) end = std::max(end, c->end());
    return end;
}

std::optional<std::string> firstTrackId(const TimelineState& s) {
    if (s.tracks->empty()) return std::nullopt;
    return s.tracks->front()->id;
}

}  // namespace

// The multiple selection wins; the single selected id counts only when that set is empty.
IdSet TimelineCubit::selection() const {
    const auto& s = current();
    if (!s.selectedIds->empty()) return *s.selectedIds;
    if (s.selectedId) return IdSet{*s.selectedId};
    return {};
}

// Appends a media clip to the end of the video track, with a grouped sound clip if asked for. The
// strings are taken by value because the coroutine can suspend, and the caller's own may be gone
// when it resumes.
pyrane::core::Task<> TimelineCubit::addMediaClip(std::string label, std::string path, bool withAudio, double duration) {
    if (std::isnan(duration) || std::isinf(duration)) co_return;
    auto admitted = admitting({{path, label}});
    co_await admitted;
    // The timeline can close or change during the wait, so this is checked afterwards, and tracks
    // and clips are read from the current state only from here on.
    if (isClosed() || refusedMedia(*this, path)) co_return;
    // Catches zero and negative lengths; NaN and infinity have already returned.
    if (!(duration > 0)) duration = kDefaultMediaLength;
    auto videoTrack = targetVideoTrackId();
    if (!videoTrack) videoTrack = firstTrackId(current());
    if (!videoTrack) co_return;
    auto audioTrack = targetAudioTrackId(*videoTrack);
    // Without an audio track the video clip stays alone, ungrouped and at full gain.
    const bool linked = withAudio && audioTrack.has_value();
    const double start = endOfTrack(*current().clips, *videoTrack);

    std::optional<std::string> group;
    if (linked) group = mintId("grp");
    TimelineClip video;
    video.id = mintId("add");
    video.trackId = *videoTrack;
    video.label = label;
    video.start = start;
    video.duration = duration;
    video.path = path;
    // The picture clip is silent when a sound clip goes with it; otherwise the same audio would
    // play twice.
    video.gain = linked ? 0 : 1;
    video.groupId = group;
    Clips out = *current().clips;
    const std::string videoId = video.id;
    out.push_back(share(video));
    if (linked) {
        // Copied from the finished video clip, so start, duration, path and group agree and the
        // pair stays in step.
        TimelineClip audio = video;
        audio.id = mintId("add");
        audio.trackId = *audioTrack;
        audio.gain = 1;
        out.push_back(share(std::move(audio)));
    }
    commit(makeList(std::move(out)), {.selectedId = videoId});
}

// Places a title at the given time, or after the track's last clip when none is given. The whole
// addition is dropped if it would overlap a clip.
void TimelineCubit::addTitleClip(TitleSpec spec, std::optional<double> atSeconds) {
    if (atSeconds && !std::isfinite(*atSeconds)) return;
    auto track = targetVideoTrackId();
    if (!track) track = firstTrackId(current());
    if (!track) return;
    TimelineClip c;
    c.id = mintId("title");
    c.trackId = *track;
    c.label = titleLabel(spec.text);
    c.start = atSeconds ? std::max(*atSeconds, 0.0) : endOfTrack(*current().clips, *track);
    c.duration = kTitleLength;
    c.title = std::move(spec);
    // Taken before c is moved from, since the commit needs it as the selection.
    const std::string id = c.id;
    auto title = share(std::move(c));
    if (refuseOverlaps(*current().clips, {title}, "the title")) return;
    Clips out = *current().clips;
    out.push_back(std::move(title));
    commit(makeList(std::move(out)), {.selectedId = id});
}

void TimelineCubit::updateTitle(const std::string& clipId, TitleSpec spec) {
    auto c = clip(clipId);
    if (!c || !c->title) return;
    TimelineClip next = *c;
    // The label is derived before the next line moves the text out of spec.
    next.label = titleLabel(spec.text);
    next.title = std::move(spec);
    commitClip(clipId, std::move(next));
}

// Moves a clip and its group to a proposed start and perhaps another track. The wish is narrowed
// in order: the track must fit, no unlocked member may start before 0, and in normal mode nothing
// may collide. Each narrowing works on the shift left by the one before.
void TimelineCubit::moveClip(const std::string& clipId, const std::string& trackId, double proposed) {
    if (!std::isfinite(proposed)) return;
    const auto& s = current();
    // A scan, not the id index: every step of a drag makes a new list the index would rebuild for.
    auto lead = byId(*s.clips, clipId);
    if (!lead || s.isLocked(lead->trackId)) return;
    const Tracks& tracks = *s.tracks;
    std::string leadTo = lead->trackId;
    if (trackId != lead->trackId) {
        auto from = s.trackById(lead->trackId);
        auto to = s.trackById(trackId);
        // An unknown or locked track, or one of another kind, doesn't stop the move: the clip then
        // shifts in time on its own track.
        if (to && !to->locked && (!from || from->kind == to->kind)) leadTo = trackId;
    }
    Clips group;
    IdSet groupIds;
    if (!lead->groupId) {
        group.push_back(lead);
    } else {
        for (const auto& c : *s.clips)
            if (c->groupId == lead->groupId) group.push_back(c);
    }
    for (const auto& g : group) groupIds.add(g->id);

    double shift = std::max(proposed, 0.0) - lead->start;
    std::optional<double> earliest;
    for (const auto& g : group)
        if (!s.isLocked(g->trackId)) earliest = std::min(earliest.value_or(g->start), g->start);
    // Holds back the whole group so its spacing survives. With the lead at 3, a member at 1 and a
    // proposed start of 0, the shift goes from -3 to -1 and the lead lands at 2.
    if (earliest && *earliest + shift < 0) shift = -*earliest;

    auto trackFor = [&](const TimelineClip& g) {
        return g.id == lead->id ? leadTo : mirrorTrack(g, lead->trackId, leadTo, tracks);
    };
    const bool changesTrack = leadTo != lead->trackId;
    // The other modes let clips overlap for now; finalizeMove settles that.
    if (s.editMode == EditMode::normal) {
        bool collides = false;
        for (const auto& g : group) {
            if (s.isLocked(g->trackId)) continue;
            const std::string dest = trackFor(*g);
            for (const auto& o : *s.clips)
                if (o->trackId == dest && !groupIds.contains(o->id) && editor::overlaps(*o, g->start + shift, g->duration)) {
                    collides = true;
                    break;
                }
            if (collides) break;
        }
        // A collision on a new track refuses the move outright; only a move along the same tracks
        // is shortened.
        if (collides && changesTrack) return;
        if (collides) shift = clampGroupDelta(group, groupIds, lead->id, leadTo, shift, *s.clips, tracks);
        if (shift == 0 && !changesTrack) return;
    }
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips) {
        // A group member on a locked track stays put while the others move.
        if (!groupIds.contains(c->id) || s.isLocked(c->trackId)) {
            out.push_back(c);
            continue;
        }
        TimelineClip moved = *c;
        moved.start = c->start + shift;
        moved.trackId = trackFor(*c);
        out.push_back(share(std::move(moved)));
    }
    auto clips = makeList(std::move(out));
    // Must run before the next statement moves clips away.
    auto compositions = joinsFollowing(clips);
    emitState(s.copyWith({.clips = std::move(clips), .compositions = std::move(compositions), .selectedId = clipId}));
}

// Ends a move in insert or overwrite mode by making room for the clips or clearing what they
// cover. In normal mode there is nothing to do, because moveClip has already stopped short of
// collisions.
void TimelineCubit::finalizeMove(const std::string& clipId) {
    const auto& s = current();
    if (s.editMode == EditMode::normal) return;
    auto c = clip(clipId);
    if (!c || s.isLocked(c->trackId)) return;
    IdSet movedIds;
    // The check that c has a group matters: two empty group ids compare equal, and without it all
    // ungrouped clips would count as moved.
    for (const auto& x : *s.clips)
        if ((x->id == clipId || (c->groupId && x->groupId == c->groupId)) && !s.isLocked(x->trackId)) movedIds.add(x->id);
    Clips clips = *s.clips;
    // Each moved clip works on the list left by the one before. Walking the old list is sound
    // because moved clips are never altered on the way.
    for (const auto& x : *s.clips)
        if (movedIds.contains(x->id)) clips = resolveCollisionsFor(clips, *x, movedIds, s.editMode, idSeq_, grid_);
    emitState(s.copyWith({.clips = makeList(std::move(clips)), .selectedId = clipId}));
}

// Needs at least two selected clips. When attached, the group is recorded through notes_;
// otherwise it is written into the clips themselves.
void TimelineCubit::groupSelected() {
    const auto& s = current();
    if (s.selectedIds->size() < 2) return;
    if (attached()) {
        noteEdit([&] { notes_.regroup(s.selectedIds->items(), mintEngineId("clip")); });
        return;
    }
    const std::string group = mintId("grp");
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips)
        out.push_back(s.selectedIds->contains(c->id) ? share(c->copyWith({.groupId = group})) : c);
    commit(makeList(std::move(out)), {.selectedIds = s.selectedIds});
}

// Dissolves whole groups: selecting one member is enough to free all of them.
void TimelineCubit::ungroupSelected() {
    const auto& s = current();
    const IdSet sel = selection();
    if (attached()) {
        IdSet ids;
        // Widens each selected id to its full group, as the loop over the clips does through group
        // ids in the other branch.
        for (const auto& id : sel)
            for (auto& member : notes_.group(id)) ids.add(member);
        if (ids.empty()) return;
        noteEdit([&] { notes_.ungroup(ids.items()); });
        return;
    }
    std::unordered_set<std::string> groups;
    for (const auto& c : *s.clips)
        if (c->groupId && sel.contains(c->id)) groups.insert(*c->groupId);
    if (groups.empty()) return;
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& c : *s.clips)
        out.push_back(c->groupId && groups.contains(*c->groupId) ? share(c->copyWith({.clearGroup = true})) : c);
    commit(makeList(std::move(out)), {.selectedIds = s.selectedIds});
}

namespace {

// Shared path of the marker edits: change gets a copy of the markers and returns false to drop the
// edit before anything is written. An attached cubit stores the result through writePins,
// otherwise the clip is committed.
template <class F>
void editMarkers(TimelineCubit& cubit, const std::string& clipId, F change) {
    auto c = cubit.clip(clipId);
    if (!c) return;
    std::vector<ClipMarker> markers = c->markers;
    if (!change(*c, markers)) return;
    if (cubit.attached()) {
        cubit.writePins(clipId, markers);
        return;
    }
    cubit.commitClip(clipId, c->copyWith({.markers = std::move(markers)}));
}

bool validIndex(std::int64_t index, std::size_t size) { return index >= 0 && static_cast<std::uint64_t>(index) < size; }

}  // namespace

void TimelineCubit::addClipMarker(const std::string& clipId, MarkerCategory category, std::string label, double position) {
    if (!std::isfinite(position)) return;
    editMarkers(*this, clipId, [&](const TimelineClip& c, std::vector<ClipMarker>& markers) {
        // Positions count from the clip's start and are kept within it. The inner max keeps the
        // upper bound from falling below the lower one, which std::clamp does not allow.
        const double at = std::clamp(position, 0.0, std::max(c.duration, 0.0));
        auto near = std::find_if(markers.begin(), markers.end(),
                                 [&](const ClipMarker& m) { return std::abs(m.position - at) <= kMarkerCatch; });
        // A marker at 2.00 caught by a new one at 2.04 takes the category and label but keeps its
        // position.
        if (near != markers.end()) {
            near->category = category;
            near->label = label;
        } else {
            markers.push_back({at, category, label});
        }
        // Keeps the list in time order, so an addition can change the index of later markers,
        // which the two methods below go by.
        std::stable_sort(markers.begin(), markers.end(),
                         [](const ClipMarker& a, const ClipMarker& b) { return a.position < b.position; });
        return true;
    });
}

// The index is a place in the clip's marker list; one outside it leaves the clip unwritten.
void TimelineCubit::updateClipMarkerAt(const std::string& clipId, std::int64_t index, MarkerCategory category,
                                       std::string label) {
    editMarkers(*this, clipId, [&](const TimelineClip&, std::vector<ClipMarker>& markers) {
        if (!validIndex(index, markers.size())) return false;
        markers[static_cast<std::size_t>(index)].category = category;
        markers[static_cast<std::size_t>(index)].label = label;
        return true;
    });
}

void TimelineCubit::removeClipMarkerAt(const std::string& clipId, std::int64_t index) {
    editMarkers(*this, clipId, [&](const TimelineClip&, std::vector<ClipMarker>& markers) {
        if (!validIndex(index, markers.size())) return false;
        // Markers after this one move down by one, so indexes read earlier no longer match.
        markers.erase(markers.begin() + index);
        return true;
    });
}

namespace {

// The nearest stop (guide or clip marker) on one side of the time.
std::optional<double> stopBeside(const TimelineState& s, double time, bool later) {
    if (!std::isfinite(time)) return std::nullopt;
    std::optional<double> best;
    auto offer = [&](double stop) {
        // From 2.0, a stop at 2.0000005 lies within the tolerance and is passed over; one at 2.1
        // beats one at 3.
        if (later ? stop > time + kStopTolerance && (!best || stop < *best)
                  : stop < time - kStopTolerance && (!best || stop > *best))
            best = stop;
    };
    for (const auto& g : *s.guides) offer(g->position);
    // Marker positions are relative to their clip, so the clip's start is added to compare them
    // with guides.
    for (const auto& c : *s.clips)
        for (const auto& m : c->markers) offer(c->start + m.position);
    return best;
}

}  // namespace

std::optional<double> TimelineCubit::prevStop(double time) const { return stopBeside(current(), time, false); }
std::optional<double> TimelineCubit::nextStop(double time) const { return stopBeside(current(), time, true); }

namespace timeline {

// The sound-only counterpart of addMediaClip, with the same checks after the wait. It has no
// fallback track: without a target audio track, or with a locked one, nothing is added.
pyrane::core::Task<> addSoundClip(TimelineCubit& timeline, std::string label, std::string path, double duration) {
    if (std::isnan(duration) || std::isinf(duration)) co_return;
    auto admitted = timeline.admitting({{path, label}});
    co_await admitted;
    if (timeline.isClosed() || refusedMedia(timeline, path)) co_return;
    if (!(duration > 0)) duration = kDefaultMediaLength;
    auto track = timeline.targetAudioTrackId();
    if (!track || timeline.current().isLocked(*track)) co_return;
    TimelineClip sound;
    sound.id = timeline.mintId("add");
    sound.trackId = *track;
    sound.label = std::move(label);
    sound.start = endOfTrack(*timeline.current().clips, *track);
    sound.duration = duration;
    sound.path = std::move(path);
    const std::string id = sound.id;
    Clips out = *timeline.current().clips;
    out.push_back(share(std::move(sound)));
    timeline.commit(makeList(std::move(out)), {.selectedId = id});
}

}  // namespace timeline

}  // namespace talvo::bloc::editor
