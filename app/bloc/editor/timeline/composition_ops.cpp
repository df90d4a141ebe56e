// Compositions over clip joins, transition families, mixes of touching clips, audio crossfades and
// the razor.
#include "bloc/editor/timeline/composition_ops.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "bloc/editor/fade_presets.hpp"
#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/command_translation.hpp"
#include "bloc/editor/timeline/join_index.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

namespace {

// The window over the clip below, found at a time by `below`.
template <class Below>
std::optional<CompositionWindow> windowOver(const TimelineClip& clip, Below&& below) {
    // The start side is tried first and returns at once, so a clip that overlaps at both ends gets
    // its start window. The probe lies 1e-4 s inside the clip, which keeps a clip below that
    // merely ends where this one starts from counting.
    if (auto under = below(clip.start + kProbe)) {
        // The window closes at whichever end comes first. A clip at 4-10 s over one at 0-5 s gives
        // 4-5 s. Over one that ends at 4.05 s only 0.05 s is left, too short, so the end side gets
        // its turn.
        const double end = std::min(clip.end(), under->end());
        if (end - clip.start >= kShortestComposition) return CompositionWindow{clip.start, end, false};
    }
    // Mirror case: a clip at 4-10 s over one at 8-12 s gives 8-10 s with `atEnd` set, which later
    // makes the composition keep its end fixed and not its start.
    if (auto under = below(clip.end() - kProbe)) {
        const double start = std::max(clip.start, under->start);
        if (clip.end() - start >= kShortestComposition) return CompositionWindow{start, clip.end(), true};
    }
    return std::nullopt;
}

}  // namespace

std::optional<CompositionWindow> compositionWindowOf(const TimelineClip& clip, const Clips& clips, const Tracks& tracks) {
    // Both overloads run the same windowOver and differ only in how the clip below is found, so a
    // rule about windows belongs there and not here.
    return windowOver(clip, [&](double t) { return TimelineCubit::clipBelowAt(clip, clips, tracks, t); });
}

std::optional<CompositionWindow> compositionWindowOf(const TimelineClip& clip, const JoinIndex& index, const Tracks& tracks) {
    // Both probes look at the same track, so it is resolved once. On the lowest picture track
    // there is nothing to compose over.
    const auto belowTrack = TimelineCubit::pictureTrackIdBelow(clip.trackId, tracks);
    if (!belowTrack) return std::nullopt;
    return windowOver(clip, [&](double t) { return index.holding(*belowTrack, t); });
}

// Room 2 s on a carrier of 1.5 s gives 1.5; room 0.05 s on a carrier of 3 s gives 3. The last max
// covers a carrier shorter than 0.1 s: stretchComposition clamps between 0.1 and this value, and
// std::clamp needs a lower bound that is not above the upper one.
double joinCeiling(const TimelineClip& carrier, bool atEnd, const Clips& clips, const Tracks& tracks) {
    const double room = TimelineCubit::roomForJoin(carrier, clips, atEnd, tracks);
    const double ceiling = room >= kShortestComposition ? std::min(room, carrier.duration) : carrier.duration;
    return std::max(ceiling, kShortestComposition);
}

bool hasCompositionOn(const Compositions& compositions, std::string_view trackId, double start, double end) {
    return std::any_of(compositions.begin(), compositions.end(), [&](const auto& c) {
        // Neighbours that only meet don't count: against a composition at 1-2 s, the range 2-3 s
        // is free because 2 is not greater than 2.0001.
        return c->trackId == trackId && c->start < end - kProbe && c->end() > start + kProbe;
    });
}

