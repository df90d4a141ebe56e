// The arms of apply_one and the batch rules of apply_at.
#include <algorithm>
#include <map>
#include <set>

#include "fail.hpp"
#include "te_timeline/command.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::command {

using detail::ref;
using Result = std::expected<Applied, TimelineError>;

namespace {

// Bound on the workspace log after a push; log_workspace trims to one below it before adding an
// entry.
constexpr std::size_t max_workspace_log = 1024;

// Joins several lambdas into one callable, so that std::visit picks by the alternative held. An
// exact non-template overload wins over a generic lambda, which is what lets Before::keep end with
// a catch-all.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction from base classes.
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

// Declares var as the whole std::expected, so later code reads the value as *var or var->. On
// failure the error is moved out and the enclosing function returns, so a step that can fail this
// way belongs before the first write to the project. It expands to more than one statement and
// needs a braced block around it.
#define TE_TRY(var, expr)                                      \
    auto var = (expr);                                         \
    if (!var) return std::unexpected(std::move(var.error()))

// Gives back a bare std::unexpected, which converts to whichever std::expected the caller returns,
// so lookups, checks and arms can share it.
std::unexpected<TimelineError> fail(TimelineError e) { return std::unexpected(std::move(e)); }

// Both parts are taken by value. Argument evaluation order is unspecified, so an arm must not read
// an object in one argument that it moves from in the other; several arms below build the
// invalidation or copy an id first for that reason.
Result done(Invalidation inv, Command inverse) { return Applied{std::move(inv), std::move(inverse)}; }

// ---- lookups ----

struct TrackAt {
    // Positions in p.sequences and in that sequence's tracks. They are plain indexes and go stale
    // as soon as either list gains, loses or reorders elements.
    std::size_t s, t;
};

std::expected<TrackAt, TimelineError> find_track(const Project& p, const TrackId& id) {
    auto place = p.find_track(id);
    if (!place) return fail(detail::no_such(ref(id)));
    return TrackAt{place->sequence, place->track};
}

// Lookups go through the non-const project so that the id indexes they pass are brought up to date.
std::expected<model::ClipPlace, TimelineError> find_clip(Project& p, const ClipId& id) {
    // The place holds indexes of sequence, track and clip, so it has to be used before any list on
    // that path changes.
    auto place = p.find_clip(id);
    if (!place) return fail(detail::no_such(ref(id)));
    return *place;
}

// Sequence index and marker index; resorting or removing markers makes the second one stale.
struct MarkerAt {
    std::size_t s, m;
};

std::expected<MarkerAt, TimelineError> find_marker(Project& p, const MarkerId& id) {
    // Asks the sequences in order and stops at the first that knows the id.
    for (std::size_t s = 0; s < p.sequences.size(); ++s) {
        if (auto m = p.sequences[s].marker_index(id)) return MarkerAt{s, *m};
    }
    return fail(detail::no_such(ref(id)));
}

model::Track& track_at(Project& p, TrackAt a) { return p.sequences[a.s].tracks[a.t]; }
model::Clip& clip_at(Project& p, const model::ClipPlace& a) { return p.sequences[a.sequence].tracks[a.track].clips[a.clip]; }

bool clip_id_anywhere(Project& p, const ClipId& id) { return p.find_clip(id).has_value(); }
bool marker_id_anywhere(Project& p, const MarkerId& id) {
    for (auto& s : p.sequences) {
        if (s.marker_index(id)) return true;
    }
    return false;
}

// Whether following nested-sequence clips from `from` reaches `target`.
bool reaches(const Project& p, const SequenceId& from, const SequenceId& target) {
    // Depth-first walk with an explicit stack. seen makes it end even if stored sequences already
    // form a loop, and keeps a sequence nested in several places from being expanded twice.
    std::set<SequenceId> seen;
    std::vector<SequenceId> todo{from};
    while (!todo.empty()) {
        SequenceId cur = todo.back();
        todo.pop_back();
        // Compared before the id is looked up, so a clip that names a target not yet in the
        // project still counts. AddSequence depends on this, since its sequence is checked before
        // it is added. Example: A nests B and B nests C; putting a clip of A into C walks A, B, C
        // and finds the target.
        if (cur == target) return true;
        if (!seen.insert(cur).second) continue;
        const auto* s = p.sequence(cur);
        // An id with no sequence behind it is a dead end here, not an error.
        if (!s) continue;
        for (const auto& t : s->tracks) {
            for (const auto& c : t.clips) {
                if (const auto* n = std::get_if<SequenceId>(&c.source)) todo.push_back(*n);
            }
        }
    }
    return false;
}

// Would placing these clips into sequence `into` make a sequence contain itself?
std::expected<void, TimelineError> check_nesting(const Project& p, const SequenceId& into,
                                                 const std::vector<const model::Clip*>& clips) {
    for (const auto* c : clips) {
        if (const auto* n = std::get_if<SequenceId>(&c->source)) {
            // The direct test catches a clip that plays the very sequence it is put into; reaches
            // finds the longer loops. Both run before the clip is stored, so the project cannot
            // pick up the loop first and be checked after.
            if (*n == into || reaches(p, *n, into)) return fail(detail::sequence_cycle(ref(into)));
        }
    }
    return {};
}

// ---- sequence and generator arms ----

Result arm(const AddSequence& c, Project& p, Revision rev) {
    const auto& seq = c.sequence;
    // The whole arm checks first and writes last: push_back is its one change to the project, so a
    // refusal on the way leaves the project as it was.
    if (p.sequences.size() >= model::max_sequences) {
        return fail(detail::too_large(messages::what_sequences, p.sequences.size() + 1, model::max_sequences));
    }
    if (p.sequence(seq.id)) return fail(detail::already_exists(ref(seq.id)));
    // Ids of what the sequence brings must be new to the whole project (lookups take the first match).
    std::set<TrackId> tracks;
    // The sets catch ids repeated inside the incoming sequence, while the project lookups catch
    // ids already in use. Two incoming tracks with the same new id pass the lookup both times, but
    // the second insert returns false and the command is refused.
    std::set<ClipId> clips;
    std::set<MarkerId> markers;
    std::vector<const model::Clip*> all_clips;
    for (const auto& t : seq.tracks) {
        if (p.find_track(t.id) || !tracks.insert(t.id).second) return fail(detail::already_exists(ref(t.id)));
        for (const auto& cl : t.clips) {
            if (clip_id_anywhere(p, cl.id) || !clips.insert(cl.id).second) return fail(detail::already_exists(ref(cl.id)));
            all_clips.push_back(&cl);
        }
    }
    for (const auto& m : seq.markers) {
        if (marker_id_anywhere(p, m.id) || !markers.insert(m.id).second) return fail(detail::already_exists(ref(m.id)));
    }
    for (const auto& t : seq.tracks) {
        if (t.matte) {
            // The matte is checked against the incoming sequence itself, because its tracks are
            // not in the project yet.
            auto ok = seq.check_matte(t.id, *t.matte);
            if (!ok) return fail(ok.error());
        }
    }
    auto nest = check_nesting(p, seq.id, all_clips);
    if (!nest) return fail(nest.error());
    p.sequences.push_back(seq);
    return done(whole(rev, {seq.id}, {ref(seq.id)}, {}), RemoveSequence{seq.id});
}

Result arm(const RemoveSequence& c, Project& p, Revision rev) {
    auto i = p.sequence_index(c.sequence);
    if (!i) return fail(detail::no_such(ref(c.sequence)));
    model::Sequence removed = std::move(p.sequences[*i]);
    p.sequences.erase(p.sequences.begin() + static_cast<std::ptrdiff_t>(*i));
    // Copied out because removed is moved into the inverse in the same call that needs its id for
    // the invalidation.
    SequenceId id = removed.id;
    return done(whole(rev, {id}, {}, {ref(id)}), AddSequence{std::move(removed)});
}

Result arm(const SetSequenceName& c, Project& p, Revision rev) {
    auto* s = p.sequence_mut(c.sequence);
    if (!s) return fail(detail::no_such(ref(c.sequence)));
    Text old = std::move(s->name);
    s->name = c.name;
    s->version = rev;
    // No sequence is listed for recomputation: a name changes what is shown, not what is rendered.
    // SetMasterGain below does list its sequence.
    return done(whole(rev, {}, {ref(s->id)}, {}), SetSequenceName{s->id, std::move(old)});
}

Result arm(const SetMasterGain& c, Project& p, Revision rev) {
    auto* s = p.sequence_mut(c.sequence);
    if (!s) return fail(detail::no_such(ref(c.sequence)));
    auto old = std::move(s->master_gain);
    s->master_gain = c.gain;
    s->version = rev;
    return done(whole(rev, {s->id}, {ref(s->id)}, {}), SetMasterGain{s->id, std::move(old)});
}

Result arm(const AddGenerator& c, Project& p, Revision rev) {
    auto ok = p.media_pool.admit_generator(c.generator);
    if (!ok) return fail(ok.error());
    return done(whole(rev, {}, {ref(c.generator.id)}, {}), RemoveGenerator{c.generator.id});
}

Result arm(const RemoveGenerator& c, Project& p, Revision rev) {
    if (!p.media_pool.generator(c.generator)) return fail(detail::no_such(ref(c.generator)));
    // Collected so that the sequences playing the generator are recomputed once it is gone. The
    // clips that use it stay where they are.
    auto users = sequences_playing(p.sequences, c.generator);
    auto g = p.media_pool.remove_generator(c.generator);
    return done(whole(rev, users, {}, {ref(c.generator)}), AddGenerator{std::move(*g)});
}

// ---- track arms ----

Result arm(const AddTrack& c, Project& p, Revision rev) {
    auto si = p.sequence_index(c.sequence);
    if (!si) return fail(detail::no_such(ref(c.sequence)));
    const auto& seq = p.sequences[*si];
    // The limit is tested before adding, and the error reports the count that would have resulted,
    // one more than is there now.
    if (seq.tracks.size() >= model::max_tracks) {
        return fail(detail::too_large(messages::what_tracks, seq.tracks.size() + 1, model::max_tracks));
    }
    if (p.find_track(c.track.id)) return fail(detail::already_exists(ref(c.track.id)));
    // As in AddSequence, the set finds clip ids repeated within the incoming track, which the
    // project lookup cannot see.
    std::set<ClipId> clips;
    std::vector<const model::Clip*> all_clips;
    for (const auto& cl : c.track.clips) {
        if (clip_id_anywhere(p, cl.id) || !clips.insert(cl.id).second) return fail(detail::already_exists(ref(cl.id)));
        all_clips.push_back(&cl);
    }
    if (c.track.matte) {
        // A matte is judged against the track order as it will be after the insertion, so that
        // order is laid out as pointers without touching the sequence. With tracks A, B and index
        // 1 the view is A, new, B.
        std::vector<const model::Track*> view;
        // An index past the end means the end: with 2 tracks, index 9 becomes 2, the loop never
        // meets it, and the track is appended after the loop instead.
        std::size_t at = std::min<std::uint64_t>(c.index, seq.tracks.size());
        for (std::size_t i = 0; i < seq.tracks.size(); ++i) {
            if (i == at) view.push_back(&c.track);
            view.push_back(&seq.tracks[i]);
        }
        if (at == seq.tracks.size()) view.push_back(&c.track);
        auto ok = model::check_matte_in(view, c.track, *c.track.matte);
        if (!ok) return fail(ok.error());
    }
    auto nest = check_nesting(p, seq.id, all_clips);
    if (!nest) return fail(nest.error());
    auto& s = p.sequences[*si];
    // The index is 64 bits wide in the command. Capping it at SIZE_MAX before the cast keeps a
    // huge value huge where size_t is narrower, rather than letting it wrap round to a small
    // position.
    auto ins = s.insert_track(static_cast<std::size_t>(std::min<std::uint64_t>(c.index, SIZE_MAX)), c.track, rev);
    if (!ins) return fail(ins.error());
    return done(whole(rev, {s.id}, {ref(s.id), ref(c.track.id)}, {}), RemoveTrack{c.track.id});
}

Result arm(const RemoveTrack& c, Project& p, Revision rev) {
    TE_TRY(at, find_track(p, c.track));
    auto& s = p.sequences[at->s];
    std::vector<ObjectRef> touched{ref(s.id)};
    std::vector<Command> restore;
    // Other tracks that use this one as their matte source lose the matte, since it would
    // otherwise name a track that no longer exists. Each loss is recorded as a SetTrackMatte for
    // the inverse. The removed track's own matte is left on it and travels with it into AddTrack.
    for (auto& t : s.tracks) {
        if (t.matte && t.matte->source == c.track && !(t.id == c.track)) {
            restore.push_back(SetTrackMatte{t.id, t.matte});
            t.matte.reset();
            t.version = rev;
            touched.push_back(ref(t.id));
        }
    }
    auto removed = s.remove_track(c.track, rev);
    std::vector<ObjectRef> gone{ref(c.track)};
    // The clip ids are read here, before the next statement moves the track and its clips into the
    // inverse.
    for (const auto& cl : removed->track.clips) gone.push_back(ref(cl.id));
    Command add = AddTrack{s.id, std::move(removed->track), removed->index};
    Invalidation inv = whole(rev, {s.id}, touched, gone);
    if (restore.empty()) return done(std::move(inv), std::move(add));
    std::vector<Command> cmds;
    // The track has to come back first: SetTrackMatte checks its source against the sequence, and
    // would be refused while that track is still missing.
    cmds.push_back(std::move(add));
    for (auto& r : restore) cmds.push_back(std::move(r));
    return done(std::move(inv), Batch{std::move(cmds)});
}

Result arm(const MoveTrack& c, Project& p, Revision rev) {
    TE_TRY(at, find_track(p, c.track));
    auto& s = p.sequences[at->s];
    // move_track hands back the former index, which is all the inverse needs.
    auto old = s.move_track(c.track, static_cast<std::size_t>(std::min<std::uint64_t>(c.to, SIZE_MAX)), rev);
    return done(whole(rev, {s.id}, {ref(s.id), ref(c.track)}, {}), MoveTrack{c.track, *old});
}

// Shared body of the track setters. change writes the new value and returns the command that
// restores the old one, so it must read the old value before overwriting it. Checks that can
// refuse belong in the arm before this call, because change has no way to report an error.
// recompute is false for SetTrackName, whose change then reaches the view but lists no sequence
// for computing.
template <class Cmd, class Change>
Result track_property(const Cmd& c, Project& p, Revision rev, bool recompute, Change change) {
    TE_TRY(at, find_track(p, c.track));
    auto& t = track_at(p, *at);
    Command inverse = change(t);
    t.version = rev;
    std::vector<SequenceId> seqs;
    if (recompute) seqs.push_back(p.sequences[at->s].id);
    return done(whole(rev, seqs, {ref(t.id)}, {}), std::move(inverse));
}

Result arm(const SetTrackFlags& c, Project& p, Revision rev) {
    return track_property(c, p, rev, true, [&](model::Track& t) -> Command {
        // The three flags form one value: a command replaces them together, and so does its undo.
        TrackFlags old{t.muted, t.locked, t.solo};
        t.muted = c.flags.muted;
        t.locked = c.flags.locked;
        t.solo = c.flags.solo;
        return SetTrackFlags{t.id, old};
    });
}

Result arm(const SetTrackBlend& c, Project& p, Revision rev) {
    return track_property(c, p, rev, true, [&](model::Track& t) -> Command {
        auto old = t.blend;
        t.blend = c.blend;
        return SetTrackBlend{t.id, old};
    });
}

Result arm(const SetTrackMatte& c, Project& p, Revision rev) {
    TE_TRY(at, find_track(p, c.track));
    if (c.matte) {
        // Checked ahead of track_property, which can no longer refuse once it has found the track.
        // Clearing a matte needs no check.
        auto ok = p.sequences[at->s].check_matte(c.track, *c.matte);
        if (!ok) return fail(ok.error());
    }
    return track_property(c, p, rev, true, [&](model::Track& t) -> Command {
        auto old = t.matte;
        t.matte = c.matte;
        return SetTrackMatte{t.id, old};
    });
}

Result arm(const SetTrackOpacity& c, Project& p, Revision rev) {
    return track_property(c, p, rev, true, [&](model::Track& t) -> Command {
        auto old = t.opacity;
        t.opacity = c.opacity;
        return SetTrackOpacity{t.id, std::move(old)};
    });
}

Result arm(const SetTrackName& c, Project& p, Revision rev) {
    return track_property(c, p, rev, false, [&](model::Track& t) -> Command {
        auto old = t.name;
        t.name = c.name;
        return SetTrackName{t.id, std::move(old)};
    });
}

// ---- clip placement arms ----

// A clip put back by undo may play material its track's kind would not take now (documents allow it):
// only its place is checked.
std::expected<void, TimelineError> check_place(const model::Track& track, const model::Clip& clip) {
    // The inner result is itself optional: an error means the ranges could not be compared, a
    // value is the index of the first clip in the way, and an empty one means the place is free.
    auto hit = model::first_intersecting(track.clips, clip.timeline);
    if (!hit) return std::unexpected(hit.error());
    if (*hit) return fail(detail::overlap(ref(track.clips[**hit].id), ref(clip.id)));
    return {};
}

Result arm(const InsertClip& c, Project& p, Revision rev, Mode mode) {
    TE_TRY(at, find_track(p, c.track));
    // Edit applies the full fitting rules; Restore checks the place alone. The size, id and
    // nesting checks below hold in both modes.
    auto fits = mode == Mode::Edit ? check_clip_fits(p, c.track, c.clip) : check_place(track_at(p, *at), c.clip);
    if (!fits) return fail(fits.error());
    const auto& track = p.sequences[at->s].tracks[at->t];
    if (track.clips.size() >= model::max_clips) {
        return fail(detail::too_large(messages::what_clips, track.clips.size() + 1, model::max_clips));
    }
    if (clip_id_anywhere(p, c.clip.id)) return fail(detail::already_exists(ref(c.clip.id)));
    // Copied by value, since the inverse and invalidation are built after the track's clip list
    // has changed.
    SequenceId sid = p.sequences[at->s].id;
    auto nest = check_nesting(p, sid, {&c.clip});
    if (!nest) return fail(nest.error());
    auto ins = track_at(p, *at).insert_clip(c.clip, rev);
    if (!ins) return fail(ins.error());
    return done(one_span(rev, sid, c.track, c.clip.timeline, {ref(c.track), ref(c.clip.id)}), RemoveClip{c.clip.id});
}

Result arm(const RemoveClip& c, Project& p, Revision rev) {
    TE_TRY(at, find_clip(p, c.clip));
    auto& s = p.sequences[at->sequence];
    auto& t = s.tracks[at->track];
    auto removed = t.remove_clip(c.clip, rev);
    // Built before the return because the inverse moves *removed away, and the invalidation needs
    // its timeline range.
    Invalidation inv = one_span(rev, s.id, t.id, removed->timeline, {ref(t.id)});
    inv.view.gone.push_back(ref(c.clip));
    return done(std::move(inv), InsertClip{t.id, std::move(*removed)});
}

Result arm(const MoveClip& c, Project& p, Revision rev, Mode mode) {
    TE_TRY(from, find_clip(p, c.clip));
    TE_TRY(to, find_track(p, c.to_track));
    const auto& clip = clip_at(p, *from);
    // The moved range keeps this stored duration, so a negative one is refused before it is used
    // for the collision test.
    if (clip.timeline.duration.ticks < 0) {
        return fail(detail::from_range(te_time::range::RangeError::negative_duration()));
    }
    TimeRange range{c.to_start, clip.timeline.duration};
    const auto& dest = p.sequences[to->s].tracks[to->t];
    // The clip's own id is passed so that it does not collide with itself. Moving a clip of length
    // 50 from 100 to 120 on the same track overlaps its old place and is still allowed.
    auto hit = model::collides(dest.clips, range, clip.id);
    if (!hit) return fail(hit.error());
    if (*hit) return fail(detail::overlap(ref(**hit), ref(clip.id)));
    if (mode == Mode::Edit) {
        // Tested for edits alone, so undo can put a clip back on a track whose kind would refuse
        // its source today.
        auto kind = check_kind(p, c.to_track, clip.source);
        if (!kind) return fail(kind.error());
    }
    bool same_track = from->sequence == to->s && from->track == to->t;
    // These checks matter when the clip enters another list: a move within one track adds no clip
    // and no id. Nesting is looked at again just for a change of sequence, since moving between
    // tracks of one sequence leaves what it contains unchanged.
    if (!same_track) {
        if (dest.clips.size() >= model::max_clips) {
            return fail(detail::too_large(messages::what_clips, dest.clips.size() + 1, model::max_clips));
        }
        if (track_at(p, *to).clip_index(clip.id)) return fail(detail::already_exists(ref(clip.id)));
        if (from->sequence != to->s) {
            auto nest = check_nesting(p, p.sequences[to->s].id, {&clip});
            if (!nest) return fail(nest.error());
        }
    }
    // Taken by value before anything is written. clip refers into the list about to change, and
    // both the inverse and the first compute span need the old place.
    SequenceId old_seq = p.sequences[from->sequence].id;
    TrackId old_track = p.sequences[from->sequence].tracks[from->track].id;
    TimeRange old_range = clip.timeline;
    if (same_track) {
        auto& t = track_at(p, *to);
        auto& cl = t.clips[from->clip];
        cl.timeline = range;
        cl.version = rev;
        // The new start may put the clip elsewhere in the order by start, so from->clip and cl
        // must not be used for this clip after this call.
        t.resort_clip(from->clip);
        t.version = rev;
    } else {
        auto moved = p.sequences[from->sequence].tracks[from->track].remove_clip(c.clip, rev);
        moved->timeline = range;
        moved->version = rev;
        // The result is dropped because collision, list size and duplicate id were tested above,
        // before the clip left its old track. A new reason for insert_clip to refuse would need a
        // matching check up there, or the clip would be lost at this point.
        auto ins = track_at(p, *to).insert_clip(std::move(*moved), rev);
        (void)ins;
    }
    Invalidation inv;
    inv.revision = rev;
    // Two spans, one for where the clip was and one for where it is now. A clip of length 50 moved
    // from 100 to 300 marks 50 from 100 on its old track and 50 from 300 on the new one.
    inv.compute.push_back(ComputeSpan{old_track, old_seq, old_range});
    inv.compute.push_back(ComputeSpan{c.to_track, p.sequences[to->s].id, range});
    inv.view.touched = {{ref(c.clip), rev}, {ref(old_track), rev}, {ref(c.to_track), rev}};
    return done(std::move(inv), MoveClip{c.clip, old_track, old_range.start});
}

// The far end in the media of a source range: a clip running backwards plays down from its start.
std::expected<RationalTime, TimelineError> far_end(const model::Clip& clip, const TimeRange& source) {
    const auto* k = std::get_if<model::time_map::Constant>(&clip.time_map);
    // With start 100 and duration 40, a forward clip ends at 140 and one with a negative constant
    // speed ends at 60. A time map that is not Constant takes the forward branch.
    auto end = k && k->speed.num() < 0 ? source.start.checked_sub(source.duration)
                                       : source.start.checked_add(source.duration);
    if (!end) return fail(detail::from_time(end.error()));
    return *end;
}

Result arm(const SetClipRanges& c, Project& p, Revision rev, Mode mode) {
    TE_TRY(at, find_clip(p, c.clip));
    auto& s = p.sequences[at->sequence];
    auto& t = s.tracks[at->track];
    // Tested against the other clips of the track, with this clip left out by its id.
    auto hit = model::collides(t.clips, c.timeline, c.clip);
    if (!hit) return fail(hit.error());
    if (*hit) return fail(detail::overlap(ref(**hit), ref(c.clip)));
    auto& cl = t.clips[at->clip];
    // A range past the material could not be retimed or undone later; a restore puts back what was there.
    if (mode == Mode::Edit) {
        TE_TRY(end, far_end(cl, c.source));
        auto enough = check_material(p, cl, c.source.start, *end);
        if (!enough) return fail(std::move(enough.error()));
    }
    // Old and new timeline ranges go into one span, so that the part the clip leaves is recomputed
    // as well as the part it now covers. It is worked out before the write because it can fail.
    auto span = cl.timeline.extended_by(c.timeline);
    if (!span) return fail(detail::from_range(span.error()));
    // Holds the old ranges by value; the two lines after it overwrite them.
    SetClipRanges inverse{c.clip, cl.timeline, cl.source_range};
    cl.timeline = c.timeline;
    cl.source_range = c.source;
    cl.version = rev;
    t.resort_clip(at->clip);
    t.version = rev;
    return done(one_span(rev, s.id, t.id, *span, {ref(c.clip), ref(t.id)}), std::move(inverse));
}

// The right piece of a cut, or the first error of building it.
std::expected<model::Clip, TimelineError> right_piece(const model::Clip& clip, const SplitRanges& r,
                                                      const RationalTime& shift, const ClipId& right, Revision rev) {
    // Starts as a full copy, so whatever is not named below, such as the source, time map and
    // label, carries over to the right half. The original is not touched, which lets a failing
    // shift drop the piece without anything to take back.
    model::Clip piece = clip;
    piece.id = right;
    piece.timeline = r.right_timeline;
    piece.source_range = r.right_source;
    // Curves are moved by the same shift as the cut, so that their keys stay at the same picture
    // although the piece begins later than the clip did.
    TE_TRY(fx, clip.effects.shifted(shift));
    piece.effects = std::move(*fx);
    TE_TRY(op, param::shifted(clip.opacity, shift));
    piece.opacity = std::move(*op);
    TE_TRY(g, param::shifted(clip.gain, shift));
    piece.gain = std::move(*g);
    // The mask follows the piece's own start like the other curves.
    if (clip.mask) {
        TE_TRY(m, clip.mask->shifted(shift));
        piece.mask = std::move(*m);
    }
    // An Out transition sits at the end of the clip and so belongs to the right half. One of
    // another kind stays with the left half and is removed from this copy.
    if (!(clip.transition && clip.transition->way == model::JoinWay::Out)) piece.transition.reset();
    piece.version = rev;
    return piece;
}

Result arm(const SplitClip& c, Project& p, Revision rev) {
    TE_TRY(at, find_clip(p, c.clip));
    auto& s = p.sequences[at->sequence];
    auto& t = s.tracks[at->track];
    const auto& clip = t.clips[at->clip];
    // Ranges, shift and the finished right piece are worked out before the track is written to, so
    // an unusable cut point leaves the clip whole.
    TE_TRY(ranges, split_ranges(clip, c.at));
    TE_TRY(shift, onto_the_tail(clip, c.at));
    TE_TRY(piece, right_piece(clip, *ranges, *shift, c.right, rev));
    // The track's own ids are asked before its size, so a right id already on this track is
    // reported as a duplicate even when the track is full. The search through the whole project
    // follows below.
    if (t.clip(c.right)) return fail(detail::already_exists(ref(c.right)));
    if (t.clips.size() >= model::max_clips) {
        return fail(detail::too_large(messages::what_clips, t.clips.size() + 1, model::max_clips));
    }
    if (clip_id_anywhere(p, c.right)) return fail(detail::already_exists(ref(c.right)));
    // clip and left are the same object, so its old range has to be copied before left is
    // shortened.
    TimeRange before = clip.timeline;
    // Undo takes the right piece away and gives the clip back its own ranges and transition, as stored.
    std::vector<Command> undo;
    // The right piece must go first. For a clip from 0 to 100 cut at 40, widening the left one
    // back to 100 while 40 to 100 is still occupied would be refused as an overlap.
    undo.push_back(RemoveClip{c.right});
    undo.push_back(SetClipRanges{c.clip, clip.timeline, clip.source_range});
    auto& left = t.clips[at->clip];
    left.timeline = ranges->left_timeline;
    left.source_range = ranges->left_source;
    // The right piece already has its copy of this transition. The left clip's own is moved into
    // the undo list, then reset, because a moved-from optional still counts as holding a value.
    if (left.transition && left.transition->way == model::JoinWay::Out) {
        undo.push_back(SetClipTransition{c.clip, std::move(left.transition)});
        left.transition.reset();
    }
    left.version = rev;
    // Directly behind the left clip is the right position by start, so no resort is needed. The
    // insertion can move the list's storage, after which clip and left must not be used.
    t.insert_clip_at(at->clip + 1, std::move(*piece));
    t.version = rev;
    return done(one_span(rev, s.id, t.id, before, {ref(c.clip), ref(c.right), ref(t.id)}), Batch{std::move(undo)});
}

Result arm(const MergeClips& c, Project& p, Revision rev) {
    TE_TRY(lat, find_clip(p, c.left));
    auto rhome = clip_home(p.sequences, c.right);
    if (!rhome) return fail(rhome.error());
    const auto& s = p.sequences[lat->sequence];
    const auto& t = s.tracks[lat->track];
    // Both clips must lie on one track; a right clip that exists elsewhere is reported the same
    // way as one that does not exist.
    if (!(rhome->first == s.id && rhome->second == t.id)) return fail(detail::no_such(ref(c.right)));
    auto ri = t.clip_index(c.right);
    if (!ri) return fail(detail::no_such(ref(c.right)));
    const auto& left = t.clips[lat->clip];
    const auto& right = t.clips[*ri];
    auto ok = check_mergeable(left, right);
    if (!ok) return fail(ok.error());
    auto tl = left.timeline.extended_by(right.timeline);
    if (!tl) return fail(detail::from_range(tl.error()));
    TimeRange src;
    const auto* cst = std::get_if<model::time_map::Constant>(&left.time_map);
    // Backwards, the left clip holds the later part of the media, and its start is already the
    // start of the whole. Left from 100 for 40 reaches down to 60, right from 60 for 60 reaches 0;
    // the merged range is start 100, duration 100.
    if (cst && cst->speed.num() < 0) {
        auto d = left.source_range.duration.checked_add(right.source_range.duration);
        if (!d) return fail(detail::from_time(d.error()));
        if (d->ticks < 0) return fail(detail::from_range(te_time::range::RangeError::negative_duration()));
        src = TimeRange{left.source_range.start, *d};
    } else {
        auto e = left.source_range.extended_by(right.source_range);
        if (!e) return fail(detail::from_range(e.error()));
        src = *e;
    }
    // The left clip supplies everything but the ranges and the version: id, effects, curves and
    // label are its own, and those of the right clip survive only in the undo list.
    model::Clip merged = left;
    merged.timeline = *tl;
    merged.source_range = src;
    // The merged clip ends where the right one ended, so the right one's Out transition applies
    // there. Otherwise the left clip's transition stays.
    if (right.transition && right.transition->way == model::JoinWay::Out) merged.transition = right.transition;
    merged.version = rev;
    SequenceId sid = s.id;
    TrackId tid = t.id;
    // Undo puts back both clips as they were, not a fresh cut of the merged one.
    std::vector<Command> undo;
    // The left clip is shortened before the right one is inserted, or the right one would find its
    // place taken. These entries read left, which refers into the list, so they are made before
    // the merged clip overwrites it.
    undo.push_back(SetClipRanges{c.left, left.timeline, left.source_range});
    if (!(merged.transition == left.transition)) undo.push_back(SetClipTransition{c.left, left.transition});
    auto& tm = p.sequences[lat->sequence].tracks[lat->track];
    std::size_t li = lat->clip;
    tm.clips[li] = std::move(merged);
    // The whole right clip is moved into the undo list, so its slot holds a moved-from clip until
    // the erase on the next line.
    undo.push_back(InsertClip{tid, std::move(tm.clips[*ri])});
    tm.erase_clip_at(*ri);
    tm.version = rev;
    Invalidation inv = one_span(rev, sid, tid, *tl, {ref(c.left), ref(tid)});
    inv.view.gone.push_back(ref(c.right));
    return done(std::move(inv), Batch{std::move(undo)});
}

// ---- clip property arms ----

template <class Cmd, class Change>
Result clip_property(const Cmd& c, Project& p, Revision rev, bool span, Change change) {
    // Shared body of the clip setters, on the same terms as track_property: change cannot refuse,
    // and it returns the inverse. With span set, the clip's timeline range is marked for
    // computing; without it, as for a label, just the view hears of the change. The range is read
    // after change, so a change that altered the timeline would lose the old range.
    TE_TRY(at, find_clip(p, c.clip));
    auto& s = p.sequences[at->sequence];
    auto& t = s.tracks[at->track];
    auto& cl = t.clips[at->clip];
    Command inverse = change(cl);
    cl.version = rev;
    if (!span) return done(whole(rev, {}, {ref(cl.id)}, {}), std::move(inverse));
    return done(one_span(rev, s.id, t.id, cl.timeline, {ref(cl.id)}), std::move(inverse));
}

Result arm(const SetClipTimeMap& c, Project& p, Revision rev, Mode mode) {
    TE_TRY(at, find_clip(p, c.clip));
    if (mode == Mode::Restore) {
        // The inverse carries the exact old range (a following SetClipRanges) when it differs: keep the range.
        return clip_property(c, p, rev, true, [&](model::Clip& cl) -> Command {
            model::TimeMap old_map = std::exchange(cl.time_map, c.time_map);
            return SetClipTimeMap{cl.id, std::move(old_map)};
        });
    }
    // Speed zero is refused for edits; a restore has returned by now and takes the stored map as
    // it is.
    if (const auto* k = std::get_if<model::time_map::Constant>(&c.time_map); k && k->speed.num() == 0) {
        return fail(detail::bad_speed());
    }
    // Worked out before the change because it can fail, and from the clip while it still has its
    // old map.
    TE_TRY(range, retimed_source_range(p, clip_at(p, *at), c.time_map));
    return clip_property(c, p, rev, true, [&](model::Clip& cl) -> Command {
        model::TimeMap old_map = cl.time_map;
        TimeRange old_range = cl.source_range;
        cl.time_map = c.time_map;
        cl.source_range = *range;
        // The map alone is enough of an inverse when retiming left the source range as it was.
        // Otherwise a second command carries the old range. It comes after the map because, in
        // Restore mode, setting the map leaves the range alone and SetClipRanges then writes it
        // exactly, with no rounding from retiming back.
        if (range->start == old_range.start && range->duration == old_range.duration) {
            return SetClipTimeMap{cl.id, std::move(old_map)};
        }
        std::vector<Command> cmds;
        cmds.push_back(SetClipTimeMap{cl.id, std::move(old_map)});
        cmds.push_back(SetClipRanges{cl.id, cl.timeline, old_range});
        return Batch{std::move(cmds)};
    });
}

Result arm(const SetClipPitchPreserve& c, Project& p, Revision rev) {
    return clip_property(c, p, rev, true, [&](model::Clip& cl) -> Command {
        bool old = cl.pitch_preserve;
        cl.pitch_preserve = c.preserve;
        return SetClipPitchPreserve{cl.id, old};
    });
}

Result arm(const SetClipOpacity& c, Project& p, Revision rev) {
    return clip_property(c, p, rev, true, [&](model::Clip& cl) -> Command {
        auto old = cl.opacity;
        cl.opacity = c.opacity;
        return SetClipOpacity{cl.id, std::move(old)};
    });
}

Result arm(const SetClipGain& c, Project& p, Revision rev) {
    return clip_property(c, p, rev, true, [&](model::Clip& cl) -> Command {
        auto old = cl.gain;
        cl.gain = c.gain;
        return SetClipGain{cl.id, std::move(old)};
    });
}

Result arm(const SetClipLabel& c, Project& p, Revision rev) {
    return clip_property(c, p, rev, false, [&](model::Clip& cl) -> Command {
        auto old = cl.label;
        cl.label = c.label;
        return SetClipLabel{cl.id, std::move(old)};
    });
}

Result arm(const SetClipTransition& c, Project& p, Revision rev) {
    return clip_property(c, p, rev, true, [&](model::Clip& cl) -> Command {
        auto old = cl.transition;
        cl.transition = c.transition;
        return SetClipTransition{cl.id, std::move(old)};
    });
}

Result arm(const SetClipMask& c, Project& p, Revision rev) {
    return clip_property(c, p, rev, true, [&](model::Clip& cl) -> Command {
        auto old = cl.mask;
        cl.mask = c.mask;
        return SetClipMask{cl.id, std::move(old)};
    });
}

// ---- effect and parameter arms ----

std::optional<EffectOwner> owner_of_effect(const Project& p, const EffectId& id) {
    // Walks the project in order, a track's own stack before those of its clips, and returns the
    // first owner found. The cost grows with the number of clips, and commands on effects pay it
    // on each call.
    for (const auto& s : p.sequences) {
        for (const auto& t : s.tracks) {
            if (t.effects.find(id)) return EffectOwner(t.id);
            for (const auto& cl : t.clips) {
                if (cl.effects.find(id)) return EffectOwner(cl.id);
            }
        }
    }
    return std::nullopt;
}

Result arm(const AddEffect& c, Project& p, Revision rev) {
    // Fetched before the stack is changed: it supplies the sequence, track and span that the
    // invalidation reports.
    TE_TRY(home, effect_home(p, c.owner));
    effect::EffectInstance copy = c.effect;
    copy.version = rev;
    TE_TRY(stack, stack_mut(p.sequences, c.owner));
    auto ins = (*stack)->insert(static_cast<std::size_t>(std::min<std::uint64_t>(c.index, SIZE_MAX)), std::move(copy));
    if (!ins) return fail(ins.error());
    // An added effect is a change to its owner too, so the owning clip or track is stamped along
    // with the effect.
    touch_owner(p.sequences, c.owner, rev);
    return done(one_span(rev, home->sequence, home->track, home->span, {owner_ref(c.owner), ref(c.effect.id)}),
                RemoveEffect{c.effect.id});
}

Result arm(const RemoveEffect& c, Project& p, Revision rev) {
    auto owner = owner_of_effect(p, c.effect);
    if (!owner) return fail(detail::no_such(ref(c.effect)));
    TE_TRY(home, effect_home(p, *owner));
    TE_TRY(stack, stack_mut(p.sequences, *owner));
    auto removed = (*stack)->remove(c.effect);
    if (!removed) return fail(detail::no_such(ref(c.effect)));
    touch_owner(p.sequences, *owner, rev);
    Invalidation inv = one_span(rev, home->sequence, home->track, home->span, {owner_ref(*owner)});
    inv.view.gone.push_back(ref(c.effect));
    // The old index goes into the inverse so that undo returns the effect to its place in the
    // stack, where order can affect the result.
    return done(std::move(inv), AddEffect{*owner, std::move(removed->effect), removed->index});
}

// Shared body for settings of a single effect. Unlike adding or removing, it stamps the effect and
// not its owner, and reports just the effect as touched.
template <class Cmd, class Change>
Result effect_property(const Cmd& c, Project& p, Revision rev, Change change) {
    auto owner = owner_of_effect(p, c.effect);
    if (!owner) return fail(detail::no_such(ref(c.effect)));
    TE_TRY(home, effect_home(p, *owner));
    TE_TRY(stack, stack_mut(p.sequences, *owner));
    auto* inst = (*stack)->find_mut(c.effect);
    if (!inst) return fail(detail::no_such(ref(c.effect)));
    Command inverse = change(*inst);
    inst->version = rev;
    return done(one_span(rev, home->sequence, home->track, home->span, {ref(c.effect)}), std::move(inverse));
}

Result arm(const SetEffectEnabled& c, Project& p, Revision rev) {
    return effect_property(c, p, rev, [&](effect::EffectInstance& e) -> Command {
        bool old = e.enabled;
        e.enabled = c.enabled;
        return SetEffectEnabled{e.id, old};
    });
}

Result arm(const SetEffectMask& c, Project& p, Revision rev) {
    return effect_property(c, p, rev, [&](effect::EffectInstance& e) -> Command {
        auto old = e.mask;
        e.mask = c.mask;
        return SetEffectMask{e.id, std::move(old)};
    });
}

Result arm(const SetParam& c, Project& p, Revision rev) {
    TE_TRY(change, set_param(p, c.owner, c.param, c.value, rev, c.index));
    Invalidation inv = param_invalidation(p.sequences, c.owner, change->affected, rev);
    // The inverse depends on whether a value was stored before: if so it is set again, and if not
    // the parameter is cleared, so that undo does not leave an explicit value where there was
    // none.
    if (change->previous) return done(std::move(inv), SetParam{c.owner, c.param, std::move(*change->previous)});
    return done(std::move(inv), ClearParam{c.owner, c.param});
}

Result arm(const ClearParam& c, Project& p, Revision rev) {
    TE_TRY(change, set_param(p, c.owner, c.param, std::nullopt, rev));
    // Clearing a parameter that has no stored value is an error, not a silent success, so there is
    // always a previous value to build the inverse from.
    if (!change->previous) return fail(detail::no_such(owner_ref(c.owner)));
    Invalidation inv = param_invalidation(p.sequences, c.owner, change->affected, rev);
    // Passes the former position along, so that undo puts the value back where it stood among the
    // stored parameters.
    return done(std::move(inv), SetParam{c.owner, c.param, std::move(*change->previous), change->index});
}

// ---- marker arms ----

Result arm(const AddMarker& c, Project& p, Revision rev) {
    auto* s = p.sequence_mut(c.sequence);
    if (!s) return fail(detail::no_such(ref(c.sequence)));
    if (s->markers.size() >= model::max_markers) {
        return fail(detail::too_large(messages::what_markers, s->markers.size() + 1, model::max_markers));
    }
    // Searched across all sequences, because marker commands carry just the marker id and
    // find_marker takes the first match.
    if (marker_id_anywhere(p, c.marker.id)) return fail(detail::already_exists(ref(c.marker.id)));
    model::Marker m = c.marker;
    m.version = rev;
    auto ok = s->add_marker(std::move(m), rev);
    if (!ok) return fail(ok.error());
    return done(whole(rev, {}, {ref(s->id), ref(c.marker.id)}, {}), RemoveMarker{c.marker.id});
}

Result arm(const RemoveMarker& c, Project& p, Revision rev) {
    TE_TRY(at, find_marker(p, c.marker));
    auto& s = p.sequences[at->s];
    auto removed = s.remove_marker(c.marker, rev);
    return done(whole(rev, {}, {ref(s.id)}, {ref(c.marker)}), AddMarker{s.id, std::move(*removed)});
}

Result arm(const MoveMarker& c, Project& p, Revision rev) {
    TE_TRY(at, find_marker(p, c.marker));
    auto& s = p.sequences[at->s];
    auto& m = s.markers[at->m];
    RationalTime old = m.at;
    m.at = c.to;
    m.version = rev;
    // Resorting may shift markers, after which m can refer to a different one. The inverse is
    // therefore built from the command's id and the time saved above.
    s.resort_marker(at->m);
    s.version = rev;
    return done(whole(rev, {}, {ref(c.marker)}, {}), MoveMarker{c.marker, old});
}

Result arm(const SetMarkerText& c, Project& p, Revision rev) {
    TE_TRY(at, find_marker(p, c.marker));
    auto& m = p.sequences[at->s].markers[at->m];
    Text old = std::move(m.text);
    m.text = c.text;
    m.version = rev;
    return done(whole(rev, {}, {ref(c.marker)}, {}), SetMarkerText{c.marker, std::move(old)});
}

Result arm(const SetMarkerColour& c, Project& p, Revision rev) {
    TE_TRY(at, find_marker(p, c.marker));
    auto& m = p.sequences[at->s].markers[at->m];
    auto old = m.colour;
    m.colour = c.colour;
    m.version = rev;
    return done(whole(rev, {}, {ref(c.marker)}, {}), SetMarkerColour{c.marker, old});
}

// ---- source arms ----

Result arm(const SetSourceOverrides& c, Project& p, Revision rev) {
    auto* s = p.media_pool.get_mut(c.source);
    if (!s) return fail(detail::no_such(ref(c.source)));
    auto old = s->overrides;
    s->set_overrides(c.overrides, rev);
    // Overrides can alter how the source is rendered, so the sequences using it are recomputed.
    // The label and locality arms below list none.
    return done(whole(rev, sequences_using(p.sequences, c.source), {ref(c.source)}, {}),
                SetSourceOverrides{c.source, std::move(old)});
}

Result arm(const SetSourceLabel& c, Project& p, Revision rev) {
    auto* s = p.media_pool.get_mut(c.source);
    if (!s) return fail(detail::no_such(ref(c.source)));
    auto old = s->label;
    s->set_label(c.label, rev);
    return done(whole(rev, {}, {ref(c.source)}, {}), SetSourceLabel{c.source, std::move(old)});
}

Result arm(const SetSourceLocality& c, Project& p, Revision rev) {
    auto* s = p.media_pool.get_mut(c.source);
    if (!s) return fail(detail::no_such(ref(c.source)));
    auto old = s->locality;
    s->locality = c.locality;
    s->version = rev;
    return done(whole(rev, {}, {ref(c.source)}, {}), SetSourceLocality{c.source, old});
}

// ---- profile, workspace and seed arms ----

Result project_wide(Project& p, Revision rev, Command inverse) {
    // A profile or seed change has no narrower target, so the invalidation covers all sequences
    // and names the project itself as touched.
    return done(all_sequences(p.sequences, rev, {ObjectRef::project()}), std::move(inverse));
}

void log_workspace(Project& p, model::WorkspaceChange change) {
    // The document reader accepts at most 1024 entries; keep the newest.
    if (p.workspace_log.size() >= max_workspace_log) {
        // Drops enough of the oldest entries to leave 1023, so the push below brings the log to
        // 1024. With 1024 entries it erases 1; with 1030 it erases 7.
        p.workspace_log.erase(p.workspace_log.begin(),
                              p.workspace_log.begin() + static_cast<std::ptrdiff_t>(p.workspace_log.size() - max_workspace_log + 1));
    }
    p.push_workspace_change(std::move(change));
}

Result arm(const SetProfileSize& c, Project& p, Revision rev) {
    auto old = p.profile.size;
    p.profile.size = c.size;
    return project_wide(p, rev, SetProfileSize{old});
}

Result arm(const SetProfileDelivery& c, Project& p, Revision rev) {
    auto old = p.profile.delivery;
    auto& ws = p.profile.working_space;
    const auto old_ws = ws;
    // Three cases: a working space in the command is taken as given; without one, a working space
    // that matched the old delivery in both primaries and transfer moves along with the new
    // delivery; one that differed in either stays as it is.
    if (c.working_space) {
        ws = *c.working_space;
    } else if (ws.primaries == old.primaries && ws.transfer == old.transfer) {
        ws.primaries = c.delivery.primaries;
        ws.transfer = c.delivery.transfer;
    }
    p.profile.delivery = c.delivery;
    // The working space is stored, not re-derived: one set apart that happens to equal the new delivery
    // would otherwise follow the undo.
    return project_wide(p, rev, SetProfileDelivery{old, old_ws});
}

Result arm(const SetProfileBus& c, Project& p, Revision rev) {
    auto old = p.profile.bus;
    p.profile.bus = c.bus;
    return project_wide(p, rev, SetProfileBus{old});
}

Result arm(const SetWorkingSpace& c, Project& p, Revision rev) {
    auto old = p.profile.working_space;
    p.profile.working_space = c.space;
    // The entry records old value, new value and revision. Undo runs through this same arm and so
    // adds an entry of its own instead of removing this one.
    log_workspace(p, model::WorkspaceChange{model::WorkspaceWhat::Space, old, c.space, rev});
    return project_wide(p, rev, SetWorkingSpace{old});
}

Result arm(const SetBlendSpace& c, Project& p, Revision rev) {
    auto old = p.profile.blend_space;
    p.profile.blend_space = c.blend;
    log_workspace(p, model::WorkspaceChange{model::WorkspaceWhat::Blend, old, c.blend, rev});
    return project_wide(p, rev, SetBlendSpace{old});
}

Result arm(const SetSeed& c, Project& p, Revision rev) {
    auto old = p.seed;
    p.seed = c.seed;
    return project_wide(p, rev, SetSeed{old});
}

// ---- analysis arms ----

Result arm(const SetAnalysis& c, Project& p, Revision rev) {
    const auto& src = c.result.source;
    if (!p.media_pool.get(src)) return fail(detail::no_such(ref(src)));
    auto replaced = p.set_analysis(c.result, c.index);
    if (!replaced) return fail(replaced.error());
    Invalidation inv = whole(rev, sequences_using(p.sequences, src), {ref(src)}, {});
    // A replaced result returns through SetAnalysis; if there was none, the inverse removes the
    // new one. Its key is source, kind and params together, as RemoveAnalysis checks them.
    if (*replaced) return done(std::move(inv), SetAnalysis{std::move(**replaced)});
    return done(std::move(inv), RemoveAnalysis{src, c.result.kind, c.result.params});
}

Result arm(const RemoveAnalysis& c, Project& p, Revision rev) {
    bool found = false;
    for (const auto& a : p.analyses) {
        if (a.source == c.source && a.kind == c.kind && a.params == c.params) {
            found = true;
            break;
        }
    }
    if (!found) return fail(detail::no_such(ref(c.source)));
    // Read before the result is taken out, since the inverse needs the position it had.
    auto index = p.analysis_index(c.source, c.kind);
    auto removed = p.take_analysis(c.source, c.kind);
    return done(whole(rev, sequences_using(p.sequences, c.source), {ref(c.source)}, {}),
                SetAnalysis{std::move(*removed), index});
}

// Needed because std::visit must be able to handle each alternative. apply_at unpacks batches
// itself, at any depth, so this is reached when a batch is handed straight to apply_one.
Result arm(const Batch&, Project&, Revision) { return fail(detail::nested_batch()); }

// ---- what a batch keeps ----

// The project as it was before a batch, put back when the batch is refused: the project without
// its clip lists, plus each clip list (or, for edits of one clip's properties, each clip) taken just before
// the batch first changes it. Lists the batch never changed are taken back from the project itself, so a
// batch on a large project copies only what it edits.
class Before {
public:
    explicit Before(Project& p) {
        // The clip lists are moved aside while the project is copied, then moved back, so the copy
        // has the tracks with empty clip lists and costs little however many clips there are.
        std::vector<model::ClipList> lists;
        auto put_back = [&] {
            std::size_t i = 0;
            for (auto& s : p.sequences) {
                for (auto& t : s.tracks) t.clips = std::move(lists[i++]);
            }
        };
        std::size_t count = 0;
        for (const auto& s : p.sequences) count += s.tracks.size();
        lists.reserve(count);  // so that moving the lists out cannot fail half way
        for (auto& s : p.sequences) {
            for (auto& t : s.tracks) lists.push_back(std::move(t.clips));
        }
        // Copying can run out of memory while the caller's project has no clips in it. The lists
        // are put back before the exception goes on, so the project is whole again for whoever
        // catches it.
        try {
            skeleton_ = p;
        } catch (...) {
            put_back();
            throw;
        }
        put_back();
        // Lists are matched up again by track id; without unique ids, keep a whole copy instead.
        std::set<TrackId> ids;
        bool unique = true;
        for (const auto& s : p.sequences) {
            // The insert comes first in the expression so that it runs for each track, even after
            // a duplicate has been found.
            for (const auto& t : s.tracks) unique = ids.insert(t.id).second && unique;
        }
        if (!unique) whole_ = p;
    }

