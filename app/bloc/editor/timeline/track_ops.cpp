// Adding and removing tracks, the mixer values of a track and its automation envelopes.
#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/envelope_edit.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

constexpr double kVolumeMax = 2;
constexpr double kBandLimit = 24;

// An unset value passes, so callers can leave out a band and still have the others checked.
bool finite(std::optional<double> v) { return !v || std::isfinite(*v); }

std::string_view kindLetter(TrackKind kind) {
    switch (kind) {
        case TrackKind::video: return "V";
        case TrackKind::audio: return "A";
        case TrackKind::subtitle: return "S";
    }
    // Reached only for a value outside the enumerators; it keeps the function returning on each
    // path.
    return "V";
}

}  // namespace

void TimelineCubit::addTrack(TrackKind kind) {
    const auto& s = current();
    // A timeline holds at most one subtitle track, so a second request changes nothing.
    if (kind == TrackKind::subtitle && s.subtitleTrack()) return;
    std::size_t same = 0;
    for (const auto& t : *s.tracks)
        if (t->kind == kind) ++same;
    // The number is one more than the tracks of that kind already present: with V1, A1 and A2 in
    // the list, a new audio track is labelled A3. The id below comes from its own counter instead.
    const std::string label = std::string(kindLetter(kind)) + std::to_string(same + 1);
    if (attached()) {
        if (kind != TrackKind::subtitle) addTrackOnEngine(label, kind);
        return;
    }
    TimelineTrack t;
    t.id = "trk_" + std::to_string(trackSeq_++);
    t.label = label;
    t.kind = kind;
    std::vector<Ptr<TimelineTrack>> tracks = *s.tracks;
    // Audio goes to the end of the list and the other kinds to the front: adding video to [V1, A1]
    // gives [V2, V1, A1]. The list edited here is a copy of pointers, so the current state keeps
    // its own.
    if (kind == TrackKind::audio) tracks.push_back(share(std::move(t)));
    else tracks.insert(tracks.begin(), share(std::move(t)));
    commit(s.clips, {.tracks = makeList(std::move(tracks))});
}

void TimelineCubit::removeTrack(const std::string& trackId) {
    const auto& s = current();
    // The last remaining track cannot be removed.
    if (s.tracks->size() <= 1) return;
    bool clearSelection = false;
    // Worked out before the branch because both paths need it and the clip must still be there to
    // look up. Only the primary selected clip is tested, not the rest of the selection.
    if (s.selectedId)
        if (auto c = clip(*s.selectedId); c && c->trackId == trackId) clearSelection = true;
    if (attached()) {
        removeTrackOnEngine(trackId, clearSelection);
        return;
    }
    // Clips and compositions on the track go with it. The three filtered lists are handed over in
    // one commit, so no state in between has clips that point to a missing track.
    std::vector<Ptr<TimelineTrack>> tracks;
    for (const auto& t : *s.tracks)
        if (t->id != trackId) tracks.push_back(t);
    Clips clips;
    for (const auto& c : *s.clips)
        if (c->trackId != trackId) clips.push_back(c);
    std::vector<Ptr<TimelineComposition>> comps;
    for (const auto& c : *s.compositions)
        if (c->trackId != trackId) comps.push_back(c);
    commit(makeList(std::move(clips)), {.tracks = makeList(std::move(tracks)),
                                        .compositions = makeList(std::move(comps)),
                                        .clearSelection = clearSelection});
}

void TimelineCubit::setTrackVolume(const std::string& trackId, double value) {
    // std::clamp lets NaN through, so it has to be turned away first. An infinite value is ignored
    // too rather than clamped; a finite 3.5 becomes 2.
    if (!std::isfinite(value)) return;
    mixerChange(trackId, [&](const TimelineTrack& t) { return t.copyWith({.volume = std::clamp(value, 0.0, kVolumeMax)}); });
}

void TimelineCubit::setTrackPan(const std::string& trackId, double value) {
    if (!std::isfinite(value)) return;
    mixerChange(trackId, [&](const TimelineTrack& t) { return t.copyWith({.pan = std::clamp(value, -1.0, 1.0)}); });
}

void TimelineCubit::toggleSolo(const std::string& trackId) {
    if (attached()) {
        // The new flag is the opposite of what the current state holds, so the track has to be
        // found first; an unknown id does nothing.
        auto t = current().trackById(trackId);
        if (t) flipTrackFlag(trackId, std::nullopt, std::nullopt, !t->soloed);
        return;
    }
    mapTrack(trackId, [&](const TimelineTrack& t) { return t.copyWith({.soloed = !t.soloed}); });
}

void TimelineCubit::setTrackEq(const std::string& trackId, std::optional<double> low, std::optional<double> mid,
                               std::optional<double> high) {
    // One value that is not finite drops the whole call, so the bands are never partly applied.
    if (!finite(low) || !finite(mid) || !finite(high)) return;
    // Keeps an unset band unset and limits the others to ±24: 30 becomes 24 and -40 becomes -24.
    auto band = [](std::optional<double> v) {
        return v ? std::optional<double>(std::clamp(*v, -kBandLimit, kBandLimit)) : std::nullopt;
    };
    mixerChange(trackId, [&](const TimelineTrack& t) {
        return t.copyWith({.eqLow = band(low), .eqMid = band(mid), .eqHigh = band(high)});
    });
}