std::optional<CrossfadeWindow> crossfadeWindowOf(const TimelineClip& clip, const Clips& clips) {
    if (clip.title) return std::nullopt;
    std::optional<CrossfadeWindow> best;
    double bestLength = 0;
    for (const auto& o : clips) {
        if (o->title || o->trackId == clip.trackId || o->id == clip.id) continue;
        const double start = std::max(clip.start, o->start), end = std::min(clip.end(), o->end());
        const double length = end - start;
        // Clips that don't overlap have a negative length and drop out here too. The `<=` keeps
        // the earlier of two equally long overlaps.
        if (length < kProbe || length <= bestLength) continue;
        // The clip that ends first fades out and the one that starts last fades in: 0-5 s and 3-8
        // s give the window 3-5 s. If one clip lies inside the other, such as 3-7 s in 0-10 s,
        // both choices fall on the inner clip and the pair is skipped.
        const TimelineClip& out = o->end() < clip.end() ? *o : clip;
        const TimelineClip& in = o->start > clip.start ? *o : clip;
        if (&out == &in) continue;
        // The strict comparisons above let through pairs that share a start or an end. Those have
        // no clear order for a cross-fade, so both edges must differ by more than 1e-4 s.
        if (!(out.start < in.start - kProbe && out.end() < in.end() - kProbe)) continue;
        best = CrossfadeWindow{start, end, out.id, in.id};
        bestLength = length;
    }
    return best;
}

Points equalPowerFade(std::int64_t clipFrames, std::int64_t fadeFrames, bool fadeIn) {
    // Only the length of the wanted side is passed; the other is 0, so the envelope has a single
    // fade. Callers treat an empty result as a refusal.
    const auto env = fadeIn ? buildFadeEnvelope(clipFrames, FadeCurve::equalPower, FadeKind::fadeIn, fadeFrames, 0)
                            : buildFadeEnvelope(clipFrames, FadeCurve::equalPower, FadeKind::fadeOut, 0, fadeFrames);
    return Points(env.begin(), env.end());
}

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

// Two clips touch when their edges lie within this many seconds of each other, which absorbs
// rounding in the stored times.
constexpr double kTouch = 1e-4;
// Length changes smaller than this count as none, so they cause neither a commit nor a new state.
constexpr double kLengthEpsilon = 1e-9;

std::int64_t framesOf(double seconds, double fps) { return roundToInt(seconds * fps); }

}  // namespace

Ptr<TimelineComposition> TimelineCubit::composition(std::string_view id) const {
    for (const auto& c : *current().compositions)
        if (c->id == id) return c;
    return nullptr;
}

std::optional<CompositionWindow> TimelineCubit::compositionWindow(const std::string& clipId) {
    auto c = clip(clipId);
    if (!c) return std::nullopt;
    // Asked for every clip in view on each redraw: the clip below comes from an index of the list.
    const auto& clips = current().clips;
    // The index is tied to one instance of the clip list. Changes put a new list into the state
    // and leave the old one as it was, so comparing the instance is enough to tell when the index
    // is stale. Editing a list in place would break this.
    if (belowIndexFor_ != clips) {
        belowIndex_ = std::make_shared<JoinIndex>(*clips);
        belowIndexFor_ = clips;
    }
    // Only a JoinIndex is stored in `belowIndex_` here, which is what makes the unchecked cast
    // valid.
    return compositionWindowOf(*c, *std::static_pointer_cast<JoinIndex>(belowIndex_), *current().tracks);
}

double TimelineCubit::compositionCeiling(const std::string& compositionId) {
    auto comp = composition(compositionId);
    auto carrier = comp ? carrierIn(*comp, *current().clips) : nullptr;
    // An unknown id, or a composition without a carrier clip, gives the shortest length, so a
    // caller still gets a usable upper bound.
    if (!carrier) return kShortestComposition;
    return joinCeiling(*carrier, comp->reverse, *current().clips, *current().tracks);
}

bool TimelineCubit::hasCompositionIn(std::string_view trackId, double start, double end) const {
    return hasCompositionOn(*current().compositions, trackId, start, end);
}

