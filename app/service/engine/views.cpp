/*
 * Decodes the engine's JSON answers in two ways. Sequence, track and clip views keep their object
 * and look a key up when asked, while the overview and the probe are read through once by their
 * fromJson functions. A sequence hands its mirror lookup down to its tracks, and they use it for
 * their clips, so a walk from the top meets the mirror's newer descriptions at both levels. The
 * helpers at the top hold the shared rules for fallbacks and lists.
 */
#include "service/engine/views.hpp"

#include <charconv>

namespace talvo::service::engine {

using namespace talvo::json;

namespace {

// Accepts a whole decimal integer and nothing else. Empty text, a leading plus, a value too big
// for 64 bits and trailing characters all give none.
std::optional<std::int64_t> integerText(std::string_view s) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops quietly at the first non-digit, so "12x" would read as 12 without the check
    // on end.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The fallback covers an absent or null key; a value of the wrong type still throws.
Json optObject(const Json& o, std::string_view key, const Path& at, Json fallback) {
    auto v = maybeObject(o, key, at);
    return v ? std::move(*v) : std::move(fallback);
}

std::vector<Json> objects(const Json& o, std::string_view key) {
    std::vector<Json> out;
    eachObject(o, key, kRoot, [&](const Json& e, const Path&) { out.push_back(e); });
    return out;
}

std::vector<EffectView> effectsOf(const Json& o) {
    std::vector<EffectView> out;
    eachObject(o, "effects", kRoot, [&](const Json& e, const Path&) { out.emplace_back(e); });
    return out;
}

// A listed element, or the mirror's newer description of the object with its id.
const Json& resolved(const Json& element, const Path& at, const MirrorLookup& mirror) {
    // The result may refer into the mirror rather than to the element. The callers copy it into a
    // view at once, so no view depends on the mirror's storage afterwards.
    if (!mirror) return element;
    const Json* held = mirror(optText(element, "id", at));
    return held ? *held : element;
}

}  // namespace

RangeView RangeView::fromJson(const Json& value) {
    if (!value.is_object()) return {};
    // The contains() test is needed because [] on a const object has no defined result for a
    // missing key. A range with only a start therefore gets a default duration.
    const auto at = [&](const char* key) { return value.contains(key) ? timeOf(value[key]) : RationalTime{}; };
    return RangeView{at("start"), at("duration")};
}

std::string SourceView::id() const { return optText(raw_, "id", kRoot); }
std::vector<Json> SourceView::parts() const { return objects(raw_, "parts"); }

std::string GeneratorView::id() const { return optText(raw_, "id", kRoot); }
std::vector<Json> GeneratorView::params() const { return objects(raw_, "params"); }
std::optional<Json> GeneratorView::value(std::string_view name) const { return parameterValue(raw_, name); }

std::string ClipView::id() const { return optText(raw_, "id", kRoot); }
std::string ClipView::label() const { return optText(raw_, "label", kRoot); }
RangeView ClipView::timeline() const {
    const Json* v = find(raw_, "timeline");
    return v ? RangeView::fromJson(*v) : RangeView{};
}
RangeView ClipView::sourceRange() const {
    const Json* v = find(raw_, "source_range");
    return v ? RangeView::fromJson(*v) : RangeView{};
}
Json ClipView::source() const { return optObject(raw_, "source", kRoot, Json::object()); }
// The outer "source" object holds either a "source" or a "generator" identifier, hence the key
// read inside an object of the same name. The child path makes a decode error name the inner key.
std::optional<std::string> ClipView::sourceId() const {
    return maybeText(source(), "source", kRoot.child("source"));
}
std::optional<std::string> ClipView::generatorId() const {
    return maybeText(source(), "generator", kRoot.child("source"));
}
Json ClipView::gain() const { return optObject(raw_, "gain", kRoot, Json{{"static", 1.0}}); }
// With no time map the constant "1" stands in, so speed() answers 1/1 for such a clip.
Json ClipView::timeMap() const { return optObject(raw_, "time_map", kRoot, Json{{"constant", "1"}}); }
// Reads "3/2" as (3, 2) and "2" as (2, 1). The fraction is not reduced: "50/100" stays (50, 100).
// Text such as "3/" or "1/2/3" gives none, since the part after the first slash is not an integer.
std::optional<std::pair<std::int64_t, std::int64_t>> ClipView::speed() const {
    // Kept in a local because the pointer and the string view below refer into it; timeMap()
    // returns a temporary.
    const Json map = timeMap();
    const Json* constant = find(map, "constant");
    if (!constant || !constant->is_string()) return std::nullopt;
    const std::string_view s = constant->get_ref<const std::string&>();
    const auto slash = s.find('/');
    // Without a slash the position is npos, and substr then takes the whole text as the numerator.
    const auto num = integerText(s.substr(0, slash));
    const auto den = slash == std::string_view::npos ? std::optional<std::int64_t>(1) : integerText(s.substr(slash + 1));
    if (!num || !den) return std::nullopt;
    return std::pair{*num, *den};
}
std::optional<Json> ClipView::freeze() const { return maybeObject(timeMap(), "freeze", kRoot.child("time_map")); }
bool ClipView::pitchPreserve() const { return optBool(raw_, "pitch_preserve", kRoot, false); }
std::optional<Json> ClipView::transition() const { return maybeObject(raw_, "transition", kRoot); }
std::vector<EffectView> ClipView::effects() const { return effectsOf(raw_); }

std::string TrackView::id() const { return optText(raw_, "id", kRoot); }
std::string TrackView::name() const { return optText(raw_, "name", kRoot); }
std::string TrackView::kind() const { return optText(raw_, "kind", kRoot, "video"); }
bool TrackView::muted() const { return optBool(raw_, "muted", kRoot, false); }
bool TrackView::solo() const { return optBool(raw_, "solo", kRoot, false); }
bool TrackView::locked() const { return optBool(raw_, "locked", kRoot, false); }
std::string TrackView::blend() const { return optText(raw_, "blend", kRoot, "normal"); }
std::vector<EffectView> TrackView::effects() const { return effectsOf(raw_); }
// Clips are resolved when asked for, so an edit to one clip shows up even if this track's own
// listing is older. Effects, by contrast, come straight from the held object.
std::vector<ClipView> TrackView::clips() const {
    std::vector<ClipView> out;
    eachObject(raw_, "clips", kRoot,
               [&](const Json& c, const Path& at) { out.emplace_back(resolved(c, at, mirror_)); });
    return out;
}

std::string SequenceView::id() const { return optText(raw_, "id", kRoot); }
// The lookup goes to resolved() for the track itself and again into the new view, which needs it
// to resolve its clips.
std::vector<TrackView> SequenceView::tracks() const {
    std::vector<TrackView> out;
    eachObject(raw_, "tracks", kRoot,
               [&](const Json& t, const Path& at) { out.emplace_back(resolved(t, at, mirror_), mirror_); });
    return out;
}
// Markers are taken as listed in the sequence, without a mirror lookup.
std::vector<MarkerView> SequenceView::markers() const {
    std::vector<MarkerView> out;
    eachObject(raw_, "markers", kRoot, [&](const Json& m, const Path&) { out.emplace_back(m); });
    return out;
}

SequenceSummary SequenceSummary::fromJson(const Json& object, const Path& at) {
    requireObject(object, at);
    // Name and version are read only so that a wrong type is refused here; their values are
    // dropped.
    optText(object, "name", at);
    maybeNumber(object, "version", at);
    return SequenceSummary{optText(object, "id", at)};
}

ProjectOverview ProjectOverview::fromJson(const Json& object) {
    requireObject(object, kRoot);
    ProjectOverview o;
    o.revision = maybeWhole(object, "revision", kRoot).value_or(0);
    o.profile = optObject(object, "profile", kRoot, Json::object());
    eachObject(object, "sequences", kRoot,
               [&](const Json& s, const Path& at) { o.sequences.push_back(SequenceSummary::fromJson(s, at)); });
    eachObject(object, "sources", kRoot, [&](const Json& s, const Path&) { o.sources.emplace_back(s); });
    eachObject(object, "generators", kRoot, [&](const Json& g, const Path&) { o.generators.emplace_back(g); });
    return o;
}

// A linear search in which the first match wins. The pointer refers into the generators vector, so
// it is valid only while this overview lives and that vector is unchanged.
const GeneratorView* ProjectOverview::generator(std::string_view id) const {
    for (const auto& g : generators)
        if (g.id() == id) return &g;
    return nullptr;
}

MediaProbe MediaProbe::fromJson(const Json& object) {
    requireObject(object, kRoot);
    MediaProbe probe;
    // The struct's default is true, so it has to be cleared before looking for a picture.
    probe.hasVideo = false;
    if (auto video = maybeObject(object, "video", kRoot)) {
        probe.hasVideo = true;
        const Path videoAt = kRoot.child("video");
        // Size and rate are checked for type and not kept.
        maybeNumber(*video, "width", videoAt);
        maybeNumber(*video, "height", videoAt);
        if (auto rate = maybeObject(*video, "rate", videoAt)) {
            maybeNumber(*rate, "num", videoAt.child("rate"));
            maybeNumber(*rate, "den", videoAt.child("rate"));
        }
    }
    // Must follow the video step, because the still test uses hasVideo. Without a duration the
    // length stays 0 and the file is not a still.
    if (auto duration = maybeObject(object, "duration", kRoot)) {
        const Path durationAt = kRoot.child("duration");
        const double value = optNumber(*duration, "value", durationAt, 0);
        const double num = optNumber(*duration, "num", durationAt, 1);
        const double den = optNumber(*duration, "den", durationAt, 1);
        // The value counts units of num/den seconds: 250 with 1/25 gives 250 * 1 / 25 = 10 s. A
        // zero denominator gives 0, the unknown length. A picture with value 1 is a still, and
        // placedLength() then answers 5 s whatever was computed here.
        probe.duration = den == 0 ? 0.0 : value * num / den;
        // With a picture the duration counts its frames: one frame is a single image.
        probe.still = probe.hasVideo && value <= 1;
    }
    // Presence alone decides; what the audio entry holds is not read.
    probe.hasAudio = find(object, "audio") != nullptr;
    return probe;
}

}  // namespace talvo::service::engine
