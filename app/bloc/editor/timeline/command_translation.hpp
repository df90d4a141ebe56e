#pragma once
// Stateless translations between the timeline's values and the engine's vocabulary. None fails:
// malformed engine values give stated defaults.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"
#include "bloc/editor/timeline/timeline_track.hpp"
#include "service/engine/catalog.hpp"
#include "service/engine/model.hpp"

namespace talvo::bloc::editor::timeline {

// The engine-facing form of one effect of a clip.
struct EffectLayout {
    std::optional<std::string> id;  // none until the engine has named the effect
    std::string kind;
    std::int64_t version = 1;
    bool enabled = true;
    // Keyframed numbers: scalars, integers, flags and the option index of a choice. One key goes as
    // a static value, more as a curve where the parameter is animatable.
    OrderedMap<Keyframes> params;
    OrderedMap<std::string> assets;  // file paths; the engine is sent the imported file's hash
    OrderedMap<std::string> texts;   // text and font parameters
    OrderedMap<std::vector<Keyframes>> vectors;  // one track per component of a vec2 or vec3
    OrderedMap<std::uint32_t> colours;           // ARGB
    OrderedMap<std::vector<std::array<double, 2>>> points;  // curve-editor channels by their own names
    // Parameters that are envelopes: sent as a curve even with one key, so a first point stays a
    // point of an envelope instead of becoming a constant.
    std::vector<std::string> envelopes;
    bool operator==(const EffectLayout&) const = default;
};

// "linear", "smooth", "hold" or {"bezier": {"c1", "c2"}} for the segment that starts at `key`.
Json interpOf(const Keyframe& key, const Keyframe* next);
KeyInterp interpFrom(const Json& value);
// A list of exactly two numbers.
std::optional<std::array<double, 2>> pointOf(const Json& value);
// One curve point per key: {"at", "value" (or {kind: value}), "interp"}.
Json curveOf(const service::engine::TimeGrid& grid, const Keyframes& keys,
             std::optional<std::string_view> valueKind = std::nullopt);

struct SpeedRatio {
    std::int64_t den = 1;
    std::int64_t num = 1;
    bool operator==(const SpeedRatio&) const = default;
};
SpeedRatio speedRatio(double speed);

struct EngineTransition {
    std::string_view kind;
    std::optional<double> angle;  // the one fixed parameter that occurs
};
EngineTransition transitionOf(ClipTransitionType type);
ClipTransitionType transitionFrom(std::string_view kind, double angleDegrees);
bool transitionHasDirection(ClipTransitionType type);

// Ramps and envelopes as keys; N is the clip's length in whole frames.
Keyframes rampOf(const Points& ramp, std::int64_t frames);
Points rampFrom(const Keyframes& keys, std::int64_t frames);
Keyframes envelopeOf(const Points& points);

// The engine-facing form of an effect instance, by the catalogue types of `descriptor` (the entry of
// its kind, or none). A vector parameter is held as one number: it is every component when the
// catalogue default's components are all equal (a scale, a lift, a centre), else the first
// component beside the others' defaults. Text and font parameters take their text from `files`.
EffectLayout effectLayoutOf(const ClipEffectInstance& effect, const service::engine::EffectDescriptor* descriptor);

// The equaliser's shape: the engine's default, which a clip without an equaliser there shows.
struct EqShape {
    double lowFreq, midFreq, midQ, highFreq;
};
inline constexpr EqShape kEngineEqShape{100, 800, 1, 8000};

// The clip's sound settings as up to four engine effects (pan, EQ, reverb, compressor).
std::vector<EffectLayout> soundStackOf(const TimelineClip& clip,
                                       const std::function<std::int64_t(std::string_view kind)>& versionOf);

// A track's mixer values as engine effects on the track, each only where it changes the sound or
// was chosen: the equaliser (as a clip's), the pan, and the fader's level, a compressor at ratio 1
// whose make-up gain is the level in dB (the engine has no plain gain effect). `ids` names the
// engine effects the track has, by kind.
std::vector<EffectLayout> trackSoundStackOf(const TimelineTrack& track, const OrderedMap<std::string>& ids,
                                            const std::function<std::int64_t(std::string_view kind)>& versionOf);
// The kind that carries a track's level.
inline constexpr std::string_view kTrackLevelKind = "talvo.audio.compressor";
// A linear level in dB and back; at or below kSilentDb the level is 0.
inline constexpr double kSilentDb = -120;
double levelDb(double level);
double levelOf(double db);

bool sameTrack(const Keyframes* a, const Keyframes* b);
bool sameParamValue(const Json& a, const Json& b);

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor::timeline {

// The engine's blend id for a mode; modes the engine lacks (hue, saturation, color, luminosity)
// blend normally there.
std::string_view engineBlendName(BlendMode mode);

}  // namespace talvo::bloc::editor::timeline