bool TimelineCubit::addComposition(const std::string& clipId, ClipTransitionType type) {
    const auto& s = current();
    auto c = clip(clipId);
    if (!c || s.isLocked(c->trackId)) return false;
    auto window = compositionWindowOf(*c, *s.clips, *s.tracks);
    // One composition per join: a window already taken on the clip's own track refuses the new
    // one, and nothing is committed.
    if (!window || hasCompositionIn(c->trackId, window->start, window->end)) return false;
    // A new composition takes at most 1 s of a longer overlap, placed at the clip's edge. An
    // overlap of 4-7 s at the clip's start gives 4-5 s, at its end 6-7 s.
    const double length = std::min(window->end - window->start, kLongestNewComposition);
    TimelineComposition comp;
    comp.id = mintId("comp");
    comp.trackId = c->trackId;
    comp.start = window->atEnd ? window->end - length : window->start;
    comp.duration = length;
    comp.type = type;
    comp.softness = kNewSoftness;
    // `reverse` records which end of the carrier the composition hangs on. The resize, stretch and
    // move methods read it to know which edge stays put.
    comp.reverse = window->atEnd;
    std::vector<Ptr<TimelineComposition>> comps = *s.compositions;
    comps.push_back(share(std::move(comp)));
    commit(s.clips, {.compositions = makeList(std::move(comps))});
    return true;
}

void TimelineCubit::removeComposition(const std::string& compositionId) {
    auto comp = composition(compositionId);
    if (!comp) return;
    const auto& s = current();
    // The selected transition is stored as the id of its carrier clip and not of the composition,
    // so it has to be cleared while the composition still exists to find that carrier.
    if (s.selectedTransitionClipId) {
        auto carrier = carrierIn(*comp, *s.clips);
        if (carrier && carrier->id == *s.selectedTransitionClipId)
            emitState(current().copyWith({.clearTransitionSelection = true}));
    }
    // Reads current() again and not `s`, because the emit above may have put a new state in place.
    std::vector<Ptr<TimelineComposition>> comps;
    for (const auto& c : *current().compositions)
        if (c->id != compositionId) comps.push_back(c);
    commit(current().clips, {.compositions = makeList(std::move(comps))});
}

void TimelineCubit::selectComposition(const std::string& compositionId) {
    auto comp = composition(compositionId);
    auto carrier = comp ? carrierIn(*comp, *current().clips) : nullptr;
    if (!carrier) return;
    // Selecting a composition stores its carrier and drops the clip selection. selectedComposition
    // goes the other way, from the carrier's id through compositionForClip.
    emitState(current().copyWith({.selectedTransitionClipId = carrier->id, .clearSelection = true}));
}

Ptr<TimelineComposition> TimelineCubit::selectedComposition() {
    const auto& s = current();
    if (!s.selectedTransitionClipId || s.selectedTransitionClipId->empty()) return nullptr;
    return compositionForClip(*s.selectedTransitionClipId);
}

Ptr<TimelineComposition> TimelineCubit::compositionForClip(const std::string& clipId) {
    auto c = clip(clipId);
    if (!c) return nullptr;
    // The first composition in list order that overlaps the clip wins, so a clip with one at each
    // end yields whichever stands first in the list. Merely touching an edge doesn't count.
    for (const auto& comp : *current().compositions)
        if (comp->trackId == c->trackId && comp->start < c->end() && comp->end() > c->start) return comp;
    return nullptr;
}

namespace {

List<TimelineComposition> replacedComposition(const List<TimelineComposition>& comps, TimelineComposition comp) {
    // Copies the list of pointers only, so the other compositions stay the same instances. If no
    // id matches, the new list has the same content as the old.
    std::vector<Ptr<TimelineComposition>> out = *comps;
    auto p = share(std::move(comp));
    for (auto& c : out)
        if (c->id == p->id) c = p;
    return makeList(std::move(out));
}

}  // namespace

