/*
 * Builds the next timeline state from the current one and answers questions about tracks, missing
 * media and what a project file holds. copyWith copies the whole state, but its lists are shared
 * pointers, so a list that was not replaced stays the same object in both states. The functions
 * that derive a list return the one they were given when there is nothing to change, which keeps
 * comparison by pointer meaningful. Empty values and the default tracks are built once and shared.
 */
#include "bloc/editor/timeline/timeline_state.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/engine_effects.hpp"

namespace talvo::bloc::editor::timeline {

IdSet::IdSet(std::initializer_list<std::string> ids) {
    for (const auto& id : ids) add(id);
}

// The index decides membership and order_ keeps the sequence, so both must hold the same ids.
// Adding "a", "b", "a" leaves the order a, b, and the third call returns false.
bool IdSet::add(const std::string& id) {
    if (!index_.insert(id).second) return false;
    order_.push_back(id);
    return true;
}

// The find cannot miss, because an id in the index is also in order_. Removal takes time in
// proportion to the size of the set, and the others keep their order.
bool IdSet::remove(const std::string& id) {
    if (!index_.erase(id)) return false;
    order_.erase(std::find(order_.begin(), order_.end(), id));
    return true;
}

Selection makeSelection(IdSet ids) { return std::make_shared<const IdSet>(std::move(ids)); }

const Selection& emptySelection() {
    static const Selection empty = makeSelection({});
    return empty;
}

const List<TimelineTrack>& defaultTracks() {
    // The lambda runs once, so states that start with the default tracks share one list and the
    // same four records.
    static const List<TimelineTrack> tracks = [] {
        auto track = [](const char* id, const char* label, TrackKind kind) {
            TimelineTrack t;
            t.id = id;
            t.label = label;
            t.kind = kind;
            return share(std::move(t));
        };
        return makeList<TimelineTrack>({track("v2", "V2", TrackKind::video), track("v1", "V1", TrackKind::video),
                                        track("a1", "A1", TrackKind::audio), track("a2", "A2", TrackKind::audio)});
    }();
    return tracks;
}

// A first pass looks for a clip that needs the change and returns the given list if none does.
// Otherwise a new list is built in the same order, in which the clips without such an effect keep
// their old pointers.
List<TimelineClip> withRegisteredEffects(const List<TimelineClip>& clips) {
    // The order of the tests matters: the JSON must be an object, then have a "def", then that
    // must be text, before it is read as a string and looked up.
    auto known = [](const OpaqueEffect& e) {
        const Json* def = e.json.is_object() ? json::find(e.json, "def") : nullptr;
        return def && def->is_string() && effectDefById(def->get<std::string>());
    };
    auto changes = [&](const Ptr<TimelineClip>& c) { return std::any_of(c->opaqueEffects.begin(), c->opaqueEffects.end(), known); };
    if (std::none_of(clips->begin(), clips->end(), changes)) return clips;
    std::vector<Ptr<TimelineClip>> out;
    out.reserve(clips->size());
    for (const auto& c : *clips) {
        if (!changes(c)) {
            out.push_back(c);
            continue;
        }
        TimelineClip n = *c;
        // The two lists of the copy are emptied because readEffects fills them. Its input is
        // written from the old clip c, not from n, so nothing is lost, and going through one
        // written list lets a newly known effect take its place among the others.
        n.effects.clear();
        n.opaqueEffects.clear();
        readEffects(writeEffects(c->effects, c->opaqueEffects), json::kRoot.child("effects"), n.effects, n.opaqueEffects);
        out.push_back(share(std::move(n)));
    }
    return makeList(std::move(out));
}

// Values are applied before their clear flags, which is why a flag wins: zoneIn 5 given with
// clearZoneIn ends with no zone start.
TimelineState TimelineState::copyWith(const StateChanges& c) const {
    TimelineState s = *this;
    // A NaN or infinite number leaves the field as it was, so pixelsPerSecond and trackHeight
    // cannot become non-finite through a copy.
    auto num = [](double& field, const std::optional<double>& v) {
        if (v && std::isfinite(*v)) field = *v;
    };
    if (c.clips) s.clips = *c.clips;
    if (c.tracks) s.tracks = *c.tracks;
    if (c.compositions) s.compositions = *c.compositions;
    if (c.transcriptEdits) s.transcriptEdits = *c.transcriptEdits;
    if (c.interacting) s.interacting = *c.interacting;
    if (c.settling) s.settling = *c.settling;
    if (c.tool) s.tool = *c.tool;
    if (c.editMode) s.editMode = *c.editMode;
    if (c.previewRanges) s.previewRanges = *c.previewRanges;
    if (c.activeTrackId) s.activeTrackId = c.activeTrackId;
    if (c.clearActiveTrack) s.activeTrackId.reset();
    if (c.selectedId) s.selectedId = c.selectedId;
    if (c.selectedIds) s.selectedIds = *c.selectedIds;
    // Runs after selectedId and selectedIds are set, so it overrides both. The two are replaced
    // independently: giving only selectedId leaves selectedIds as it was, so a caller that wants
    // them to agree passes both.
    if (c.clearSelection) {
        s.selectedId.reset();
        s.selectedIds = emptySelection();
    }
    // Selecting clips drops the composition selection unless one is given with it.
    if (c.clearTransitionSelection) s.selectedTransitionClipId.reset();
    else if (c.selectedTransitionClipId) s.selectedTransitionClipId = c.selectedTransitionClipId;
    else if (c.clearSelection || c.selectedId || c.selectedIds) s.selectedTransitionClipId.reset();
    num(s.pixelsPerSecond, c.pixelsPerSecond);
    num(s.trackHeight, c.trackHeight);
    if (c.canUndo) s.canUndo = *c.canUndo;
    if (c.canRedo) s.canRedo = *c.canRedo;
    if (c.guides) s.guides = *c.guides;
    if (c.rangeMarkers) s.rangeMarkers = *c.rangeMarkers;
    if (c.offlineClips) s.offlineClips = *c.offlineClips;
    if (c.offlineCompositions) s.offlineCompositions = *c.offlineCompositions;
    if (c.missingMedia) s.missingMedia = *c.missingMedia;
    // A non-finite zone edge is ignored and does not empty the zone; only the clear flag does
    // that.
    if (c.zoneIn && std::isfinite(*c.zoneIn)) s.zoneIn = c.zoneIn;
    if (c.clearZoneIn) s.zoneIn.reset();
    if (c.zoneOut && std::isfinite(*c.zoneOut)) s.zoneOut = c.zoneOut;
    if (c.clearZoneOut) s.zoneOut.reset();
    return s;
}

// Walks the list from the front and returns null for an unknown id, so callers test the result
// first. The pointer shares ownership, so the track outlives a state that is dropped.
Ptr<TimelineTrack> TimelineState::trackById(std::string_view id) const {
    for (const auto& t : *tracks)
        if (t->id == id) return t;
    return nullptr;
}

// A clip whose track is not in the list counts as not being a sound clip.
bool TimelineState::isSoundClip(const TimelineClip& clip) const {
    auto t = trackById(clip.trackId);
    return t && t->kind == TrackKind::audio;
}

// An unknown track counts as unlocked.
bool TimelineState::isLocked(std::string_view trackId) const {
    auto t = trackById(trackId);
    return t && t->locked;
}

bool TimelineState::hasSolo() const {
    return std::any_of(tracks->begin(), tracks->end(), [](const auto& t) { return t->soloed; });
}

// The first subtitle track in list order is the one used, also by subtitlesHidden; null when there
// is none.
Ptr<TimelineTrack> TimelineState::subtitleTrack() const {
    for (const auto& t : *tracks)
        if (t->kind == TrackKind::subtitle) return t;
    return nullptr;
}

bool TimelineState::subtitlesHidden() const {
    auto t = subtitleTrack();
    return t && t->hidden;
}

const PathList& noPaths() {
    static const PathList none = std::make_shared<const std::vector<std::string>>();
    return none;
}

// The binary search relies on missingMedia being sorted by std::string's own order; in an unsorted
// list it could overlook a path. std::less<> compares the view with the strings directly, without
// building a string.
bool TimelineState::isMissing(std::string_view path) const {
    return std::binary_search(missingMedia->begin(), missingMedia->end(), path, std::less<>{});
}

// With nothing offline this is the placed list itself. Otherwise each call builds a new list, so
// its pointer is no sign of a change, though the records in it are shared.
List<TimelineClip> TimelineState::savedClips() const {
    if (offlineClips->empty()) return clips;
    std::vector<Ptr<TimelineClip>> out = *clips;
    out.insert(out.end(), offlineClips->begin(), offlineClips->end());
    return makeList(std::move(out));
}

List<TimelineComposition> TimelineState::savedCompositions() const {
    if (offlineCompositions->empty()) return compositions;
    std::vector<Ptr<TimelineComposition>> out = *compositions;
    out.insert(out.end(), offlineCompositions->begin(), offlineCompositions->end());
    return makeList(std::move(out));
}

}  // namespace talvo::bloc::editor::timeline