    // Called right before command is applied to p.
    void keep(const Command& command, Project& p) {
        // With a full copy in hand there is nothing to record per command.
        if (whole_) return;
        std::visit(overloaded{
                       [&](const InsertClip& c) { keep_added(p, c.track, c.clip.id); },
                       [&](const RemoveClip& c) { keep_clip(p, c.clip); },
                       [&](const MoveClip& c) {
                           // The clip is recorded as leaving its old track, then as new on the
                           // target. When both are the same track, keep_added finds the id already
                           // kept and does nothing.
                           keep_clip(p, c.clip);
                           keep_added(p, c.to_track, c.clip);
                       },
                       [&](const SetClipRanges& c) { keep_clip(p, c.clip); },
                       [&](const SplitClip& c) {
                           keep_clip(p, c.clip);
                           if (auto place = p.find_clip(c.clip)) {
                               keep_added(p, p.sequences[place->sequence].tracks[place->track].id, c.right);
                           }
                       },
                       [&](const MergeClips& c) {
                           keep_clip(p, c.left);
                           // The right clip is erased by the merge and the left one rewritten, so
                           // both are kept.
                           keep_clip(p, c.right);
                       },
                       [&](const RemoveTrack& c) { keep_list(p, c.track); },
                       [&](const RemoveSequence& c) {
                           if (const auto* s = p.sequence(c.sequence)) {
                               // Lists are kept whole here, because after the command there is no
                               // live list left to rebuild them from.
                               for (const auto& t : s->tracks) keep_list(p, t.id);
                           }
                       },
                       [&](const SetClipTimeMap& c) { keep_clip(p, c.clip); },
                       [&](const SetClipPitchPreserve& c) { keep_clip(p, c.clip); },
                       [&](const SetClipOpacity& c) { keep_clip(p, c.clip); },
                       [&](const SetClipGain& c) { keep_clip(p, c.clip); },
                       [&](const SetClipLabel& c) { keep_clip(p, c.clip); },
                       [&](const SetClipTransition& c) { keep_clip(p, c.clip); },
                       [&](const SetClipMask& c) { keep_clip(p, c.clip); },
                       [&](const AddEffect& c) { keep_owner(p, c.owner); },
                       [&](const RemoveEffect& c) { keep_effect_owner(p, c.effect); },
                       [&](const SetEffectEnabled& c) { keep_effect_owner(p, c.effect); },
                       [&](const SetEffectMask& c) { keep_effect_owner(p, c.effect); },
                       [&](const SetParam& c) { keep_param_owner(p, c.owner); },
                       [&](const ClearParam& c) { keep_param_owner(p, c.owner); },
                       // These change no clip: new sequences and tracks are simply not in the skeleton, and
                       // the rest edit what the skeleton holds.
                       [&](const AddSequence&) {}, [&](const SetSequenceName&) {}, [&](const SetMasterGain&) {},
                       [&](const AddGenerator&) {}, [&](const RemoveGenerator&) {}, [&](const AddTrack&) {},
                       [&](const MoveTrack&) {}, [&](const SetTrackFlags&) {}, [&](const SetTrackBlend&) {},
                       [&](const SetTrackMatte&) {}, [&](const SetTrackOpacity&) {}, [&](const SetTrackName&) {},
                       [&](const AddMarker&) {}, [&](const RemoveMarker&) {}, [&](const MoveMarker&) {},
                       [&](const SetMarkerText&) {}, [&](const SetMarkerColour&) {},
                       [&](const SetSourceOverrides&) {}, [&](const SetSourceLabel&) {},
                       [&](const SetSourceLocality&) {}, [&](const SetProfileSize&) {},
                       [&](const SetProfileDelivery&) {}, [&](const SetProfileBus&) {},
                       [&](const SetWorkingSpace&) {}, [&](const SetBlendSpace&) {}, [&](const SetAnalysis&) {},
                       [&](const RemoveAnalysis&) {}, [&](const SetSeed&) {},
                       // Anything else (an inner batch) may touch any list.
                       [&](const auto&) { keep_all(p); },
                   },
                   command.value);
    }