// Goes through commit and so makes a step that can be undone, unlike replaceLiveComposition, which
// only emits.
void TimelineCubit::commitComposition(TimelineComposition comp) {
    commit(current().clips, {.compositions = replacedComposition(current().compositions, std::move(comp))});
}

void TimelineCubit::replaceLiveComposition(TimelineComposition comp) {
    // Emits without a history step, since stretchComposition and moveComposition may call it many
    // times in one drag.
    emitState(current().copyWith({.compositions = replacedComposition(current().compositions, std::move(comp))}));
}

void TimelineCubit::setCompositionType(const std::string& compositionId, ClipTransitionType type) {
    auto comp = composition(compositionId);
    // Choosing the type it already has returns early, so no empty undo step arises.
    if (!comp || comp->type == type) return;
    commitComposition(comp->copyWith({.type = type}));
}

void TimelineCubit::setCompositionSoftness(const std::string& compositionId, double value) {
    auto comp = composition(compositionId);
    // NaN has to be refused before the clamp, because std::clamp would hand it through unchanged.
    if (!comp || !std::isfinite(value)) return;
    const double v = std::clamp(value, 0.0, 1.0);
    if (v == comp->softness) return;
    commitComposition(comp->copyWith({.softness = v}));
}

void TimelineCubit::setCompositionDuration(const std::string& compositionId, double seconds) {
    auto comp = composition(compositionId);
    if (!comp || !std::isfinite(seconds)) return;
    const double raised = std::max(seconds, kShortestComposition);
    auto carrier = carrierIn(*comp, *current().clips);
    // Without a carrier there is no join to measure, so the request itself becomes the ceiling and
    // only the lower limit of 0.1 s applies.
    const double ceiling = carrier ? joinCeiling(*carrier, comp->reverse, *current().clips, *current().tracks) : raised;
    const double length = std::clamp(raised, kShortestComposition, std::max(ceiling, kShortestComposition));
    if (std::abs(length - comp->duration) < kLengthEpsilon) return;
    // A composition at the clip's end keeps its end: shortening 6-7 s to half a second moves the
    // start to 6.5. One at the clip's start keeps its start.
    const double start = comp->reverse ? comp->start + comp->duration - length : comp->start;
    commitComposition(comp->copyWith({.start = start, .duration = length}));
}

void TimelineCubit::flipCompositionDirection(const std::string& compositionId) {
    auto comp = composition(compositionId);
    // For a type without a direction, inverting would change nothing visible yet cost an undo
    // step, so it is refused.
    if (!comp || current().isLocked(comp->trackId) || !transitionHasDirection(comp->type)) return;
    commitComposition(comp->copyWith({.inverted = !comp->inverted}));
}

bool TimelineCubit::compositionHasDirection(const std::string& compositionId) const {
    auto comp = composition(compositionId);
    return comp && transitionHasDirection(comp->type);
}

bool TimelineCubit::canSwapCompositionEnd(const std::string& compositionId) {
    auto comp = composition(compositionId);
    if (!comp || current().isLocked(comp->trackId)) return false;
    auto carrier = carrierIn(*comp, *current().clips);
    if (!carrier) return false;
    // Probes the end opposite to the present one, 1e-4 s inside the carrier. Only the presence of
    // a clip below is checked there, not how long the overlap is.
    const double probe = comp->reverse ? carrier->start + kTouch : carrier->end() - kTouch;
    return clipBelowAt(*carrier, *current().clips, *current().tracks, probe) != nullptr;
}