void TimelineCubit::setTrackEqShape(const std::string& trackId, std::optional<double> lowFreq,
                                    std::optional<double> midFreq, std::optional<double> midQ,
                                    std::optional<double> highFreq) {
    // Same all-or-nothing check as in setTrackEq; the limits themselves come from clampedFrequency
    // and clampedQ.
    if (!finite(lowFreq) || !finite(midFreq) || !finite(midQ) || !finite(highFreq)) return;
    mixerChange(trackId, [&](const TimelineTrack& t) {
        return t.copyWith({.eqLowFreq = clampedFrequency(lowFreq),
                           .eqMidFreq = clampedFrequency(midFreq),
                           .eqMidQ = clampedQ(midQ),
                           .eqHighFreq = clampedFrequency(highFreq)});
    });
}

namespace {

// The track with one envelope replaced, committed or live; nothing for an unknown track.
template <class Change>
bool changeTrackEnvelope(TimelineCubit& cubit, const std::string& trackId, Change change, bool live) {
    auto t = cubit.current().trackById(trackId);
    if (!t) return false;
    // `change` gets the track as it stands and returns nothing to call the edit off, in which case
    // neither path below runs.
    std::optional<TimelineTrack> next = change(*t);
    if (!next) return false;
    // The live path ignores the track it is handed and returns the one already built. The lambda
    // holds `next` by reference, so it must be run before this function returns.
    if (live) cubit.mixerChange(trackId, [&](const TimelineTrack&) { return *next; });
    else cubit.commitTrack(trackId, std::move(*next));
    return true;
}

}  // namespace

void TimelineCubit::addTrackVolPoint(const std::string& trackId, double frame, double value) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        // Points share the 0 to 2 range of setTrackVolume. An empty result from the helper ends
        // the edit without a commit.
        auto env = withPointAdded(t.volEnv, frame, value, 0, kVolumeMax);
        if (!env) return std::nullopt;
        return t.copyWith({.volEnv = std::move(*env)});
    }, false);
}

void TimelineCubit::addTrackPanPoint(const std::string& trackId, double frame, double value) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        auto env = withPointAdded(t.panEnv, frame, value, -1, 1);
        if (!env) return std::nullopt;
        return t.copyWith({.panEnv = std::move(*env)});
    }, false);
}

void TimelineCubit::addTrackEqPoint(const std::string& trackId, EqBand band, double frame, double value) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        // Reads the one band's envelope by its key; withBand then puts the new points back beside
        // the other bands, so the whole eqEnv is passed to copyWith.
        auto env = withPointAdded(t.eqEnvFor(eqBandKey(band)), frame, value, -kBandLimit, kBandLimit);
        if (!env) return std::nullopt;
        return t.copyWith({.eqEnv = withBand(t.eqEnv, band, std::move(*env))});
    }, false);
}

void TimelineCubit::removeTrackPanPoint(const std::string& trackId, std::int64_t index) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        // The index counts into panEnv as it stands at the time of the call, so an index taken
        // before another edit may mean a different point.
        auto env = withPointRemoved(t.panEnv, index);
        if (!env) return std::nullopt;
        return t.copyWith({.panEnv = std::move(*env)});
    }, false);
}

// Runs live, so drag steps go through mixerChange and not commitTrack. Putting the points in order
// is a separate call, sortTrackPanEnv.
void TimelineCubit::dragTrackPanPoint(const std::string& trackId, std::int64_t index, double frame, double value) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        auto env = withPointMoved(t.panEnv, index, frame, value, -1, 1);
        if (!env) return std::nullopt;
        return t.copyWith({.panEnv = std::move(*env)});
    }, true);
}

void TimelineCubit::sortTrackPanEnv(const std::string& trackId) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        // Has no early way out: for a known track the sorted list is passed on even when the order
        // was already right. It is live like the drag.
        return t.copyWith({.panEnv = sortedPoints(t.panEnv)});
    }, true);
}

void TimelineCubit::clearTrackVolEnv(const std::string& trackId) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        // Clearing an envelope that has no points ends here, so it does not add a commit that
        // changes nothing.
        if (t.volEnv.empty()) return std::nullopt;
        return t.copyWith({.volEnv = Points{}});
    }, false);
}

void TimelineCubit::clearTrackPanEnv(const std::string& trackId) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        if (t.panEnv.empty()) return std::nullopt;
        return t.copyWith({.panEnv = Points{}});
    }, false);
}

void TimelineCubit::clearTrackEqEnv(const std::string& trackId, EqBand band) {
    changeTrackEnvelope(*this, trackId, [&](const TimelineTrack& t) -> std::optional<TimelineTrack> {
        // Only the given band is tested and emptied; points in the other bands do not count.
        if (t.eqEnvFor(eqBandKey(band)).empty()) return std::nullopt;
        return t.copyWith({.eqEnv = withBand(t.eqEnv, band, {})});
    }, false);
}

}  // namespace talvo::bloc::editor
