/*
 * Converts timeline clips and their markers to and from JSON and makes changed copies of them. One
 * field table per type drives both directions, so a field's key, default and write rule stand in a
 * single place. Keys that the clip table doesn't know are set aside in the clip while reading and
 * put back while writing, so they survive a load and save. The copy methods start from the whole
 * object and replace only what the changes name, leaving the source object untouched. Small
 * lookups give marker categories their label key and colour.
 */
#include "bloc/editor/timeline/timeline_clip.hpp"

#include <cmath>
#include <unordered_set>

namespace talvo::bloc::editor::timeline {

namespace f = fields;

// The category's numeric value is the index, so the keys must follow the order of the enum. A new
// category needs an entry here and in displayColour, as the index is not checked.
std::string_view labelKey(MarkerCategory c) {
    static constexpr std::array<std::string_view, 6> keys{"marker_cat_general", "marker_cat_scene", "marker_cat_cut",
                                                          "marker_cat_comment", "marker_cat_todo", "marker_cat_error"};
    return keys[static_cast<std::size_t>(c)];
}

std::uint32_t displayColour(MarkerCategory c) {
    static constexpr std::array<std::uint32_t, 6> colours{0xFF42A5F5, 0xFF66BB6A, 0xFFEF5350,
                                                          0xFFFFCA28, 0xFFFFA726, 0xFFAB47BC};
    return colours[static_cast<std::size_t>(c)];
}

// A missing name gives general, which is also the fallback handed to the lookup for a name it
// doesn't find.
MarkerCategory markerCategoryFromName(std::optional<std::string_view> name) {
    return name ? enumFromName(kMarkerCategoryNames, *name, MarkerCategory::general) : MarkerCategory::general;
}

namespace {

const FieldTable<ClipMarker>& markerTable() {
    using T = ClipMarker;
    // Built on the first call and shared by later ones. The position is required, while an empty
    // label is left out of the JSON.
    static const FieldTable<T> t{
        f::requiredNumber("pos", &T::position),
        f::enumeration("cat", &T::category, kMarkerCategoryNames, MarkerCategory::general),
        f::text("label", &T::label, "", Write::unlessDefault),
    };
    return t;
}

const FieldTable<TimelineClip>& clipTable() {
    using T = TimelineClip;
    // With unlessDefault, a value equal to the default given here is not written. Changing such a
    // default would therefore change the meaning of clips already saved without the key.
    static const FieldTable<T> t{
        f::requiredText("id", &T::id),
        f::requiredText("trackId", &T::trackId),
        f::requiredText("label", &T::label),
        f::requiredNumber("start", &T::start),
        f::requiredNumber("duration", &T::duration),
        f::maybePath("path", &T::path),
        f::maybeText("generatorId", &T::generatorId),
        f::number("sourceStart", &T::sourceStart, 0, Write::always),
        {"effects", [](const T& r, Json& o) { o["effects"] = writeEffects(r.effects, r.opaqueEffects); },
         [](const Json& o, const Path& at, T& r) {
             // Reading and writing both pass the two effect lists, so what is held in
             // opaqueEffects takes part in the round trip. The key is written even when both lists
             // are empty.
             if (const Json* v = json::find(o, "effects")) readEffects(*v, at.child("effects"), r.effects, r.opaqueEffects);
         }},
        f::number("gain", &T::gain, 1, Write::always),
        f::enumeration("transition", &T::transition, kClipTransitionTypeNames, ClipTransitionType::dissolve),
        f::number("transitionSoftness", &T::transitionSoftness, 0.2, Write::unlessDefault),
        {"title",
         [](const T& r, Json& o) {
             if (r.title) put(o, "title", r.title->toJson());
         },
         [](const Json& o, const Path& at, T& r) {
             const Json* v = json::find(o, "title");
             // A title that is not an object is read as no title rather than passed on to
             // TitleSpec.
             if (v && v->is_object()) r.title = TitleSpec::fromJson(*v, at.child("title"));
         }},
        f::number("speed", &T::speed, 1, Write::unlessDefault),
        f::points("speedRamp", &T::speedRamp),
        f::maybeNumber("freezeAt", &T::freezeAt),
        f::flag("preservePitch", &T::preservePitch, false, Write::unlessDefault),
        f::flag("enabled", &T::enabled, true, Write::unlessDefault),
        f::maybeText("groupId", &T::groupId),
        {"markers",
         [](const T& r, Json& o) {
             // No markers means no key, and on reading a missing key leaves the list empty. A
             // present value has to be an array.
             if (r.markers.empty()) return;
             Json a = Json::array();
             for (const auto& m : r.markers) a.push_back(m.toJson());
             put(o, "markers", std::move(a));
         },
         [](const Json& o, const Path& at, T& r) {
             const Json* v = json::find(o, "markers");
             if (!v) return;
             Path mp = at.child("markers");
             json::requireArray(*v, mp);
             for (std::size_t i = 0; i < v->size(); ++i) r.markers.push_back(ClipMarker::fromJson((*v)[i], mp.item(i)));
         }},
        f::number("pan", &T::pan, 0, Write::unlessDefault),
        f::number("eqLow", &T::eqLow, 0, Write::unlessDefault),
        f::number("eqMid", &T::eqMid, 0, Write::unlessDefault),
        f::number("eqHigh", &T::eqHigh, 0, Write::unlessDefault),
        f::points("gainEnv", &T::gainEnv),
        f::points("panEnv", &T::panEnv),
        f::bands("eqEnv", &T::eqEnv),
        f::number("eqLowFreq", &T::eqLowFreq, 120, Write::unlessDefault),
        f::number("eqMidFreq", &T::eqMidFreq, 1000, Write::unlessDefault),
        f::number("eqMidQ", &T::eqMidQ, 1, Write::unlessDefault),
        f::number("eqHighFreq", &T::eqHighFreq, 4000, Write::unlessDefault),
        f::number("reverb", &T::reverb, 0, Write::unlessDefault),
        // The threshold means nothing without compression, so it is kept only beside a ratio.
        {"compThreshold",
         [](const T& r, Json& o) {
             // A threshold of -18 beside a ratio of 1 is thus not written and comes back as 0.
             if (r.compRatio != 1) put(o, "compThreshold", json::finite(r.compThreshold));
         },
         [](const Json& o, const Path& at, T& r) { r.compThreshold = json::optNumber(o, "compThreshold", at, 0); }},
        f::number("compRatio", &T::compRatio, 1, Write::unlessDefault),
        f::maybeColour("colorLabel", &T::colorLabel),
    };
    return t;
}

}  // namespace

Json ClipMarker::toJson() const { return toObject(markerTable(), *this); }

ClipMarker ClipMarker::fromJson(const Json& o, const Path& at) { return fromObject(markerTable(), o, at); }

ClipMarker ClipMarker::copyWith(const ClipMarkerChanges& c) const {
    ClipMarker r = *this;
    take(r.position, c.position);
    take(r.category, c.category);
    take(r.label, c.label);
    return r;
}

// Returns a reference, not a copy. For a known band it points into this clip and lives no longer
// than the clip does; for a missing band it is one shared empty list.
const Points& TimelineClip::eqEnvFor(std::string_view band) const {
    static const Points none;
    const Points* p = eqEnv.find(band);
    return p ? *p : none;
}

Json TimelineClip::toJson() const {
    Json o = toObject(clipTable(), *this);
    // unread becomes an object only once fromJson has stored a key in it. Keys the table has just
    // written win over those set aside.
    if (unread.is_object())
        for (const auto& [key, value] : unread.items())
            if (!o.contains(key)) o[key] = value;
    return o;
}

TimelineClip TimelineClip::fromJson(const Json& o, const Path& at) {
    TimelineClip r = fromObject(clipTable(), o, at);
    // The set is derived from the table once, so a field added there is recognised here without a
    // second list to maintain.
    static const std::unordered_set<std::string> known = [] {
        std::unordered_set<std::string> keys;
        for (const auto& f : clipTable()) {
            keys.emplace(f.key);
            // A path's exact bytes travel under its key with "Bytes" appended, read with the path.
            keys.insert(std::string(f.key) + "Bytes");
        }
        return keys;
    }();
    // Only top-level keys of the clip are compared; whatever is nested in an unknown value is kept
    // whole.
    for (const auto& [key, value] : o.items())
        if (!known.contains(key)) r.unread[key] = value;
    return r;
}

// Fields that the changes don't offer, such as path, generatorId, transition and unread, carry
// over from this clip. For the optional fields an unset change means keep, so emptying one takes a
// separate clear flag. The flags are applied after the values, so a change that both sets and
// clears a field ends up clearing it.
TimelineClip TimelineClip::copyWith(const ClipChanges& c) const {
    TimelineClip r = *this;
    take(r.id, c.id);
    take(r.trackId, c.trackId);
    take(r.label, c.label);
    if (c.colorLabel) r.colorLabel = c.colorLabel;
    if (c.clearColorLabel) r.colorLabel.reset();
    take(r.start, c.start);
    take(r.duration, c.duration);
    take(r.sourceStart, c.sourceStart);
    take(r.effects, c.effects);
    take(r.gain, c.gain);
    // A title can be replaced here but not removed, as there is no clear flag for it.
    if (c.title) r.title = c.title;
    take(r.speed, c.speed);
    take(r.speedRamp, c.speedRamp);
    if (c.clearSpeedRamp) r.speedRamp.clear();
    // A freeze time that is NaN or infinite is ignored, and the clip keeps the freeze state it
    // had.
    if (c.freezeAt && std::isfinite(*c.freezeAt)) r.freezeAt = c.freezeAt;
    if (c.clearFreeze) r.freezeAt.reset();
    take(r.preservePitch, c.preservePitch);
    take(r.enabled, c.enabled);
    if (c.groupId) r.groupId = c.groupId;
    if (c.clearGroup) r.groupId.reset();
    take(r.markers, c.markers);
    take(r.pan, c.pan);
    take(r.eqLow, c.eqLow);
    take(r.eqMid, c.eqMid);
    take(r.eqHigh, c.eqHigh);
    take(r.gainEnv, c.gainEnv);
    take(r.panEnv, c.panEnv);
    take(r.eqEnv, c.eqEnv);
    take(r.eqLowFreq, c.eqLowFreq);
    take(r.eqMidFreq, c.eqMidFreq);
    take(r.eqMidQ, c.eqMidQ);
    take(r.eqHighFreq, c.eqHighFreq);
    take(r.reverb, c.reverb);
    take(r.compThreshold, c.compThreshold);
    take(r.compRatio, c.compRatio);
    return r;
}

}  // namespace talvo::bloc::editor::timeline