void TimelineCubit::stretchComposition(const std::string& compositionId, double time, double snap) {
    auto comp = composition(compositionId);
    if (!comp || current().isLocked(comp->trackId) || !allFinite({time, snap})) return;
    auto carrier = carrierIn(*comp, *current().clips);
    if (!carrier) return;
    const double ceiling = joinCeiling(*carrier, comp->reverse, *current().clips, *current().tracks);
    if (snap > 0) {
        // The point at which the dragged edge reaches the ceiling. For a carrier at 2-8 s with a
        // ceiling of 3 s and the composition at the start, it is 5; with a snap of 0.1, a drag to
        // 4.95 lands on 5.
        const double full = comp->reverse ? carrier->end() - ceiling : carrier->start + ceiling;
        if (std::abs(time - full) <= snap) time = full;
    }
    // `time` is the free edge; the other stays on the carrier's edge. A drag past the fixed edge
    // gives a negative length, which the clamp raises to 0.1 s.
    const double length =
        std::clamp(comp->reverse ? carrier->end() - time : time - carrier->start, kShortestComposition, ceiling);
    const double start = comp->reverse ? carrier->end() - length : carrier->start;
    replaceLiveComposition(comp->copyWith({.start = start, .duration = length}));
}

void TimelineCubit::moveComposition(const std::string& compositionId, double time) {
    auto comp = composition(compositionId);
    if (!comp || current().isLocked(comp->trackId) || !std::isfinite(time)) return;
    auto carrier = carrierIn(*comp, *current().clips);
    if (!carrier) return;
    const double middle = carrier->start + carrier->duration / 2;
    const bool ceilingAtEnd = time > middle;
    // A move can shorten the composition to fit the join but doesn't lengthen it.
    const double e =
        std::min(comp->duration, joinCeiling(*carrier, ceilingAtEnd, *current().clips, *current().tracks));
    // The composition's centre decides the side, with `time` as its start. On a carrier at 0-10 s,
    // a length of 1 s dragged to 4.6 has its centre at 5.1, past the middle at 5, and so goes to
    // the end.
    const bool atEnd = time + e / 2 > middle;
    if (atEnd == comp->reverse && std::abs(e - comp->duration) < kLengthEpsilon) return;
    // With no clip below the other end there is nothing to compose with, so the composition stays
    // where it is and the drag has no effect until it comes back.
    if (atEnd != comp->reverse && !canSwapCompositionEnd(compositionId)) return;
    replaceLiveComposition(comp->copyWith(
        {.start = atEnd ? carrier->end() - e : carrier->start, .duration = e, .reverse = atEnd}));
}

namespace {

std::vector<ClipTransitionType> familyMembers(TransitionFamily family) {
    using T = ClipTransitionType;
    // The order matters: applyTransitionFamily uses the first member as the family's default, and
    // the others only to recognise a composition that already belongs to it.
    switch (family) {
        case TransitionFamily::dissolve: return {T::dissolve};
        case TransitionFamily::wipe:
            return {T::wipe, T::wipeLeft, T::wipeDown, T::wipeUp, T::wipeDiagonal, T::wipeDiagTR, T::wipeDiagBL, T::wipeDiagBR};
        case TransitionFamily::iris: return {T::iris, T::irisBox, T::irisDiamond};
        case TransitionFamily::slide: return {T::slide, T::slideLeft, T::slideUp, T::slideDown};
        case TransitionFamily::bars: return {T::barsH, T::barsV};
        case TransitionFamily::clock: return {T::clock};
        case TransitionFamily::barnDoor: return {T::barnH, T::barnV};
    }
    return {T::dissolve};
}

}  // namespace

bool TimelineCubit::applyTransitionFamily(const std::string& clipId, TransitionFamily family, double fps) {
    auto c = clip(clipId);
    if (!c || current().isLocked(c->trackId)) return false;
    const auto members = familyMembers(family);
    auto comp = compositionForClip(clipId);
    if (!comp) {
        // An overlap with a clip below is used if there is one. Otherwise the clip is mixed with a
        // touching neighbour, which moves clips, so it comes second.
        if (addComposition(clipId, members.front())) return true;
        return mixClips(clipId, members.front(), fps);
    }
    // A member of the family that was already chosen is kept: applying the wipe family to a wipeUp
    // leaves it as it is and still counts as success.
    if (std::find(members.begin(), members.end(), comp->type) != members.end()) return true;
    setCompositionType(comp->id, members.front());
    return true;
}