    // Puts p back as it was before the batch.
    void restore(Project& p) {
        // Restoring moves out of what was kept, on this path and the one below, so a snapshot can
        // be restored once.
        if (whole_) {
            p = std::move(*whole_);
            return;
        }
        // Finds live tracks by id, since the batch may have moved, added or removed tracks and
        // sequences and their indexes no longer match the skeleton.
        std::map<TrackId, model::Track*> now;
        for (auto& s : p.sequences) {
            for (auto& t : s.tracks) now.try_emplace(t.id, &t);
        }
        for (auto& s : skeleton_.sequences) {
            for (auto& t : s.tracks) {
                auto k = kept_.find(t.id);
                if (k != kept_.end() && k->second.list) {
                    // A list kept whole wins over the live one. This also covers a track the batch
                    // removed and then added again under the same id.
                    t.clips = std::move(*k->second.list);
                } else if (auto n = now.find(t.id); n != now.end()) {
                    // A track with no record was never changed, so its live list is moved over
                    // without copying a clip; otherwise the old list is rebuilt from the live one.
                    // Tracks that the batch added are not in the skeleton and disappear with the
                    // final assignment.
                    t.clips = k == kept_.end() ? std::move(n->second->clips) : original(k->second, n->second->clips);
                }
            }
        }
        p = std::move(skeleton_);
    }

private:
    // What a batch changed of one track's list. Until the whole list has to be taken, the list is kept as
    // the clips the batch took or changed, each as it was, plus the ids the batch brought in: every other
    // clip is still in the live list, in its first order, so the first list is those clips with the kept
    // ones merged back by start. A start shared with another clip would make that merge ambiguous, so such
    // a track has its list taken whole instead.
    struct Kept {
        std::optional<model::ClipList> list;  // the whole list as it was before the batch
        std::vector<model::Clip> clips;                 // clips as they were, taken before their first change
        std::set<ClipId> ids;                           // of clips
        std::set<RationalTime> starts;                  // of clips
        std::set<ClipId> added;                         // ids brought into the track by the batch
    };

