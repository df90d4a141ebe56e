#pragma once
// Read-only views over the engine's describe and probe answers. A view keeps the object it was made
// from and reads a key each time it is asked; an absent or null key gives the key's default, a key
// of the wrong type is a json::DecodeError naming where it sits.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/engine/effect_view.hpp"
#include "service/engine/json_read.hpp"
#include "service/engine/model.hpp"

namespace talvo::service::engine {

using json::Json;

// The project session's mirror: the newest description of an object by id, or nullptr.
using MirrorLookup = std::function<const Json*(const std::string& id)>;

struct RangeView {
    RationalTime start;
    RationalTime duration;
    // {"start", "duration"} times; anything but an object is the zero range.
    static RangeView fromJson(const Json& value);
};

// One marker of a sequence, read directly by the timeline mirror.
class MarkerView {
public:
    explicit MarkerView(Json raw) : raw_(std::move(raw)) {}
    const Json& raw() const { return raw_; }

private:
    Json raw_;
};

// One source of the overview; its parts name files by "root" and "path".
class SourceView {
public:
    explicit SourceView(Json raw) : raw_(std::move(raw)) {}
    const Json& raw() const { return raw_; }
    std::string id() const;
    std::vector<Json> parts() const;

private:
    Json raw_;
};

class GeneratorView {
public:
    explicit GeneratorView(Json raw) : raw_(std::move(raw)) {}
    const Json& raw() const { return raw_; }
    std::string id() const;
    std::vector<Json> params() const;
    // The "value" object of the first parameter with that "name".
    std::optional<Json> value(std::string_view name) const;

private:
    Json raw_;
};

class ClipView {
public:
    explicit ClipView(Json raw) : raw_(std::move(raw)) {}
    const Json& raw() const { return raw_; }
    std::string id() const;
    std::string label() const;
    RangeView timeline() const;
    RangeView sourceRange() const;
    Json source() const;
    // The media source, or none for a generator clip.
    std::optional<std::string> sourceId() const;
    std::optional<std::string> generatorId() const;
    Json gain() const;
    Json timeMap() const;
    // A constant speed as (numerator, denominator); none for a ramped or frozen time map.
    std::optional<std::pair<std::int64_t, std::int64_t>> speed() const;
    std::optional<Json> freeze() const;
    bool pitchPreserve() const;
    std::optional<Json> transition() const;
    std::vector<EffectView> effects() const;

private:
    Json raw_;
};

class TrackView {
public:
    TrackView(Json raw, MirrorLookup mirror) : raw_(std::move(raw)), mirror_(std::move(mirror)) {}
    const Json& raw() const { return raw_; }
    std::string id() const;
    std::string name() const;
    std::string kind() const;
    bool muted() const;
    bool solo() const;
    bool locked() const;
    std::string blend() const;
    std::vector<EffectView> effects() const;
    // Each clip as the mirror holds it when it holds it, else as listed.
    std::vector<ClipView> clips() const;

private:
    Json raw_;
    MirrorLookup mirror_;
};

class SequenceView {
public:
    SequenceView(Json raw, MirrorLookup mirror) : raw_(std::move(raw)), mirror_(std::move(mirror)) {}
    const Json& raw() const { return raw_; }
    std::string id() const;
    // Each track as the mirror holds it when it holds it, else as listed.
    std::vector<TrackView> tracks() const;
    std::vector<MarkerView> markers() const;

private:
    Json raw_;
    MirrorLookup mirror_;
};

struct SequenceSummary {
    std::string id;
    static SequenceSummary fromJson(const Json& object, const json::Path& at = json::kRoot);
};

// The answer to {"project": true}.
struct ProjectOverview {
    std::int64_t revision = 0;
    Json profile = Json::object();
    std::vector<SequenceSummary> sequences;
    std::vector<SourceView> sources;
    std::vector<GeneratorView> generators;

    static ProjectOverview fromJson(const Json& object);
    const GeneratorView* generator(std::string_view id) const;
    TimeGrid grid() const { return TimeGrid::fromProfile(profile); }
};

// What the application takes of a probe: the length in seconds, whether there is a picture and
// sound, and whether the picture is a single image (a still, which lasts as long as it is placed).
struct MediaProbe {
    double duration = 0.0;
    bool hasAudio = false;
    bool hasVideo = true;
    bool still = false;
    static constexpr double kStillSeconds = 5.0;
    // The length a placed clip of this file takes: a still's is 5 s, else the file's; 0 when unknown.
    double placedLength() const { return still ? kStillSeconds : duration; }
    static MediaProbe fromJson(const Json& object);
};

}  // namespace talvo::service::engine