std::optional<std::string> TimelineCubit::videoTrackAbove(std::string_view trackId) const {
    const auto& tracks = *current().tracks;
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t->id == trackId; });
    if (it == tracks.end() || (*it)->kind != TrackKind::video) return std::nullopt;
    // Tracks earlier in the list lie higher, so walking back finds the nearest video track above
    // and skips other kinds. A locked track is returned like any other, and callers check the lock
    // themselves.
    while (it != tracks.begin()) {
        --it;
        if ((*it)->kind == TrackKind::video) return (*it)->id;
    }
    return std::nullopt;
}

bool TimelineCubit::mixClips(const std::string& clipId, ClipTransitionType type, double fps) {
    // Written as `!(fps > 0)` so that NaN is refused along with zero and negative rates.
    if (!(fps > 0) || !std::isfinite(fps)) return false;
    const auto& s = current();
    auto c = clip(clipId);
    if (!c) return false;
    Ptr<TimelineClip> earlier, later;
    for (const auto& o : *s.clips) {
        if (o == c || o->id == c->id || o->trackId != c->trackId) continue;
        // A neighbour that ends where this clip starts is preferred and stops the search. One that
        // starts at this clip's end is only remembered, and the loop goes on in case the preferred
        // kind follows.
        if (std::abs(o->end() - c->start) <= kTouch) {
            earlier = o;
            later = c;
            break;
        }
        if (std::abs(o->start - c->end()) <= kTouch) {
            earlier = c;
            later = o;
        }
    }
    if (!earlier || !later || earlier->title || later->title) return false;
    const std::string b = later->trackId;
    auto bTrack = s.trackById(b);
    if (!bTrack || bTrack->kind != TrackKind::video || bTrack->locked) return false;
    auto a = videoTrackAbove(b);
    if (!a || s.isLocked(*a)) return false;
    // The mix lasts at most 1 s and no longer than either clip, so the later clip, pulled back by
    // `d`, does not start before the earlier one. For lengths 0.6 and 4 s it is 0.6 s.
    const double d = std::min({earlier->duration, later->duration, 1.0});
    if (d < kShortestComposition) return false;
    const double f = later->start;
    if (hasCompositionIn(*a, f - d, f)) return false;

    Clips group;
    // Grouped clips stay in step: whatever shares the later clip's group moves by the same `d`,
    // each to its own target track.
    if (later->groupId) {
        for (const auto& x : *s.clips)
            if (x->groupId == later->groupId) group.push_back(x);
    } else {
        group.push_back(later);
    }
    IdSet groupIds;
    for (const auto& g : group) groupIds.add(g->id);
    std::map<std::string, std::string> target;
    for (const auto& g : group) {
        // The later clip goes to the video track above and its partners to the matching mirror
        // track. A partner whose target is its own track has nowhere to go, and the mix is
        // refused. All these checks run before anything is changed.
        const std::string to = g->id == later->id ? *a : mirrorTrack(*g, b, *a, *s.tracks);
        if (to == g->trackId || s.isLocked(to) || s.isLocked(g->trackId)) return false;
        // The target must be free for the member's whole length at its new, earlier place. Members
        // of the group don't block each other, since they move together.
        for (const auto& o : *s.clips)
            if (o->trackId == to && !groupIds.contains(o->id) && editor::overlaps(*o, g->start - d, g->duration))
                return false;
        target[g->id] = to;
    }

    auto onAudio = [&](const TimelineClip& x) {
        auto t = s.trackById(x.trackId);
        return !x.title && t && t->kind == TrackKind::audio;
    };
    Ptr<TimelineClip> laterAudio, earlierAudio;
    for (const auto& g : group)
        if (onAudio(*g)) {
            laterAudio = g;
            break;
        }
    if (earlier->groupId)
        for (const auto& x : *s.clips)
            if (x->groupId == earlier->groupId && onAudio(*x)) {
                earlierAudio = x;
                break;
            }
    Points fadeIn, fadeOut;
    bool crossfade = false;
    // The sounds need a cross-fade only if the later one, once pulled back by `d`, overlaps the
    // earlier in time. Without such an overlap the mix goes ahead with the gains untouched.
    if (laterAudio && earlierAudio &&
        std::min(laterAudio->end() - d, earlierAudio->end()) - std::max(laterAudio->start - d, earlierAudio->start) > kTouch) {
        // The fades span exactly `d`, which only fits when the two sounds touch now and each lasts
        // at least `d`. Otherwise the whole mix is refused, so the picture is not mixed with
        // ill-fitting sound.
        if (std::abs(earlierAudio->end() - laterAudio->start) > kTouch || earlierAudio->duration < d - kTouch ||
            laterAudio->duration < d - kTouch || s.isLocked(earlierAudio->trackId))
            return false;
        const std::int64_t n = framesOf(d, fps);
        fadeIn = equalPowerFade(framesOf(laterAudio->duration, fps), n, true);
        fadeOut = equalPowerFade(framesOf(earlierAudio->duration, fps), n, false);
        if (fadeIn.empty() || fadeOut.empty()) return false;
        crossfade = true;
    }

    std::map<std::string, double> left;  // track left behind to the member's start before the mix
    // Pulling a member off its track leaves a hole, so what follows there moves up by `d`. With
    // clips at 0-5, 5-9 and 9-12 s and a mix of 1 s, the middle one goes to the track above at 4-8
    // and the last becomes 8-11.
    for (const auto& g : group) left[g->trackId] = g->start;
    Clips out;
    out.reserve(s.clips->size());
    for (const auto& x : *s.clips) {
        // Members of the group are handled first and skip the shift below, otherwise they would be
        // moved twice.
        if (groupIds.contains(x->id)) {
            TimelineClip m = *x;
            m.start = x->start - d;
            m.trackId = target[x->id];
            if (crossfade && x == laterAudio) m.gainEnv = fadeIn;
            out.push_back(share(std::move(m)));
            continue;
        }
        if (crossfade && x == earlierAudio) {
            out.push_back(share(x->copyWith({.gainEnv = fadeOut})));
            continue;
        }
        auto it = left.find(x->trackId);
        // Only clips at or after the member's old start shift; those before it, the earlier clip
        // among them, stay in place.
        if (it != left.end() && x->start >= it->second - kTouch) {
            out.push_back(share(x->copyWith({.start = x->start - d})));
            continue;
        }
        out.push_back(x);
    }
    TimelineComposition comp;
    comp.id = mintId("comp");
    comp.trackId = *a;
    // The later clip now starts at `f - d` on the upper track and overlaps the earlier one until
    // `f`. The composition covers just that stretch, at the carrier's start, hence `reverse` stays
    // unset.
    comp.start = f - d;
    comp.duration = d;
    comp.type = type;
    comp.softness = kNewSoftness;
    std::vector<Ptr<TimelineComposition>> comps = *s.compositions;
    comps.push_back(share(std::move(comp)));
    const std::string selected = later->id;
    // Moves, fades and the composition go into a single commit, so one undo takes back the whole
    // mix.
    commit(makeList(std::move(out)), {.compositions = makeList(std::move(comps)), .selectedId = selected});
    return true;
}

