#pragma once
// The application's model of effects on clips: keyframe curves, effect instances and the
// definitions they name.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/ordered_map.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

using json::Json;

// The declaration order is the number written in JSON.
enum class KeyInterp { linear, smooth, hold, bezier, easeIn, easeOut, easeInOut };
inline constexpr int kKeyInterpCount = 7;

struct Keyframe {
    std::int32_t frame = 0;
    double value = 0.0;
    KeyInterp interp = KeyInterp::linear;
    double outDf = 0.0;
    double outDv = 0.0;
    double inDf = 0.0;
    double inDv = 0.0;

    bool hasHandles() const { return outDf != 0 || outDv != 0 || inDf != 0 || inDv != 0; }
    bool operator==(const Keyframe&) const = default;
};

// The y of the easing curve (0,0) c1 c2 (1,1) where its x equals x, solved as the engine solves it.
double bezierUnit(double c1x, double c1y, double c2x, double c2y, double x);

// The ease kinds' fixed control points {c1x, c1y, c2x, c2y}; the engine is sent the same ones.
std::array<double, 4> easeControlPoints(KeyInterp ease);

// At least one key, frames strictly increasing.
class Keyframes {
public:
    Keyframes();  // one key {0, 0.0}
    // Sorts (stably) and keeps the last key given for a frame; no keys give one key {0, 0.0}.
    explicit Keyframes(std::vector<Keyframe> keys);
    static Keyframes constant(double value);

    const std::vector<Keyframe>& keys() const { return keys_; }
    bool isStatic() const { return keys_.size() == 1; }

    // The value the engine renders at the frame.
    double valueAt(std::int64_t frame) const;
    bool hasPointAt(std::int64_t frame) const;

    // Each step leaves the receiver alone; non-finite numbers are ignored (the receiver comes back).
    Keyframes withPoint(std::int32_t frame, double value) const;
    Keyframes withoutPoint(std::int32_t frame) const;
    Keyframes withInterpAt(std::int32_t frame, KeyInterp interp) const;
    Keyframes withHandle(std::int32_t frame, std::optional<double> inDf, std::optional<double> inDv,
                         std::optional<double> outDf, std::optional<double> outDv) const;
    Keyframes remappedTo(double fromMin, double fromMax, double toMin, double toMax) const;

    // Keys of two, three or seven numbers, the shortest that holds each key.
    Json toJson() const;
    static Keyframes fromJson(const Json& value, const json::Path& at = json::kRoot);

    bool operator==(const Keyframes&) const = default;

private:
    struct Sorted {};
    Keyframes(Sorted, std::vector<Keyframe> keys) : keys_(std::move(keys)) {}
    std::vector<Keyframe> keys_;
};

enum class EffectCategory { color, blur, stylize, transform, key, audio };
// Sound effects work on sound clips, the others on pictures.
inline bool fitsClip(EffectCategory category, bool soundClip) { return (category == EffectCategory::audio) == soundClip; }

struct EffectParam {
    std::string id;
    std::string nameKey;
    std::string type;        // the catalogue's parameter type
    bool animatable = false;
    double min = 0;
    double max = 0;
    double defaultValue = 0;  // for a choice, the index of its default option
    std::string unit;
    bool isColor = false;
    std::uint32_t defaultColor = 0xFFFFFFFF;
    bool isAsset = false;
    std::vector<std::string> accepts;
    std::vector<std::string> choices;  // option texts, shown as they are and sent as the values

    std::string name() const;
    bool isChoice() const { return !isColor && !isAsset && !choices.empty(); }
};

struct EffectDef {
    std::string id;
    std::string nameKey;
    EffectCategory category = EffectCategory::color;
    std::vector<EffectParam> params;
    bool hasCurveEditor = false;
    bool isStabiliser = false;

    std::string name() const;
};

using CurvePoint = std::array<double, 2>;

struct EffectChanges {
    std::optional<bool> enabled;
    std::optional<OrderedMap<Keyframes>> params;
    std::optional<OrderedMap<std::uint32_t>> colors;
    std::optional<OrderedMap<std::string>> files;
    std::optional<OrderedMap<std::vector<CurvePoint>>> curves;
};

struct ClipEffectInstance {
    std::string defId;
    std::optional<std::string> id;  // the engine's own id; never written
    bool enabled = true;
    OrderedMap<Keyframes> params;
    OrderedMap<std::uint32_t> colors;
    OrderedMap<std::string> files;
    OrderedMap<std::vector<CurvePoint>> curves;

    static ClipEffectInstance fromDef(const EffectDef& def);
    // Nothing when "def" is absent or names no registered definition.
    static std::optional<ClipEffectInstance> fromJson(const Json& object, const json::Path& at = json::kRoot);
    // Reads every member whatever the registry holds (type errors still fail).
    static ClipEffectInstance decode(const Json& object, const json::Path& at = json::kRoot);
    Json toJson() const;

    ClipEffectInstance withParam(std::string paramId, Keyframes keys) const;
    ClipEffectInstance withColor(std::string paramId, std::uint32_t argb) const;
    ClipEffectInstance withFile(std::string paramId, std::string path) const;
    ClipEffectInstance copyWith(const EffectChanges& changes) const;
    std::shared_ptr<const EffectDef> def() const;
    bool isAnimated() const;

    bool operator==(const ClipEffectInstance&) const = default;
};

// An effect whose definition is not registered (no engine, or one a newer engine dropped): kept as it
// was read, at its index among the effects, and written back there unchanged.
struct OpaqueEffect {
    std::size_t index = 0;
    Json json;
    bool operator==(const OpaqueEffect&) const = default;
};

// Reads an effect array: registered effects into `effects`, unregistered ones into `opaque`, effects
// without a "def" and non-objects dropped. A value that is not an array gives nothing.
void readEffects(const Json& value, const json::Path& at, std::vector<ClipEffectInstance>& effects,
                 std::vector<OpaqueEffect>& opaque);
// The effect array with the opaque effects back at their indices.
Json writeEffects(const std::vector<ClipEffectInstance>& effects, const std::vector<OpaqueEffect>& opaque);

}  // namespace talvo::bloc::editor
