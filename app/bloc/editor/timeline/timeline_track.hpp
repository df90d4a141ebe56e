/*
 * Defines a track as a plain value with its mixer settings, automation envelopes and blend mode.
 * Edits go through copyWith with a TrackChanges, which yields a new track and leaves the old one
 * as it was. The name lists beside the enums supply the names used in the JSON form.
 */
#pragma once
// One track of the timeline.
#include <optional>
#include <string>
#include <string_view>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor::timeline {

// The names below are matched to the enumerators by position, so both lists must keep the same
// order and length.
enum class TrackKind { video, audio, subtitle };
inline constexpr EnumNames<TrackKind, 3> kTrackKindNames{"video", "audio", "subtitle"};

enum class BlendMode {
    normal, darken, multiply, colorBurn, addition, lighten, screen, colorDodge, overlay, hardLight, softLight,
    difference, exclusion, hue, saturation, color, luminosity
};
// These names go into project records, so renaming one would make older records with that name
// read as another mode. The order must follow the enum, as must the key list in labelKey.
inline constexpr EnumNames<BlendMode, 17> kBlendModeNames{
    "normal", "darken", "multiply", "colorBurn", "addition", "lighten", "screen", "colorDodge", "overlay",
    "hardLight", "softLight", "difference", "exclusion", "hue", "saturation", "color", "luminosity"};
std::string_view labelKey(BlendMode m);
// Exact names only; anything else is normal.
BlendMode blendModeFromName(std::optional<std::string_view> name);

// Members left empty mean no change. There are no clear flags, since a track has no optional
// members: an envelope is removed by giving an empty one, for example volEnv set to an empty
// Points.
struct TrackChanges {
    std::optional<bool> muted, hidden, locked;
    std::optional<double> volume;
    std::optional<bool> soloed;
    std::optional<double> pan, eqLow, eqMid, eqHigh, eqLowFreq, eqMidFreq, eqMidQ, eqHighFreq;
    std::optional<BandEnvelopes> eqEnv;
    std::optional<Points> volEnv, panEnv;
    std::optional<BlendMode> compositeMode;
};

struct TimelineTrack {
    std::string id;
    std::string label;
    TrackKind kind = TrackKind::video;
    bool muted = false;
    bool hidden = false;
    bool locked = false;
    double volume = 1;
    bool soloed = false;
    double pan = 0;
    double eqLow = 0;
    double eqMid = 0;
    double eqHigh = 0;
    // This and the other number defaults are repeated in the field table of the source file.
    double eqLowFreq = 120;
    double eqMidFreq = 1000;
    double eqMidQ = 1;
    double eqHighFreq = 4000;
    BandEnvelopes eqEnv;  // frames on the timeline
    Points volEnv;
    Points panEnv;
    BlendMode compositeMode = BlendMode::normal;

    const Points& eqEnvFor(std::string_view band) const;
    // A single point is enough to count as automation.
    bool hasPanAuto() const { return !panEnv.empty(); }
    Json toJson() const;
    static TimelineTrack fromJson(const Json& object, const Path& at = json::kRoot);
    // `id`, `label` and `kind` are always kept; non-finite numbers are ignored.
    TimelineTrack copyWith(const TrackChanges& c) const;
    // Compares all members, the envelopes included. A NaN in a number would make a track unequal
    // even to itself.
    bool operator==(const TimelineTrack&) const = default;
};

}  // namespace talvo::bloc::editor::timeline