bool TimelineCubit::canMixClips(const std::string& clipId) {
    const auto& s = current();
    auto c = clip(clipId);
    if (!c || c->title) return false;
    auto t = s.trackById(c->trackId);
    if (!t || t->kind != TrackKind::video || t->locked) return false;
    // A quick test for whether a mix can be offered. mixClips checks more, such as room on the
    // target tracks, lengths and the sound, and may still refuse.
    const bool touches = std::any_of(s.clips->begin(), s.clips->end(), [&](const auto& o) {
        return o != c && o->trackId == c->trackId && !o->title &&
               (std::abs(o->end() - c->start) <= kTouch || std::abs(o->start - c->end()) <= kTouch);
    });
    if (!touches) return false;
    auto above = videoTrackAbove(c->trackId);
    return above && !s.isLocked(*above);
}

std::optional<CrossfadeWindow> TimelineCubit::audioCrossfadeWindow(const std::string& clipId) {
    auto c = clip(clipId);
    if (!c) return std::nullopt;
    return crossfadeWindowOf(*c, *current().clips);
}

bool TimelineCubit::applyAudioCrossfade(const std::string& clipId, double fps) {
    auto window = audioCrossfadeWindow(clipId);
    if (!window || !(fps > 0) || !std::isfinite(fps)) return false;
    const auto& s = current();
    auto out = clip(window->fadingOutId), in = clip(window->fadingInId);
    if (!out || !in || s.isLocked(out->trackId) || s.isLocked(in->trackId)) return false;
    // Both fades get the length of the overlap: 2 s at 25 fps gives 50 frames each. An overlap
    // that rounds to no frame is refused.
    const std::int64_t n = framesOf(window->end - window->start, fps);
    if (n <= 0) return false;
    Points fadeOut = equalPowerFade(framesOf(out->duration, fps), n, false);
    Points fadeIn = equalPowerFade(framesOf(in->duration, fps), n, true);
    if (fadeOut.empty() || fadeIn.empty()) return false;
    Clips next;
    next.reserve(s.clips->size());
    for (const auto& x : *s.clips) {
        // Neither clip moves. Each gets a new gain envelope in place of the one it had, so earlier
        // gain points on these two clips are replaced.
        if (x->id == out->id) next.push_back(share(x->copyWith({.gainEnv = fadeOut})));
        else if (x->id == in->id) next.push_back(share(x->copyWith({.gainEnv = fadeIn})));
        else next.push_back(x);
    }
    commit(makeList(std::move(next)), {.selectedId = clipId});
    return true;
}