    // The list as it was before the batch, made in place from the live list and what was kept: the clips the
    // batch brought in or changed leave it, and the kept ones are merged back by start from the end, so only
    // clips behind the first change move.
    static model::ClipList original(Kept& k, model::ClipList& live) {
        // Example: starts were 0, 10, 20, 30; the batch removed the clip at 10 and moved the one
        // at 30 to 15. Kept are 10 and 30. Dropping the changed clip from the live list leaves 0
        // and 20, and the merge from the back writes 30, 20, 10 into slots 3, 2, 1.
        std::sort(k.clips.begin(), k.clips.end(),
                  [](const model::Clip& a, const model::Clip& b) { return a.timeline.start < b.timeline.start; });
        auto rest = std::remove_if(live.begin(), live.end(), [&](const model::Clip& c) {
            return k.ids.contains(c.id) || k.added.contains(c.id);
        });
        const auto m = static_cast<std::size_t>(rest - live.begin());
        live.erase(rest, live.end());
        live.resize(m + k.clips.size());
        std::size_t w = live.size(), i = m, j = k.clips.size();
        // Filling from the back never overwrites an unread clip, because w stays at least as large
        // as i. Once the kept clips are used up, w equals i and the remaining clips already stand
        // in their places.
        while (j > 0) {
            if (i > 0 && k.clips[j - 1].timeline.start < live[i - 1].timeline.start) {
                live[--w] = std::move(live[--i]);
            } else {
                live[--w] = std::move(k.clips[--j]);
            }
        }
        return std::move(live);
    }

