// Helpers shared by the command arms.
#include <algorithm>
#include <limits>

#include "fail.hpp"
#include "te_timeline/command.hpp"
#include "te_timeline/messages.hpp"
#include "te_timeline/retime.hpp"

namespace te_timeline::command {

using detail::ref;

namespace {

// Pairs each ref with the one revision, keeping order and duplicates, so everything a command
// touched carries the same stamp.
std::vector<Touched> stamp_all(const std::vector<ObjectRef>& refs, Revision revision) {
    std::vector<Touched> out;
    out.reserve(refs.size());
    for (const auto& r : refs) out.emplace_back(r, revision);
    return out;
}

// Negation of a time's ticks at its own rate, refusing the one value that cannot be negated.
std::expected<RationalTime, TimelineError> negated(const RationalTime& t) {
    // A 64-bit signed integer reaches one further down than up: -9223372036854775808 has no
    // positive twin, and negating it would be signed overflow, which is undefined. The test must
    // therefore come before the minus sign below.
    if (t.ticks == std::numeric_limits<std::int64_t>::min()) {
        return std::unexpected(detail::from_time(te_time::time::TimeError::Overflow));
    }
    if (t.rate.num() <= 0) return std::unexpected(detail::from_time(te_time::time::TimeError::NonPositiveRate));
    return RationalTime{-t.ticks, t.rate};
}

}  // namespace

// Builds an invalidation that names sequences without a track or a range. An empty sequence list
// gives no compute spans at all, yet the view part still reports the touched and gone objects.
// Touched refs are stamped with the revision; gone refs are passed on bare.
Invalidation whole(Revision revision, const std::vector<SequenceId>& sequences, const std::vector<ObjectRef>& touched,
                   const std::vector<ObjectRef>& gone) {
    Invalidation inv;
    inv.revision = revision;
    for (const auto& s : sequences) inv.compute.push_back(ComputeSpan{std::nullopt, s, std::nullopt});
    inv.view.touched = stamp_all(touched, revision);
    inv.view.gone = gone;
    return inv;
}

// The narrow counterpart of whole: one track, one range, and nothing reported as gone.
Invalidation one_span(Revision revision, const SequenceId& sequence, const TrackId& track, const TimeRange& range,
                      const std::vector<ObjectRef>& touched) {
    Invalidation inv;
    inv.revision = revision;
    inv.compute.push_back(ComputeSpan{track, sequence, range});
    inv.view.touched = stamp_all(touched, revision);
    return inv;
}

Invalidation all_sequences(const std::vector<model::Sequence>& sequences, Revision revision,
                           const std::vector<ObjectRef>& touched) {
    std::vector<SequenceId> ids;
    ids.reserve(sequences.size());
    for (const auto& s : sequences) ids.push_back(s.id);
    return whole(revision, ids, touched, {});
}

namespace {

// Id selects which alternative of a clip's source is compared, so one body serves sources and
// generators. Only direct use counts: a clip that plays another sequence is not followed into it.
// Results keep the order of the sequences.
template <class Id>
std::vector<SequenceId> sequences_with_media(const std::vector<model::Sequence>& sequences, const Id& id) {
    std::vector<SequenceId> out;
    for (const auto& s : sequences) {
        bool found = false;
        for (const auto& t : s.tracks) {
            for (const auto& c : t.clips) {
                if (const auto* m = std::get_if<Id>(&c.source); m && *m == id) {
                    found = true;
                    // This leaves the clip loop only; the found flag then ends the track loop, so
                    // a sequence using the media many times is listed once.
                    break;
                }
            }
            if (found) break;
        }
        if (found) out.push_back(s.id);
    }
    return out;
}

}  // namespace

std::vector<SequenceId> sequences_using(const std::vector<model::Sequence>& sequences, const SourceId& source) {
    return sequences_with_media(sequences, source);
}

std::vector<SequenceId> sequences_playing(const std::vector<model::Sequence>& sequences, const GeneratorId& generator) {
    return sequences_with_media(sequences, generator);
}

// Stamps the first track or clip that matches the owner and stops there. A track owner does not
// stamp the clips on it, and an owner that is not found changes nothing and is not reported, so
// existence has to be established elsewhere.
void touch_owner(std::vector<model::Sequence>& sequences, const EffectOwner& owner, Revision revision) {
    for (auto& s : sequences) {
        for (auto& t : s.tracks) {
            if (const auto* tid = std::get_if<TrackId>(&owner)) {
                if (t.id == *tid) {
                    t.version = revision;
                    return;
                }
            } else if (auto* c = t.clip_mut(std::get<ClipId>(owner))) {
                c->version = revision;
                return;
            }
        }
    }
}

// Only media held as a SourceId is measured against the track's kind; for other media the existing
// track is enough. For example, a source whose summary has no video is refused on a video track
// but may go on an audio track if it has audio.
std::expected<void, TimelineError> check_kind(const Project& project, const TrackId& track_id,
                                              const model::MediaRef& media) {
    auto place = project.find_track(track_id);
    if (!place) return std::unexpected(detail::no_such(ref(track_id)));
    const auto& track = project.sequences[place->sequence].tracks[place->track];
    if (const auto* sid = std::get_if<SourceId>(&media)) {
        const auto* src = project.media_pool.get(*sid);
        if (!src) return std::unexpected(detail::no_such(ref(*sid)));
        if (track.kind == model::TrackKind::Video && !src->summary.video) {
            return std::unexpected(detail::wrong_track_kind(messages::kind_video_track, messages::kind_no_video));
        }
        if (track.kind == model::TrackKind::Audio && !src->summary.audio) {
            return std::unexpected(detail::wrong_track_kind(messages::kind_audio_track, messages::kind_no_audio));
        }
    }
    return {};
}

// Tests the kind first and then the free space, so a clip failing both reports the kind. Nothing
// is inserted here.
std::expected<void, TimelineError> check_clip_fits(const Project& project, const TrackId& track_id,
                                                   const model::Clip& clip) {
    auto kind = check_kind(project, track_id, clip.source);
    if (!kind) return kind;
    // Dereferenced below without a test because check_kind has already failed if the track does
    // not exist.
    auto place = project.find_track(track_id);
    const auto& track = project.sequences[place->sequence].tracks[place->track];
    auto hit = model::first_intersecting(track.clips, clip.timeline);
    if (!hit) return std::unexpected(hit.error());
    // The outer layer of hit is a failed time computation, the inner one the index of the clip in
    // the way; an empty inner layer means the place is free.
    if (*hit) return std::unexpected(detail::overlap(ref(track.clips[**hit].id), ref(clip.id)));
    return {};
}

// Cuts the timeline range at the given time and shares out the source range by speed. At speed 2,
// timeline 10 to 20 with source start 100 and length 20, a cut at 14 consumes 4 x 2 = 8 ticks:
// left source is 100 with length 8, right source is 108 with length 12.
std::expected<SplitRanges, TimelineError> split_ranges(const model::Clip& clip, const RationalTime& at) {
    const auto& S = clip.timeline.start;
    auto E = clip.timeline.end_exclusive();
    if (!E) return std::unexpected(detail::from_time(E.error()));
    // Both comparisons are strict, since a cut on either edge would leave one piece with no
    // length.
    if (!(S < at && at < *E)) {
        return std::unexpected(detail::from_range(te_time::range::RangeError::negative_duration()));
    }
    // Zero stands for a map that is neither constant nor a ramp, such as a freeze: no material is
    // consumed, so both pieces start at the same source point.
    te_time::rational::Rational speed = te_time::rational::Rational::constant(0, 1);
    if (const auto* c = std::get_if<model::time_map::Constant>(&clip.time_map)) speed = c->speed;
    else if (std::holds_alternative<model::time_map::Ramp>(clip.time_map)) {
        // A ramp has no single speed by which the left duration could be scaled.
        return std::unexpected(detail::unsupported(messages::split_ramp));
    }
    auto lt = TimeRange::from_bounds(S, at);
    if (!lt) return std::unexpected(detail::from_range(lt.error()));
    auto rt = TimeRange::from_bounds(at, *E);
    if (!rt) return std::unexpected(detail::from_range(rt.error()));
    auto consumed = lt->duration.scaled_by(speed);
    if (!consumed) return std::unexpected(detail::from_time(consumed.error()));
    const auto& SS = clip.source_range.start;
    const auto& SD = clip.source_range.duration;
    // Uses consumed with its sign, so at speed -1 a left piece of 4 ticks starting at source 100
    // makes the right piece start at 96.
    auto right_start = SS.checked_add(*consumed);
    if (!right_start) return std::unexpected(detail::from_time(right_start.error()));
    RationalTime left_dur = *consumed;
    // Source durations are kept positive even when the clip runs backwards; only the start moves
    // down. The sign is therefore dropped after right_start has been computed.
    if (consumed->ticks < 0) {
        auto n = negated(*consumed);
        if (!n) return std::unexpected(n.error());
        left_dur = *n;
    }
    // The right piece plays what the left one did not, whichever way the clip runs through its material.
    auto right_dur = SD.checked_sub(left_dur);
    if (!right_dur) return std::unexpected(detail::from_time(right_dur.error()));
    // Reached when the left piece would consume more than the clip's source range holds, for
    // example 12 ticks out of 10.
    if (right_dur->ticks < 0) return std::unexpected(detail::from_range(te_time::range::RangeError::negative_duration()));
    return SplitRanges{*lt, TimeRange{SS, left_dur}, *rt, TimeRange{*right_start, *right_dur}};
}

// Gives the shift that re-bases times measured from the clip's start to times measured from the
// cut. With a start of 10 and a cut at 14 the result is -4, the same shift check_mergeable derives
// from the left piece's duration.
std::expected<RationalTime, TimelineError> onto_the_tail(const model::Clip& clip, const RationalTime& at) {
    auto d = at.checked_sub(clip.timeline.start);
    if (!d) return std::unexpected(detail::from_time(d.error()));
    return negated(*d);
}

namespace {

bool same_time_map(const model::TimeMap& a, const model::TimeMap& b) {
    // Equal indexes guarantee that each std::get on b below finds the alternative just seen in a;
    // without this test it could throw.
    if (a.index() != b.index()) return false;
    if (const auto* c = std::get_if<model::time_map::Constant>(&a)) {
        const auto& d = std::get<model::time_map::Constant>(b);
        return c->speed.num() == d.speed.num() && c->speed.den() == d.speed.den();
    }
    if (const auto* f = std::get_if<model::time_map::Freeze>(&a)) return f->at == std::get<model::time_map::Freeze>(b).at;
    return std::get<model::time_map::Ramp>(a).curve == std::get<model::time_map::Ramp>(b).curve;
}

// Only a constant speed can count as backwards; freezes and ramps are treated as forward by the
// continuity test.
bool backwards(const model::TimeMap& m) {
    const auto* c = std::get_if<model::time_map::Constant>(&m);
    return c && c->speed.num() < 0;
}

bool has_way(const std::optional<model::Transition>& t, model::JoinWay way) { return t && t->way == way; }

}  // namespace

// Accepts two clips only if they read as two halves of one: same source and time map, touching on
// the timeline, continuous in the material, with no transition at the seam and with matching
// label, opacity, gain and effects. The first mismatch decides which error is returned.
std::expected<void, TimelineError> check_mergeable(const model::Clip& left, const model::Clip& right) {
    if (left.source != right.source) return std::unexpected(detail::no_such(ref(right.id)));
    if (!same_time_map(left.time_map, right.time_map)) return std::unexpected(detail::unsupported(messages::merge_time_map));
    auto lend = left.timeline.end_exclusive();
    if (!lend) return std::unexpected(detail::from_time(lend.error()));
    if (!(*lend == right.timeline.start)) return std::unexpected(detail::unsupported(messages::merge_not_adjacent));
    if (backwards(left.time_map)) {
        // Backwards, the source start is where playback begins and the material runs down from it.
        // A left clip at 100 with length 4 ends at 96, so the right one must start there.
        auto s = left.source_range.start.checked_sub(left.source_range.duration);
        if (!s) return std::unexpected(detail::from_time(s.error()));
        if (!(*s == right.source_range.start)) return std::unexpected(detail::unsupported(messages::merge_not_continuous));
    } else {
        // A freeze cut by split_ranges passes as well: its left piece has a source length of 0 and
        // so ends at its own start, where the right piece also starts.
        auto e = left.source_range.end_exclusive();
        if (!e) return std::unexpected(detail::from_time(e.error()));
        if (!(*e == right.source_range.start)) return std::unexpected(detail::unsupported(messages::merge_not_continuous));
    }
    // Only transitions at the seam are refused, because that edge disappears in the merge. One
    // leading into the left clip or out of the right clip sits on an outer edge and does no harm.
    if (has_way(right.transition, model::JoinWay::In) || has_way(left.transition, model::JoinWay::Out)) {
        return std::unexpected(detail::unsupported(messages::merge_transition));
    }
    if (!(left.label == right.label)) return std::unexpected(detail::unsupported(messages::merge_labels));
    // Animated values are compared relative to each clip's own start, so the left clip's are first
    // moved back by its duration. If left lasts 4 ticks, the shift is -4.
    auto shift = negated(left.timeline.duration);
    if (!shift) return std::unexpected(shift.error());
    auto op = param::shifted(left.opacity, *shift);
    if (!op) return std::unexpected(op.error());
    if (!(*op == right.opacity)) return std::unexpected(detail::unsupported(messages::merge_opacity));
    auto g = param::shifted(left.gain, *shift);
    if (!g) return std::unexpected(g.error());
    if (!(*g == right.gain)) return std::unexpected(detail::unsupported(messages::merge_gain));
    auto same = left.effects.describes_the_same(right.effects, *shift);
    // An error means the shifted comparison could not be carried out; a plain false below means it
    // was, and the effects differ.
    if (!same) return std::unexpected(same.error());
    if (!*same) return std::unexpected(detail::unsupported(messages::merge_effects));
    return {};
}

// Returns ids rather than indexes or pointers, so the result stays meaningful after the vectors
// are edited.
std::expected<std::pair<SequenceId, TrackId>, TimelineError> clip_home(const std::vector<model::Sequence>& sequences,
                                                                       const ClipId& clip) {
    for (const auto& s : sequences) {
        for (const auto& t : s.tracks) {
            if (t.clip(clip)) return std::pair{s.id, t.id};
        }
    }
    return std::unexpected(detail::no_such(ref(clip)));
}

// Checks that both ends of a stretch of source time lie within the material. Where no length is
// known, as with a generator or a source absent from the pool, there is no limit and the check
// passes.
std::expected<void, TimelineError> check_material(const Project& project, const model::Clip& clip,
                                                  const RationalTime& from, const RationalTime& to) {
    std::optional<RationalTime> material;
    if (const auto* sid = std::get_if<SourceId>(&clip.source)) {
        if (const auto* src = project.media_pool.get(*sid)) {
            // A single picture holds for as long as its clip lasts.
            if (src->summary.video && src->summary.duration.ticks <= 1) return {};
            material = src->summary.duration;
        }
    } else if (const auto* qid = std::get_if<SequenceId>(&clip.source)) {
        if (const auto* seq = project.sequence(*qid)) material = seq->duration(from.rate);
    }
    if (!material) return {};
    // Rounds down so that a partly covered tick is not offered as material: 10 ticks at rate 24
    // are 10.4 at rate 25, which counts as 10.
    auto available = material->rescaled_to_rounded(from.rate, te_time::time::Rounding::Floor);
    if (!available) return std::unexpected(detail::from_time(available.error()));
    // A value equal to the available length passes, for either end. A forward clip needs this for
    // its exclusive end, a backward one for its starting point.
    if (from.ticks < 0 || from > *available) return std::unexpected(detail::no_material(ref(clip.id), from, *available));
    if (to.ticks < 0 || to > *available) return std::unexpected(detail::no_material(ref(clip.id), to, *available));
    return {};
}

// Keeps the source start and the timeline range and works out the source length the new map needs.
// With source start 100 and timeline 10 to 20, speed 2 ends at 120 and gives length 20; speed -1
// ends at 90 and gives length 10.
std::expected<TimeRange, TimelineError> retimed_source_range(const Project& project, const model::Clip& clip,
                                                             const model::TimeMap& map) {
    const RationalTime& M = clip.source_range.start;
    auto r = retime::Retime::make(map, clip.timeline.start, M, M.rate);
    if (const auto* f = std::get_if<model::time_map::Freeze>(&map)) {
        if (M.rate.num() <= 0) return std::unexpected(detail::from_time(te_time::time::TimeError::NonPositiveRate));
        // A freeze needs a single tick at its held point, however long the clip lasts, and returns
        // before the material check.
        return TimeRange{f->at, RationalTime{1, M.rate}};
    }
    auto E = clip.timeline.end_exclusive();
    if (!E) return std::unexpected(detail::from_time(E.error()));
    auto Mp = r.source_at(*E);
    if (!Mp) return std::unexpected(Mp.error());
    auto length = Mp->checked_sub(M);
    if (!length) return std::unexpected(detail::from_time(length.error()));
    // Both ends are passed because either may be the lower one; a backward map runs down to Mp,
    // which may fall below zero.
    auto enough = check_material(project, clip, M, *Mp);
    if (!enough) return std::unexpected(std::move(enough.error()));
    RationalTime len = *length;
    if (len.ticks < 0) {
        auto n = negated(len);
        if (!n) return std::unexpected(n.error());
        len = *n;
    }
    return TimeRange{M, len};
}

// Finds where an effect change is felt: the clip's own timeline range, or for a track the range
// spanning its clips. set_param hands this on so that param_invalidation can limit recomputation
// to it.
std::expected<EffectHome, TimelineError> effect_home(const Project& project, const EffectOwner& owner) {
    if (const auto* cid = std::get_if<ClipId>(&owner)) {
        auto place = project.find_clip(*cid);
        if (!place) return std::unexpected(detail::no_such(ref(*cid)));
        const auto& s = project.sequences[place->sequence];
        const auto& t = s.tracks[place->track];
        return EffectHome{s.id, t.id, t.clips[place->clip].timeline};
    }
    const auto& tid = std::get<TrackId>(owner);
    auto place = project.find_track(tid);
    if (!place) return std::unexpected(detail::no_such(ref(tid)));
    const auto& s = project.sequences[place->sequence];
    const auto& t = s.tracks[place->track];
    if (t.clips.empty()) {
        // With no clip to take a rate from, the project's frame rate supplies one for an empty
        // range at zero.
        auto rate = project.profile.frame_rate;
        if (rate.num() <= 0) return std::unexpected(detail::from_time(te_time::time::TimeError::NonPositiveRate));
        return EffectHome{s.id, t.id, TimeRange::empty_at(RationalTime{0, rate})};
    }
    // The result is one range with the gaps included: clips at 0 to 10 and 30 to 40 give 0 to 40.
    TimeRange span = t.clips.front().timeline;
    for (std::size_t i = 1; i < t.clips.size(); ++i) {
        auto e = span.extended_by(t.clips[i].timeline);
        if (!e) return std::unexpected(detail::from_range(e.error()));
        span = *e;
    }
    return EffectHome{s.id, t.id, span};
}

// The returned pointer reaches into the given sequences and is valid only until their sequence,
// track or clip storage is moved, so use it before adding or removing any of these.
std::expected<effect::EffectStack*, TimelineError> stack_mut(std::vector<model::Sequence>& sequences,
                                                             const EffectOwner& owner) {
    for (auto& s : sequences) {
        for (auto& t : s.tracks) {
            if (const auto* tid = std::get_if<TrackId>(&owner)) {
                if (t.id == *tid) return &t.effects;
            } else if (auto* c = t.clip_mut(std::get<ClipId>(owner))) {
                return &c->effects;
            }
        }
    }
    return std::unexpected(detail::no_such(owner_ref(owner)));
}

namespace {

// An effect id does not say who holds it, so this searches each track's own stack and then the
// clips on it.
std::optional<EffectOwner> find_effect_owner(const Project& p, const EffectId& id) {
    for (const auto& s : p.sequences) {
        for (const auto& t : s.tracks) {
            if (t.effects.find(id)) return EffectOwner(t.id);
            for (const auto& c : t.clips) {
                if (c.effects.find(id)) return EffectOwner(c.id);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// Sets the parameter when a value is given and clears it otherwise, for an effect, a clip's
// transition or a generator. The result carries the previous value and the affected place; a clear
// also reports the index the parameter had, which at_index can take to put it back in position. A
// clear that found nothing returns no previous value and is not an error here.
std::expected<ParamChange, TimelineError> set_param(Project& project, const ParamOwner& owner,
                                                    const param::ParamId& param,
                                                    std::optional<param::AnimatedValue> value, Revision revision,
                                                    std::optional<std::uint64_t> at_index) {
    std::optional<std::size_t> at;
    // Clamps before narrowing, since where size_t has 32 bits a larger index would wrap round to a
    // small one.
    if (at_index) at = static_cast<std::size_t>(std::min<std::uint64_t>(*at_index, SIZE_MAX));
    if (const auto* eid = std::get_if<EffectId>(&owner)) {
        auto eo = find_effect_owner(project, *eid);
        if (!eo) return std::unexpected(detail::no_such(ref(*eid)));
        // Looked up before the change, so a failure here leaves the effect untouched.
        auto home = effect_home(project, *eo);
        if (!home) return std::unexpected(home.error());
        auto stack = stack_mut(project.sequences, *eo);
        if (!stack) return std::unexpected(stack.error());
        auto* inst = (*stack)->find_mut(*eid);
        if (!inst) return std::unexpected(detail::no_such(ref(*eid)));
        if (value) {
            auto prev = inst->set_param(param, std::move(*value), revision, at);
            if (!prev) return std::unexpected(prev.error());
            return ParamChange{std::move(*prev), *home};
        }
        // The index has to be read before the clear, which removes the entry. The fallback 0 has
        // no meaning by itself: in that case prev is empty too.
        auto index = inst->params.index_of(param).value_or(0);
        auto prev = inst->params.clear(param);
        if (prev) inst->version = revision;
        return ParamChange{std::move(prev), *home, index};
    }
    if (const auto* j = std::get_if<JoinOwner>(&owner)) {
        auto place = project.find_clip(j->clip);
        if (!place) return std::unexpected(detail::no_such(ref(j->clip)));
        auto& s = project.sequences[place->sequence];
        auto& t = s.tracks[place->track];
        auto& c = t.clips[place->clip];
        if (!c.transition) return std::unexpected(detail::no_transition(ref(c.id)));
        // Edits a copy, so a refused set leaves the transition as it was; the copy replaces the
        // original only once the change has succeeded.
        param::ParamMap params = c.transition->params;
        std::optional<param::AnimatedValue> prev;
        std::size_t index = params.index_of(param).value_or(0);
        if (value) {
            auto r = params.set(param, std::move(*value), at);
            if (!r) return std::unexpected(r.error());
            prev = std::move(*r);
        } else {
            prev = params.clear(param);
            // Nothing was removed, so this returns before the write-back and the version stamp.
            if (!prev) return ParamChange{std::nullopt, EffectHome{s.id, t.id, c.timeline}};
        }
        c.transition->params = std::move(params);
        // The transition is stored in the clip, so the clip carries the new version.
        c.version = revision;
        return ParamChange{std::move(prev), EffectHome{s.id, t.id, c.timeline}, index};
    }
    const auto& gid = std::get<GeneratorId>(owner);
    auto* g = project.media_pool.generator_mut(gid);
    if (!g) return std::unexpected(detail::no_such(ref(gid)));
    if (value) {
        auto r = g->params.set(param, std::move(*value), at);
        if (!r) return std::unexpected(r.error());
        g->version = revision;
        // A generator may play in several sequences, so no single place is given;
        // param_invalidation then looks up the sequences playing it.
        return ParamChange{std::move(*r), std::nullopt};
    }
    auto index = g->params.index_of(param).value_or(0);
    auto prev = g->params.clear(param);
    // A clear that removed nothing is refused by the caller and must leave no stamp.
    if (prev) g->version = revision;
    return ParamChange{std::move(prev), std::nullopt, index};
}

// Chooses the smallest invalidation the owner allows: one span when the place is known, otherwise
// the sequences that directly play the generator.
Invalidation param_invalidation(const std::vector<model::Sequence>& sequences, const ParamOwner& owner,
                                const std::optional<EffectHome>& affected, Revision revision) {
    if (affected) return one_span(revision, affected->sequence, affected->track, affected->span, {owner_ref(owner)});
    if (const auto* g = std::get_if<GeneratorId>(&owner)) {
        return whole(revision, sequences_playing(sequences, *g), {owner_ref(owner)}, {});
    }
    // Without a place or a generator, the owner is reported as touched and no recomputation is
    // requested.
    return whole(revision, {}, {owner_ref(owner)}, {});
}

}  // namespace te_timeline::command