void TimelineCubit::splitAt(const std::string& clipId, double time) {
    if (!std::isfinite(time)) return;
    // With an engine attached the cut is made there, and the local cutting and commit below are
    // skipped.
    if (attached()) {
        splitOnEngine({time}, clipId);
        return;
    }
    auto split = splitClipsAt(current().clips, time, clipId, razorFrame(grid_, time));
    if (!split) return;
    // Read before the next line moves `rightIds` away.
    const std::string last = split->rightIds.back();
    commit(split->clips, {.selectedId = last, .selectedIds = makeSelection(std::move(split->rightIds))});
}

void TimelineCubit::splitAtPositions(std::vector<double> times) {
    std::erase_if(times, [](double t) { return !std::isfinite(t); });
    if (times.empty()) return;
    if (attached()) {
        splitOnEngine(times, std::nullopt);
        return;
    }
    // Each cut works on the result of the one before. In ascending order a later time falls into
    // the right half just made, so a clip at 0-9 s cut at 3 and 6 becomes three pieces.
    std::sort(times.begin(), times.end());
    List<TimelineClip> clips = current().clips;
    IdSet right;
    for (double t : times) {
        // With no clip named, each time cuts the first clip in the list that holds it, along with
        // its group. A time that hits nothing is skipped and the rest still apply.
        auto split = splitClipsAt(clips, t, std::nullopt, razorFrame(grid_, t));
        if (!split) continue;
        clips = split->clips;
        for (const auto& id : split->rightIds) right.add(id);
    }
    if (right.empty()) return;
    const std::string last = right.back();
    // One commit for all the cuts makes them one undo step, with the right-hand pieces selected.
    commit(clips, {.selectedId = last, .selectedIds = makeSelection(std::move(right))});
}

}  // namespace talvo::bloc::editor
