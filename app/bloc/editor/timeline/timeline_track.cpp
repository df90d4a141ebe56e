/*
 * Converts tracks to JSON and back through one field table, makes changed copies, looks up the
 * envelope of an equaliser band, and maps blend modes to label keys and from names. The table
 * serves both directions, so a member without a row is neither written nor read.
 */
#include "bloc/editor/timeline/timeline_track.hpp"

#include <array>
#include <cmath>

namespace talvo::bloc::editor::timeline {

namespace f = fields;

std::string_view labelKey(BlendMode m) {
    // Indexed by the enumerator's value, so the keys must follow the order of BlendMode: multiply
    // has the value 2 and gives "blend_multiply". A mode inserted in the enum needs its key at the
    // same position here.
    static constexpr std::array<std::string_view, 17> keys{
        "blend_normal", "blend_darken", "blend_multiply", "blend_color_burn", "blend_addition", "blend_lighten",
        "blend_screen", "blend_color_dodge", "blend_overlay", "blend_hard_light", "blend_soft_light",
        "blend_difference", "blend_exclusion", "blend_hue", "blend_saturation", "blend_color", "blend_luminosity"};
    return keys[static_cast<std::size_t>(m)];
}

BlendMode blendModeFromName(std::optional<std::string_view> name) {
    return name ? enumFromName(kBlendModeNames, *name, BlendMode::normal) : BlendMode::normal;
}

namespace {

const FieldTable<TimelineTrack>& table() {
    using T = TimelineTrack;
    // The defaults repeat the member initialisers of TimelineTrack, such as 120, 1000 and 4000 for
    // the band frequencies. They have to change together, or a track read from a record without
    // those keys would differ from a newly made one.
    static const FieldTable<T> t{
        f::requiredText("id", &T::id),
        f::requiredText("label", &T::label),
        f::enumeration("kind", &T::kind, kTrackKindNames, TrackKind::video),
        f::flag("muted", &T::muted, false, Write::always),
        f::flag("hidden", &T::hidden, false, Write::always),
        f::flag("locked", &T::locked, false, Write::always),
        f::number("volume", &T::volume, 1, Write::always),
        f::flag("soloed", &T::soloed, false, Write::always),
        f::number("pan", &T::pan, 0, Write::unlessDefault),
        f::number("eqLow", &T::eqLow, 0, Write::unlessDefault),
        f::number("eqMid", &T::eqMid, 0, Write::unlessDefault),
        f::number("eqHigh", &T::eqHigh, 0, Write::unlessDefault),
        f::number("eqLowFreq", &T::eqLowFreq, 120, Write::unlessDefault),
        f::number("eqMidFreq", &T::eqMidFreq, 1000, Write::unlessDefault),
        f::number("eqMidQ", &T::eqMidQ, 1, Write::unlessDefault),
        f::number("eqHighFreq", &T::eqHighFreq, 4000, Write::unlessDefault),
        f::bands("eqEnv", &T::eqEnv),
        f::points("volEnv", &T::volEnv),
        f::points("panEnv", &T::panEnv),
        f::enumeration("compositeMode", &T::compositeMode, kBlendModeNames, BlendMode::normal),
    };
    return t;
}

}  // namespace

const Points& TimelineTrack::eqEnvFor(std::string_view band) const {
    // A static empty envelope lets the method return a reference even when the band has none. A
    // reference to a found envelope points into eqEnv, so it is good only while this track lives
    // and its envelopes are not changed.
    static const Points none;
    const Points* p = eqEnv.find(band);
    return p ? *p : none;
}

Json TimelineTrack::toJson() const { return toObject(table(), *this); }

TimelineTrack TimelineTrack::fromJson(const Json& o, const Path& at) { return fromObject(table(), o, at); }

// Each member of TrackChanges needs its own line here; one added without it would be accepted and
// have no effect.
TimelineTrack TimelineTrack::copyWith(const TrackChanges& c) const {
    TimelineTrack r = *this;
    take(r.muted, c.muted);
    take(r.hidden, c.hidden);
    take(r.locked, c.locked);
    take(r.volume, c.volume);
    take(r.soloed, c.soloed);
    take(r.pan, c.pan);
    take(r.eqLow, c.eqLow);
    take(r.eqMid, c.eqMid);
    take(r.eqHigh, c.eqHigh);
    take(r.eqLowFreq, c.eqLowFreq);
    take(r.eqMidFreq, c.eqMidFreq);
    take(r.eqMidQ, c.eqMidQ);
    take(r.eqHighFreq, c.eqHighFreq);
    take(r.eqEnv, c.eqEnv);
    take(r.volEnv, c.volEnv);
    take(r.panEnv, c.panEnv);
    take(r.compositeMode, c.compositeMode);
    return r;
}

}  // namespace talvo::bloc::editor::timeline