    model::Track* track_of(Project& p, const TrackId& id) {
        auto place = p.find_track(id);
        return place ? &p.sequences[place->sequence].tracks[place->track] : nullptr;
    }
    void keep_list(Project& p, const TrackId& id) {
        auto* t = track_of(p, id);
        if (!t) return;
        auto& k = kept_[id];
        if (k.list) return;
        // With nothing recorded yet, the live list still is the old one and is copied as it
        // stands. Otherwise the old list is rebuilt on a copy, because the live list must stay as
        // the batch left it while the batch goes on.
        if (k.clips.empty() && k.added.empty()) {
            k.list = t->clips;
        } else {
            auto live = t->clips;
            k.list = original(k, live);
        }
        k.clips.clear();
        k.ids.clear();
        k.starts.clear();
        k.added.clear();
    }
    void keep_added(Project& p, const TrackId& track, const ClipId& id) {
        auto* t = track_of(p, track);
        if (!t) return;
        auto& k = kept_[track];
        // An id in ids was on this track before the batch, so if it comes back it is not new:
        // original already drops the live clip and merges the kept one in.
        if (k.list || k.ids.contains(id)) return;
        // original removes clips by id. If two clips on the track share one, it would drop both,
        // so the list is taken whole.
        if (!t->clip_ids_unique()) return keep_list(p, track);
        k.added.insert(id);
    }
    void keep_clip(Project& p, const ClipId& id) {
        auto place = p.find_clip(id);
        if (!place) return;
        auto& t = p.sequences[place->sequence].tracks[place->track];
        auto& k = kept_[t.id];
        // The first copy is the one from before the batch; a later one would record the batch's
        // own edits. A clip the batch brought in has no earlier state on this track and is not
        // copied either.
        if (k.list || k.ids.contains(id) || k.added.contains(id)) return;
        const auto i = place->clip;
        const auto& start = t.clips[i].timeline.start;
        // Comparing with the two neighbours suffices in a list sorted by start. Starts of clips
        // already kept are checked separately, since those may have left the live list.
        const bool shared = (i > 0 && !(t.clips[i - 1].timeline.start < start)) ||
                            (i + 1 < t.clips.size() && !(start < t.clips[i + 1].timeline.start)) ||
                            k.starts.contains(start);
        if (shared || !t.clip_ids_unique()) return keep_list(p, t.id);
        k.ids.insert(id);
        k.starts.insert(start);
        k.clips.push_back(t.clips[i]);
    }
    void keep_owner(Project& p, const EffectOwner& owner) {
        // Effects owned by a track need nothing here: a track's stack is part of the skeleton,
        // which leaves out clip lists alone.
        if (const auto* c = std::get_if<ClipId>(&owner)) keep_clip(p, *c);
    }
    void keep_effect_owner(Project& p, const EffectId& id) {
        if (auto owner = owner_of_effect(p, id)) keep_owner(p, *owner);
    }
    void keep_param_owner(Project& p, const ParamOwner& owner) {
        // A parameter of an effect is stored with the effect, so the clip holding that effect is
        // kept. A JoinOwner names its clip directly.
        if (const auto* e = std::get_if<EffectId>(&owner)) keep_effect_owner(p, *e);
        if (const auto* j = std::get_if<JoinOwner>(&owner)) keep_clip(p, j->clip);
    }
    void keep_all(Project& p) {
        std::vector<TrackId> ids;
        for (const auto& s : p.sequences) {
            for (const auto& t : s.tracks) ids.push_back(t.id);
        }
        for (const auto& id : ids) keep_list(p, id);
    }

