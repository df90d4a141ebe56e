#pragma once
// One clip on a track, with the markers inside it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/timeline/record_json.hpp"
#include "bloc/editor/timeline/timeline_composition.hpp"
#include "bloc/editor/timeline/title_spec.hpp"

namespace talvo::bloc::editor::timeline {

enum class MarkerCategory { general, scene, cut, comment, todo, error };
inline constexpr EnumNames<MarkerCategory, 6> kMarkerCategoryNames{"general", "scene", "cut", "comment", "todo", "error"};
std::string_view labelKey(MarkerCategory c);
std::uint32_t displayColour(MarkerCategory c);
// The category of that name; general for any other name.
MarkerCategory markerCategoryFromName(std::optional<std::string_view> name);

struct ClipMarkerChanges {
    std::optional<double> position;
    std::optional<MarkerCategory> category;
    std::optional<std::string> label;
};

struct ClipMarker {
    double position = 0;  // from the clip's first frame
    MarkerCategory category = MarkerCategory::general;
    std::string label;

    Json toJson() const;
    static ClipMarker fromJson(const Json& object, const Path& at = json::kRoot);
    ClipMarker copyWith(const ClipMarkerChanges& c) const;
    bool operator==(const ClipMarker&) const = default;
};

// The six label colours, by name.
struct LabelColour {
    std::string_view name;
    std::uint32_t argb;
};
inline constexpr std::array<LabelColour, 6> kLabelColours{{{"red", 0xFFEF5350},
                                                           {"orange", 0xFFFFA726},
                                                           {"yellow", 0xFFFFEE58},
                                                           {"green", 0xFF66BB6A},
                                                           {"blue", 0xFF42A5F5},
                                                           {"purple", 0xFFAB47BC}}};

struct TimelineClip;

// Named replacements for TimelineClip::copyWith; a clear flag wins over a value given with it.
struct ClipChanges {
    std::optional<std::string> id, trackId, label;
    std::optional<std::uint32_t> colorLabel;
    std::optional<double> start, duration, sourceStart;
    std::optional<std::vector<ClipEffectInstance>> effects;
    std::optional<double> gain;
    std::optional<TitleSpec> title;
    std::optional<double> speed;
    std::optional<Points> speedRamp;
    std::optional<double> freezeAt;
    std::optional<bool> preservePitch, enabled;
    std::optional<std::string> groupId;
    std::optional<std::vector<ClipMarker>> markers;
    std::optional<double> pan, eqLow, eqMid, eqHigh;
    std::optional<Points> gainEnv, panEnv;
    std::optional<BandEnvelopes> eqEnv;
    std::optional<double> eqLowFreq, eqMidFreq, eqMidQ, eqHighFreq, reverb, compThreshold, compRatio;
    bool clearColorLabel = false;
    bool clearFreeze = false;
    bool clearGroup = false;
    bool clearSpeedRamp = false;
};

struct TimelineClip {
    std::string id;
    std::string trackId;
    std::string label;
    std::optional<std::uint32_t> colorLabel;
    double start = 0;
    double duration = 0;
    std::optional<std::string> path;         // none for title clips
    std::optional<std::string> generatorId;  // the engine generator of a title clip
    double sourceStart = 0;
    std::vector<ClipEffectInstance> effects;
    std::vector<OpaqueEffect> opaqueEffects;  // unregistered effects, written back at their places
    double gain = 1;
    ClipTransitionType transition = ClipTransitionType::dissolve;
    double transitionSoftness = 0.2;
    // The engine's transition of the clip as the mirror found it; never written.
    bool transitionUnderneath = false;
    bool transitionOut = false;
    double transitionLength = 0;
    bool transitionInvert = false;
    std::optional<TitleSpec> title;
    double speed = 1;  // negative plays the source backwards
    Points speedRamp;
    std::optional<double> freezeAt;
    bool preservePitch = false;
    bool enabled = true;
    std::optional<std::string> groupId;
    std::vector<ClipMarker> markers;
    double pan = 0;
    double eqLow = 0;
    double eqMid = 0;
    double eqHigh = 0;
    Points gainEnv;
    Points panEnv;
    BandEnvelopes eqEnv;
    double eqLowFreq = 120;
    double eqMidFreq = 1000;
    double eqMidQ = 1;
    double eqHighFreq = 4000;
    double reverb = 0;
    double compThreshold = 0;
    double compRatio = 1;
    OrderedMap<std::string> soundEffectIds;  // sound effect kind to engine effect id; never written
    // The members of its record this version does not read (a newer editor's), written back as read.
    Json unread;

    double end() const { return start + duration; }
    bool contains(double t) const { return start <= t && t < start + duration; }
    const Points& eqEnvFor(std::string_view band) const;

    Json toJson() const;
    static TimelineClip fromJson(const Json& object, const Path& at = json::kRoot);
    // Non-finite numbers are ignored: the field keeps its value.
    TimelineClip copyWith(const ClipChanges& c) const;
    bool operator==(const TimelineClip&) const = default;
};

}  // namespace talvo::bloc::editor::timeline