    Project skeleton_;
    std::optional<Project> whole_;
    std::map<TrackId, Kept> kept_;
};

}  // namespace

struct Snapshot::State {
    Before before;
};

// Must be built before the first command of the batch runs. From then on keep has to be called
// ahead of each command, while the project still holds the state to record.
Snapshot::Snapshot(Project& project) : state_(std::make_unique<State>(State{Before(project)})) {}
// Defaulted here and not where the class is declared, because destroying or moving the owning
// pointer's target needs State to be a complete type.
Snapshot::~Snapshot() = default;
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
void Snapshot::keep(const Command& command, Project& project) { state_->before.keep(command, project); }
void Snapshot::restore(Project& project) { state_->before.restore(project); }

Result apply_one(const Command& command, Project& project, Revision revision, Mode mode) {
    return std::visit(
        [&](const auto& c) {
            // Picks the overload with a mode where one exists: InsertClip, MoveClip, SetClipRanges
            // and SetClipTimeMap behave differently when restoring. The other arms do the same in
            // both modes and do not take it.
            if constexpr (requires { arm(c, project, revision, mode); }) {
                return arm(c, project, revision, mode);
            } else {
                return arm(c, project, revision);
            }
        },
        command.value);
}

// Runs a single command through apply_one, or a batch as a unit: its commands run in order at one
// shared revision, the first error undoes the batch, and success yields one merged invalidation
// and one inverse. Inner batches come back through this function.
Result apply_at(const Command& command, Project& project, Revision revision, Mode mode) {
    const auto* b = command.get<Batch>();
    if (!b) return apply_one(command, project, revision, mode);
    if (b->commands.empty()) {
        Invalidation inv;
        inv.revision = revision;
        return Applied{std::move(inv), Batch{}};
    }
    // A refused batch puts back what it kept rather than applying the inverses collected so far: those
    // would leave records of their own (a workspace change logs every application). A single command has
    // nothing to take back.
    std::optional<Snapshot> before;
    if (b->commands.size() > 1) before.emplace(project);
    std::vector<Command> inverses;
    inverses.reserve(b->commands.size());
    Invalidation inv;
    inv.revision = revision;
    for (const auto& inner : b->commands) {
        // Has to come before the command runs, since it copies the state that the command is about
        // to change.
        if (before) before->keep(inner, project);
        auto r = apply_at(inner, project, revision, mode);
        if (!r) {
            // If the first command fails there is nothing to put back. This relies on a rule for
            // the arms: one that returns an error must have left the project unchanged. The same
            // rule is why a batch of one command takes no snapshot.
            if (before && !inverses.empty()) before->restore(project);
            return std::unexpected(std::move(r.error()));
        }
        inverses.push_back(std::move(r->inverse));
        auto& ri = r->invalidation;
        // Compute spans are appended in command order and not merged, so overlapping ones stay
        // separate.
        inv.compute.insert(inv.compute.end(), ri.compute.begin(), ri.compute.end());
        inv.view.touched.insert(inv.view.touched.end(), ri.view.touched.begin(), ri.view.touched.end());
        inv.view.gone.insert(inv.view.gone.end(), ri.view.gone.begin(), ri.view.gone.end());
    }
    auto& t = inv.view.touched;
    // Brings entries for the same object together, so that unique leaves one per object. They
    // share one revision within a batch, so it makes no difference which is kept.
    std::stable_sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end(), [](const Touched& a, const Touched& c) { return a.first == c.first; }),
            t.end());
    auto& g = inv.view.gone;
    std::sort(g.begin(), g.end());
    g.erase(std::unique(g.begin(), g.end()), g.end());
    // Undo must run backwards, as a later command can depend on an earlier one. For a batch that
    // adds a track and then inserts a clip into it, the inverse removes the clip first and the
    // track second.
    std::reverse(inverses.begin(), inverses.end());
    return Applied{std::move(inv), Batch{std::move(inverses)}};
}

}  // namespace te_timeline::command
