// The engine's mirrored sequence read back into the timeline state.
#include "bloc/editor/timeline/mirror_projection.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/timeline/command_translation.hpp"

namespace talvo::bloc::editor::timeline {

namespace {

using service::engine::roundHalfAway;
using service::engine::TimeGrid;
using service::engine::timeOf;

// An effect of one of these kinds becomes plain fields of the clip (pan, equaliser, reverb,
// compressor) and is kept out of its effect list. A kind added here therefore also needs its
// values read in clipOf, or they vanish from the state.
constexpr std::array<std::string_view, 4> kSoundKinds{"talvo.audio.pan", "talvo.audio.eq", "talvo.audio.reverb",
                                                      "talvo.audio.compressor"};

bool isSoundKind(std::string_view kind) {
    return std::find(kSoundKinds.begin(), kSoundKinds.end(), kind) != kSoundKinds.end();
}

// A text member the engine always writes as text: absent gives the fallback, another type throws.
std::string textOf(const Json& o, std::string_view key, const Path& at, std::string_view fallback = {}) {
    // A value that is no object reads like an object without the member, so a stray list entry
    // gives the fallback here while a member of the wrong type still throws.
    return o.is_object() ? json::optText(o, key, at, fallback) : std::string(fallback);
}

bool flagOf(const Json& o, std::string_view key, const Path& at, bool fallback = false) {
    return o.is_object() ? json::optBool(o, key, at, fallback) : fallback;
}

// Null stands for both "not an object" and "no such member", which lets the readers below chain
// lookups and test once at the end. The pointer leads into the given value and lives no longer
// than it does.
const Json* member(const Json& o, std::string_view key) { return o.is_object() ? json::find(o, key) : nullptr; }

// An absent time counts as zero seconds; a present one goes to timeOf whatever its shape, so
// callers with doubtful input check for an object first.
double secondsOf(const Json* time) { return time ? timeOf(*time).seconds() : 0.0; }

struct Range {
    double start = 0, duration = 0;
};

// A missing range, or one that is no object, reads as start 0 and duration 0, and each missing
// half is 0 by itself.
Range rangeOf(const Json* v) {
    if (!v || !v->is_object()) return {};
    return {secondsOf(member(*v, "start")), secondsOf(member(*v, "duration"))};
}

// The grid is a rate num/den in frames per second: at 30000/1001, 2 s is 59.94 and gives frame 60.
// A zero denominator gives frame 0 instead of a division by zero, and the clamp comes before the
// narrowing cast so that a far time stops at the end of the 32-bit range rather than wrapping.
std::int32_t frameOf(const TimeGrid& grid, double seconds) {
    const double f = grid.den == 0 ? 0 : seconds * static_cast<double>(grid.num) / static_cast<double>(grid.den);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(roundHalfAway(f), INT32_MIN, INT32_MAX));
}

// The static content of a parameter value: the "static" entry itself when it is not a map, else
// its entry of that kind (its first entry without a kind).
const Json* paramContent(const Json* value, std::optional<std::string_view> kind = std::nullopt) {
    // {"static": 3} gives 3 and {"static": {"scalar": 0.5}} gives 0.5; asking the second for the
    // kind "bool" gives null. A value that holds just a curve has no static content and gives null
    // too.
    const Json* s = value ? member(*value, "static") : nullptr;
    if (!s) return nullptr;
    if (!s->is_object()) return s;
    // The first entry is read through begin(), which must not be dereferenced on an empty map.
    if (s->empty()) return nullptr;
    if (!kind) return &s->begin().value();
    return member(*s, *kind);
}

// Takes a bare number alone: {"static": 2} gives 2, while a typed {"static": {"scalar": 2}} gives
// the fallback. Typed values go through paramContent.
double staticNumber(const Json* value, double fallback = 1) {
    const Json* s = value ? member(*value, "static") : nullptr;
    return s && s->is_number() ? s->get<double>() : fallback;
}

// Accepts a bare 0.5 as well as a typed {"scalar": 0.5}, whose key is not looked at.
std::optional<double> numberIn(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_object() && !v.empty() && v.begin().value().is_number()) return v.begin().value().get<double>();
    return std::nullopt;
}

// The first component of a typed vector value, {"vec2": [x, y]} or {"vec3": [x, y, z]}.
std::optional<double> firstComponentIn(const Json& v) {
    // {"vec2": [0.25, 0.5]} gives 0.25. An empty list, or a first component that is no number,
    // gives nothing, so the caller skips the point or leaves the parameter unset.
    if (!v.is_object() || v.empty()) return std::nullopt;
    const Json& c = v.begin().value();
    if (!c.is_array() || c.empty() || !c[0].is_number()) return std::nullopt;
    return c[0].get<double>();
}

// `vector`: each point's value is a vector whose first component is the key's value.
std::optional<Keyframes> keyframesOf(const Json* value, const TimeGrid& grid, bool vector = false) {
    // Nothing is returned both when there is no curve and when none of its points can be read.
    // Callers rely on that to fall back to the static value, so an empty Keyframes must not be
    // returned instead.
    const Json* curve = value ? member(*value, "curve") : nullptr;
    if (!curve || !curve->is_array()) return std::nullopt;
    std::vector<Keyframe> keys;
    for (const auto& p : *curve) {
        const Json* at = member(p, "at");
        const Json* v = member(p, "value");
        // A point without a readable time or value is passed over and the rest of the curve still
        // counts.
        if (!at || !at->is_object() || !v) continue;
        auto n = vector ? firstComponentIn(*v) : numberIn(*v);
        if (!n) continue;
        Keyframe k;
        // Keys sit on whole frames: at 25 frames per second a point at 1.01 s is 25.25 and lands
        // on frame 25. Two points closer than a frame can thus share one.
        k.frame = frameOf(grid, timeOf(*at).seconds());
        k.value = *n;
        const Json* interp = member(p, "interp");
        k.interp = interp ? interpFrom(*interp) : KeyInterp::linear;
        keys.push_back(k);
    }
    if (keys.empty()) return std::nullopt;
    return Keyframes(std::move(keys));
}

// The "value" of the first entry of "params" with that name.
const Json* paramValue(const Json& owner, std::string_view name) {
    // The search ends at the first entry of that name even if it has no "value", in which case the
    // result is null and a later entry of the same name is not tried.
    const Json* params = member(owner, "params");
    if (!params || !params->is_array()) return nullptr;
    for (const auto& p : *params) {
        const Json* n = member(p, "name");
        if (n && n->is_string() && n->get_ref<const std::string&>() == name) return member(p, "value");
    }
    return nullptr;
}

std::uint32_t argbOf(const Json* content, std::uint32_t fallback) {
    // A colour needs at least three components; with fewer, or with no list at all, the fallback
    // is used whole rather than mixed in per channel.
    if (!content || !content->is_array() || content->size() < 3) return fallback;
    auto channel = [&](std::size_t i) -> std::uint32_t {
        // A component that is no number counts as full, 255, while a number is clamped to 0..1
        // first so that its byte cannot spill into the neighbouring channel.
        if (i >= content->size() || !(*content)[i].is_number()) return 255;
        const double v = std::clamp((*content)[i].get<double>(), 0.0, 1.0);
        return static_cast<std::uint32_t>(roundHalfAway(v * 255));
    };
    // The list runs red, green, blue, alpha but alpha is packed on top, and three components mean
    // opaque: [1, 0.5, 0] becomes 0xFFFF8000, since 0.5 * 255 = 127.5 rounds to 128.
    const std::uint32_t a = content->size() >= 4 ? channel(3) : 255;
    return (a << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
}

// The curve-editor channel a points parameter fills.
std::optional<std::string> curveChannel(std::string_view param) {
    // These names are the ones the clip's curves are stored under; points of a parameter with
    // another name are dropped by effectOf.
    if (param == "master") return "master";
    if (param == "red") return "r";
    if (param == "green") return "g";
    if (param == "blue") return "b";
    return std::nullopt;
}

const service::engine::EffectDescriptor* effectDescriptorOf(const service::engine::EngineCatalog* catalogue,
                                                            std::string_view kind) {
    // Null covers a catalogue that is not there and a kind it does not list. effectOf then works
    // without parameter types and tells values apart by their JSON shape alone.
    if (!catalogue) return nullptr;
    for (const auto& e : catalogue->effects)
        if (e.id == kind) return &e;
    return nullptr;
}


// Sorts each parameter into one of the instance's maps: numbers and curves into params, paths and
// texts into files, then colors and curves. The catalogue's type settles vectors first, a readable
// curve comes next and the static content last. What fits none of these is left unset rather than
// failing the projection.
ClipEffectInstance effectOf(const Json& e, const Path& at, const ProjectionInput& in) {
    const TimeGrid& grid = in.grid;
    const service::engine::EngineCatalog* catalogue = in.catalogue;
    // The engine holds a file parameter as its content hash; the clip keeps the file's path.
    auto file = [&](const std::string& hash) {
        if (in.assetPath)
            if (auto path = in.assetPath(hash)) return *path;
        // Without a lookup, or when it has no answer for this hash, the hash itself stays as the
        // value, so the parameter is not lost.
        return hash;
    };
    ClipEffectInstance out;
    out.defId = textOf(e, "kind", at);
    if (auto id = member(e, "id"); id && id->is_string()) out.id = id->get<std::string>();
    out.enabled = flagOf(e, "enabled", at, true);
    const Json* params = member(e, "params");
    // An effect without a parameter list still keeps its kind, id and enabled flag.
    if (!params || !params->is_array()) return out;
    const service::engine::EffectDescriptor* entry = effectDescriptorOf(catalogue, out.defId);
    for (const auto& p : *params) {
        const Json* n = member(p, "name");
        const Json* v = member(p, "value");
        if (!n || !n->is_string() || !v || !v->is_object()) continue;
        const std::string& name = n->get_ref<const std::string&>();
        const auto* d = entry ? entry->param(name) : nullptr;
        // The type stays empty without a descriptor. A vector then misses the branch below and
        // matches none of the static kinds, so it is not carried over.
        const std::string_view type = d ? std::string_view(d->type) : std::string_view();
        // A vector is held as one number, its first component, as the layouts send it.
        if (type == "vec2" || type == "vec3") {
            if (auto keys = keyframesOf(v, grid, true)) out.params.set(name, std::move(*keys));
            else if (const Json* s = member(*v, "static"))
                if (auto x = firstComponentIn(*s)) out.params.set(name, Keyframes::constant(*x));
            continue;
        }
        // Must come before the static content: a parameter holding both a curve and a static value
        // is taken as animated.
        if (auto keys = keyframesOf(v, grid)) {
            out.params.set(name, std::move(*keys));
            continue;
        }
        const Json* s = member(*v, "static");
        if (!s) continue;
        if (s->is_number()) {
            out.params.set(name, Keyframes::constant(s->get<double>()));
            continue;
        }
        // A bare string is taken for a file's hash; typed strings are told apart further down by
        // their key.
        if (s->is_string()) {
            out.files.set(name, file(s->get<std::string>()));
            continue;
        }
        if (!s->is_object() || s->empty()) continue;
        // A typed value is a map such as {"scalar": 0.5}: the key of its first entry says how the
        // content is to be read. Flags become the constants 1 and 0, as params holds numbers.
        const std::string& kind = s->begin().key();
        const Json& content = s->begin().value();
        if (kind == "asset" && content.is_string()) out.files.set(name, file(content.get<std::string>()));
        else if ((kind == "scalar" || kind == "integer") && content.is_number())
            out.params.set(name, Keyframes::constant(content.get<double>()));
        else if (kind == "bool" && content.is_boolean())
            out.params.set(name, Keyframes::constant(content.get<bool>() ? 1.0 : 0.0));
        else if (kind == "colour") out.colors.set(name, argbOf(&content, 0xFFFFFFFF));
        else if (kind == "points" && content.is_array()) {
            auto channel = curveChannel(name);
            if (!channel) continue;
            std::vector<CurvePoint> pts;
            for (const auto& q : content)
                if (auto pt = pointOf(q)) pts.push_back({(*pt)[0], (*pt)[1]});
            // Unreadable points are left out, and the channel is set even if none remain, to an
            // empty list.
            out.curves.set(*channel, std::move(pts));
        } else if (kind == "text" && content.is_string()) {
            // Without a descriptor a text cannot be told from a choice, so it is skipped.
            if (!d) continue;
            const std::string& text = content.get_ref<const std::string&>();
            // A text or font is kept beside the file paths; a choice comes back as its option's index.
            if (type == "text" || type == "font") {
                out.files.set(name, text);
                continue;
            }
            // With the options "soft", "hard", "mix" the text "mix" becomes the constant 2. The
            // number depends on the catalogue's order, and a text that is not among the options
            // leaves the parameter unset.
            auto it = std::find(d->options.begin(), d->options.end(), text);
            if (it != d->options.end())
                out.params.set(name, Keyframes::constant(static_cast<double>(it - d->options.begin())));
        }
    }
    return out;
}

struct Material {
    std::string label;
    std::optional<std::string> path;
};

// The first place with that name wins; an unknown root gives nothing and the caller tries the next
// part.
std::optional<std::string> folderOf(const std::vector<std::pair<std::string, std::string>>& places, std::string_view root) {
    for (const auto& [name, folder] : places)
        if (name == root) return folder;
    return std::nullopt;
}

// Built once per projection and keyed by source id, so that clipOf finds a clip's label and path
// without searching the overview again. A source whose parts give no path is still entered, with
// its label.
std::unordered_map<std::string, Material> materials(const ProjectionInput& in) {
    std::unordered_map<std::string, Material> out;
    const Json* sources = in.overview ? member(*in.overview, "sources") : nullptr;
    if (!sources || !sources->is_array()) return out;
    static const Path at = json::kRoot.child("sources");
    for (const auto& s : *sources) {
        Material m;
        m.label = textOf(s, "label", at);
        if (const Json* parts = member(s, "parts"); parts && parts->is_array())
            for (const auto& p : *parts) {
                const Json* path = member(p, "path");
                const Json* root = member(p, "root");
                if (!path || !path->is_string() || path->get_ref<const std::string&>().empty()) continue;
                if (!root || !root->is_string()) continue;
                auto folder = folderOf(in.places, root->get_ref<const std::string&>());
                if (!folder) continue;
                // The stored path is relative to a named root: root folder "/media" and path
                // "a/b.mp4" give "/media/a/b.mp4". The first part with a known root decides, and
                // the file is not checked for here.
                m.path = *folder + "/" + path->get<std::string>();
                break;
            }
        out[textOf(s, "id", at)] = std::move(m);
    }
    return out;
}

// Returns a pointer into the overview, which has to outlive its use; null when the id is not
// listed.
const Json* generatorOf(const Json* overview, std::string_view id) {
    const Json* gens = overview ? member(*overview, "generators") : nullptr;
    if (!gens || !gens->is_array()) return nullptr;
    for (const auto& g : *gens) {
        const Json* gid = member(g, "id");
        if (gid && gid->is_string() && gid->get_ref<const std::string&>() == id) return &g;
    }
    return nullptr;
}

// A clip's sound setting: the static number of the named parameter of the first effect of the kind.
const Json* soundValue(const Json* effects, std::string_view kind, std::string_view param) {
    // Only the first effect of the kind is asked. If it lacks the parameter the answer is null,
    // even when a second effect of that kind has it.
    if (!effects || !effects->is_array()) return nullptr;
    for (const auto& e : *effects) {
        const Json* k = member(e, "kind");
        const std::string_view ek = k && k->is_string() ? std::string_view(k->get_ref<const std::string&>()) : "";
        if (ek == kind) return paramValue(e, param);
    }
    return nullptr;
}

// An animated parameter without static content gives the fallback here; its curve is read
// separately by soundEnvelope, so a caller that wants both makes both calls.
double sound(const Json* effects, std::string_view kind, std::string_view param, double fallback) {
    const Json* c = paramContent(soundValue(effects, kind, param));
    return c && c->is_number() ? c->get<double>() : fallback;
}

// Any curve is an envelope, one of a single point too; a static value is none.
Points soundEnvelope(const Json* effects, std::string_view kind, std::string_view param, const TimeGrid& grid) {
    // Points are pairs of frame and value, and an empty result is how the callers recognise a
    // setting that is not animated.
    auto keys = keyframesOf(soundValue(effects, kind, param), grid);
    Points out;
    if (!keys) return out;
    for (const auto& k : keys->keys()) out.push_back({static_cast<double>(k.frame), k.value});
    return out;
}

Points clipEnvelope(const Json* gain, const TimeGrid& grid) {
    Points out;
    // Unlike soundEnvelope this takes bare numbers alone: a point with the value {"scalar": 0.5}
    // is skipped. It matches staticNumber, which reads the same gain.
    const Json* curve = gain ? member(*gain, "curve") : nullptr;
    if (!curve || !curve->is_array()) return out;
    for (const auto& p : *curve) {
        const Json* at = member(p, "at");
        const Json* v = member(p, "value");
        if (!at || !at->is_object() || !v || !v->is_number()) continue;
        out.push_back({static_cast<double>(frameOf(grid, timeOf(*at).seconds())), v->get<double>()});
    }
    return out;
}

// Serves the transition's angle and softness; a missing transition, parameter or number all end in
// the fallback.
double transitionNumber(const Json* transition, std::string_view name, double fallback) {
    const Json* v = transition ? paramValue(*transition, name) : nullptr;
    const Json* c = paramContent(v);
    return c && c->is_number() ? c->get<double>() : fallback;
}

// The speed is a fraction in text: "3/2" gives 1.5, "-1/2" gives -0.5 and a plain "2" gives 2.
// Text that cannot be read counts as normal speed, 1. The sign is kept, as clipOf recognises
// reversed playing by it.
double speedOf(const Json* timeMap) {
    const Json* c = timeMap ? member(*timeMap, "constant") : nullptr;
    if (!c || !c->is_string()) return 1;
    const std::string& s = c->get_ref<const std::string&>();
    auto slash = s.find('/');
    try {
        std::size_t used = 0;
        const long long n = std::stoll(s.substr(0, slash), &used);
        // stoll stops quietly at the first character it cannot use: for "1.5" it reads 1 and uses
        // one character of three. Comparing the count with the expected length rejects such text
        // instead of taking half of it.
        if (used != (slash == std::string::npos ? s.size() : slash)) return 1;
        long long d = 1;
        if (slash != std::string::npos) {
            const std::string rest = s.substr(slash + 1);
            d = std::stoll(rest, &used);
            if (used != rest.size()) return 1;
        }
        return d == 0 ? 1 : static_cast<double>(n) / static_cast<double>(d);
    } catch (...) {
        // stoll throws on text without digits and on numbers out of range; both mean normal speed
        // here.
        return 1;
    }
}

// The equaliser of a clip or a track, whose records name its values alike; without an equaliser
// the engine's default shape.
template <class Record>
void eqOf(const Json* effects, const TimeGrid& grid, Record& out) {
    // Gains default to 0, and frequencies and Q to the engine's shape, each value by itself, so an
    // equaliser that lists just some parameters is filled up. All fields are overwritten, which is
    // why mixerOf calls this for a track only when it has an equaliser.
    out.eqLow = sound(effects, "talvo.audio.eq", "low_shelf_gain", 0);
    out.eqMid = sound(effects, "talvo.audio.eq", "band2_gain", 0);
    out.eqHigh = sound(effects, "talvo.audio.eq", "high_shelf_gain", 0);
    out.eqLowFreq = sound(effects, "talvo.audio.eq", "low_shelf_freq", kEngineEqShape.lowFreq);
    out.eqMidFreq = sound(effects, "talvo.audio.eq", "band2_freq", kEngineEqShape.midFreq);
    out.eqMidQ = sound(effects, "talvo.audio.eq", "band2_q", kEngineEqShape.midQ);
    out.eqHighFreq = sound(effects, "talvo.audio.eq", "high_shelf_freq", kEngineEqShape.highFreq);
    // A band gets an entry in eqEnv only if its gain has a curve; a band without one is left out
    // rather than stored empty.
    for (auto [band, param] : {std::pair{"low", "low_shelf_gain"}, {"mid", "band2_gain"}, {"high", "high_shelf_gain"}}) {
        auto env = soundEnvelope(effects, "talvo.audio.eq", param, grid);
        if (!env.empty()) out.eqEnv.set(band, std::move(env));
    }
}

// Reads the engine's record first and lays the interface notes over it at the end. That order
// matters: the notes correct values the engine holds differently, such as the gain of a
// switched-off clip, so a field read after them would undo the correction.
TimelineClip clipOf(const Json& c, const std::string& trackId, const ProjectionInput& in,
                    const std::unordered_map<std::string, Material>& mats) {
    static const Path at = json::kRoot.child("clip");
    TimelineClip out;
    out.id = textOf(c, "id", at);
    out.trackId = trackId;
    const Range timeline = rangeOf(member(c, "timeline"));
    out.start = timeline.start;
    out.duration = timeline.duration;
    const Range source = rangeOf(member(c, "source_range"));
    out.sourceStart = source.start;
    const Json* src = member(c, "source");
    const Material* material = nullptr;
    if (src && src->is_object()) {
        // A clip may name a source or a generator. An id missing from the materials leaves path
        // unset and the label to the steps below, without an error.
        if (auto s = json::maybeText(*src, "source", at)) {
            auto it = mats.find(*s);
            if (it != mats.end()) material = &it->second;
        }
        out.generatorId = json::maybeText(*src, "generator", at);
    }
    if (material) out.path = material->path;
    if (out.generatorId)
        if (const Json* g = generatorOf(in.overview, *out.generatorId)) out.title = titleSpecOf(*g);
    // The clip's own label wins, then its source's, then the text of its title; the title must
    // already be read for the last.
    const std::string label = textOf(c, "label", at);
    if (!label.empty()) out.label = label;
    else if (material) out.label = material->label;
    else if (out.title) out.label = out.title->text;

    const Json* gain = member(c, "gain");
    out.gain = gain ? staticNumber(gain) : 1;
    out.gainEnv = clipEnvelope(gain, in.grid);
    const Json* timeMap = member(c, "time_map");
    // The speed has to be known before the source start is final: with a range starting at 10 and
    // lasting 4, a clip at speed -1 gets sourceStart 6.
    out.speed = speedOf(timeMap);
    // A reversed clip's range starts at the far end of what it plays.
    if (out.speed < 0) out.sourceStart = source.start - source.duration;
    // A ramp counts only if its curve has a readable key; its length is passed on as the clip's
    // timeline duration in frames.
    if (const Json* ramp = timeMap ? member(*timeMap, "ramp") : nullptr)
        if (auto keys = keyframesOf(ramp, in.grid))
            out.speedRamp = rampFrom(*keys, in.grid.frameAt(timeline.duration));
    if (const Json* freeze = timeMap ? member(*timeMap, "freeze") : nullptr; freeze && freeze->is_object())
        out.freezeAt = timeOf(*freeze).seconds();
    out.preservePitch = flagOf(c, "pitch_preserve", at);

    const Json* tr = member(c, "transition");
    // A transition that is no object is treated as none, so the fields keep their initial values.
    // A wrongly shaped effects list further down throws instead.
    if (tr && !tr->is_object()) tr = nullptr;
    if (tr) {
        if (const Json* kind = member(*tr, "kind"); kind && kind->is_string())
            out.transition = transitionFrom(kind->get_ref<const std::string&>(), transitionNumber(tr, "angle", 0));
        out.transitionSoftness = transitionNumber(tr, "softness", 0.2);
        const Json* from = member(*tr, "from");
        // This flag decides whether compositionsOf makes a composition for the clip, and whether a
        // selected transition stays selected.
        out.transitionUnderneath = from && from->is_string() && from->get_ref<const std::string&>() == "underneath";
        const Json* way = member(*tr, "way");
        out.transitionOut = way && way->is_string() && way->get_ref<const std::string&>() == "out";
        const Json* d = member(*tr, "duration");
        out.transitionLength = d && d->is_object() ? timeOf(*d).seconds() : 0;
        // Asks for the "bool" entry by name, so a typed value of another kind reads as not
        // inverted.
        const Json* inv = paramContent(paramValue(*tr, "invert"), "bool");
        out.transitionInvert = inv && inv->is_boolean() && inv->get<bool>();
    }

    const Json* effects = member(c, "effects");
    // No effects at all is fine, but a list of the wrong shape stops the projection: passing over
    // it would show the clip as having no effects.
    if (effects && !effects->is_array()) json::fail(at.child("effects"), "expected an array");
    if (effects)
        for (const auto& e : *effects) {
            if (!e.is_object()) json::fail(at.child("effects"), "expected an object");
            const std::string kind = textOf(e, "kind", at);
            // For a sound effect only the engine id is kept here, under its kind; its values are
            // read from the same list after the loop.
            if (isSoundKind(kind)) out.soundEffectIds.set(kind, textOf(e, "id", at));
            else out.effects.push_back(effectOf(e, at, in));
        }
    out.pan = sound(effects, "talvo.audio.pan", "position", 0);
    out.panEnv = soundEnvelope(effects, "talvo.audio.pan", "position", in.grid);
    eqOf(effects, in.grid, out);
    // The engine's amount is scaled by 100 for the state: 0.35 becomes 35.
    out.reverb = sound(effects, "talvo.audio.reverb", "amount", 0) * 100;
    // Without a compressor the clip reads as threshold -20 and ratio 1.
    out.compThreshold = sound(effects, "talvo.audio.compressor", "threshold", -20);
    out.compRatio = sound(effects, "talvo.audio.compressor", "ratio", 1);

    // The notes are found by the clip's engine id. Without a notes store a default record stands
    // in, so the lines below need no null checks.
    const ClipInterfaceState notes = in.notes ? in.notes->of(out.id) : ClipInterfaceState{};
    out.enabled = notes.enabled;
    // A switched-off clip is silenced on the engine: the gain the user gave it is in the notes.
    if (!notes.enabled && notes.heldGain) {
        // Level and envelope are replaced together; an empty held envelope also clears the one
        // read from the engine.
        out.gain = *notes.heldGain;
        out.gainEnv = notes.heldGainEnv;
    }
    // A noted path takes precedence over the one worked out from the source's parts.
    if (notes.path) out.path = notes.path;
    out.unread = notes.unread;
    out.groupId = notes.group;
    out.colorLabel = colourOf(notes.colour);
    for (const auto& pin : notes.pins) out.markers.push_back({pin.at, pin.category, pin.text});
    // Effect notes are matched by engine id, so an effect that has none is left as it was read.
    if (!notes.effects.empty())
        for (auto& e : out.effects)
            if (const EffectNote* n = e.id ? notes.effects.find(*e.id) : nullptr) e = withNote(std::move(e), *n);
    if (out.title) {
        // titleSpecOf resets the gradient since it does not read one from the generator; these
        // values come from the notes alone.
        out.title->gradient = notes.titleGradient;
        out.title->gradientColor = notes.titleGradientColor;
        out.title->items = notes.titleItems;
    }
    return out;
}

// The mixer's values a track's effects carry (the pan, the equaliser and the level), with the
// engine ids of those effects by kind; a track without such an effect keeps a new track's values.
void mixerOf(const Json* effects, const TimeGrid& grid, TimelineTrack& out, OrderedMap<std::string>* ids) {
    // The result goes straight into the track, so an early return leaves the track's initial
    // values standing. The ids are wanted by mirroredTracks; projectTimeline passes none.
    static const Path at = json::kRoot.child("track").child("effects");
    if (!effects || !effects->is_array()) return;
    auto has = [&](std::string_view kind) {
        return std::any_of(effects->begin(), effects->end(), [&](const Json& e) {
            const Json* k = member(e, "kind");
            return k && k->is_string() && k->get_ref<const std::string&>() == kind;
        });
    };
    // The first effect of each kind gives the id, the same one soundValue reads the values from,
    // so that id and value belong together.
    if (ids)
        for (const auto& e : *effects) {
            const std::string kind = textOf(e, "kind", at);
            if ((kind == "talvo.audio.pan" || kind == "talvo.audio.eq" || kind == kTrackLevelKind) && !ids->find(kind))
                ids->set(kind, textOf(e, "id", at));
        }
    out.pan = sound(effects, "talvo.audio.pan", "position", 0);
    out.panEnv = soundEnvelope(effects, "talvo.audio.pan", "position", grid);
    // The guard keeps a new track's equaliser values, which eqOf would otherwise replace with the
    // engine's default shape.
    if (has("talvo.audio.eq")) eqOf(effects, grid, out);
    out.volume = 1;
    // The first effect with a parameter named "gain", of whatever kind, sets the volume and ends
    // the search; the level effect is then not consulted and no volume envelope is read.
    for (const auto& e : *effects)
        if (const Json* v = paramValue(e, "gain")) {
            out.volume = staticNumber(v);
            return;
        }
    if (has(kTrackLevelKind)) {
        // The makeup value is turned into a level by levelOf, and the envelope's values go through
        // the same conversion, so that both are in the same unit. The frames in p[0] stay as they
        // are.
        out.volume = levelOf(sound(effects, kTrackLevelKind, "makeup", 0));
        for (const auto& p : soundEnvelope(effects, kTrackLevelKind, "makeup", grid)) out.volEnv.push_back({p[0], levelOf(p[1])});
    }
}

TimelineTrack trackOf(const Json& t, const ProjectionInput& in, OrderedMap<std::string>* ids = nullptr) {
    static const Path at = json::kRoot.child("track");
    TimelineTrack out;
    out.id = textOf(t, "id", at);
    out.label = textOf(t, "name", at);
    const std::string kind = textOf(t, "kind", at, "video");
    // A kind that is neither audio nor subtitle becomes a video track, and so does an absent one.
    out.kind = kind == "audio" ? TrackKind::audio : kind == "subtitle" ? TrackKind::subtitle : TrackKind::video;
    out.muted = flagOf(t, "muted", at);
    // The engine's mute on a video track is also shown as hidden; a muted audio or subtitle track
    // is not hidden.
    out.hidden = out.muted && kind == "video";
    out.locked = flagOf(t, "locked", at);
    out.soloed = flagOf(t, "solo", at);
    mixerOf(member(t, "effects"), in.grid, out, ids);
    out.compositeMode = blendFrom(textOf(t, "blend", at, "normal"), in.catalogue);
    return out;
}

// Compositions are not stored by the engine as records of their own here: they are derived anew
// from the clips whose transition lies underneath, in clip order.
std::vector<Ptr<TimelineComposition>> compositionsOf(const std::vector<Ptr<TimelineClip>>& clips) {
    std::vector<Ptr<TimelineComposition>> out;
    for (const auto& c : clips) {
        if (!c->transitionUnderneath) continue;
        TimelineComposition comp;
        // Built from the clip's id, so the same clip yields the same composition id at each
        // projection.
        comp.id = "join_" + c->id;
        comp.trackId = c->trackId;
        // An outgoing transition is measured back from the clip's end: a clip from 2 to 10 with a
        // length of 1.5 gives a start of 8.5, an incoming one gives 2.
        comp.start = c->transitionOut ? c->end() - c->transitionLength : c->start;
        comp.duration = c->transitionLength;
        comp.type = c->transition;
        comp.softness = c->transitionSoftness;
        comp.reverse = c->transitionOut;
        comp.inverted = c->transitionInvert;
        out.push_back(share(std::move(comp)));
    }
    return out;
}

// An entry of a description's list, through the mirror when it holds the entry's id.
const Json& resolved(const Json& entry, const MirrorSequence& m) {
    // Falls back to the entry itself when there is no lookup, no text id or no mirrored object.
    // The result is a reference into the mirror or the description, so it must be used before
    // either changes.
    if (m.object)
        if (const Json* id = member(entry, "id"); id && id->is_string())
            if (const Json* o = m.object(id->get_ref<const std::string&>())) return *o;
    return entry;
}

}  // namespace

// No name and an unknown name both give no colour. colourToken goes the other way over the same
// table, so names and colours there should stay unique for a label to survive the round trip.
std::optional<std::uint32_t> colourOf(std::optional<std::string_view> name) {
    if (!name) return std::nullopt;
    for (const auto& c : kLabelColours)
        if (c.name == *name) return c.argb;
    return std::nullopt;
}

// A colour outside the table has no name and gives nothing; the match is exact, alpha included.
std::optional<std::string> colourToken(std::optional<std::uint32_t> argb) {
    if (!argb) return std::nullopt;
    for (const auto& c : kLabelColours)
        if (c.argb == *argb) return std::string(c.name);
    return std::nullopt;
}

// A catalogue that lists blends has the first word: a name it lacks becomes normal even if a mode
// of that name exists here. An absent or empty list rules nothing out.
BlendMode blendFrom(std::string_view name, const service::engine::EngineCatalog* catalogue) {
    if (catalogue && !catalogue->blends.empty() &&
        std::none_of(catalogue->blends.begin(), catalogue->blends.end(), [&](const auto& b) { return b.id == name; }))
        return BlendMode::normal;
    // These three names differ from the mode's own name by more than case and dashes, so the
    // comparison below would not find them.
    if (name == "burn") return BlendMode::colorBurn;
    if (name == "add") return BlendMode::addition;
    if (name == "dodge") return BlendMode::colorDodge;
    // Dashes and underscores are dropped and case is ignored: "soft-light" is compared as
    // "softlight".
    std::string plain;
    for (char ch : name)
        if (ch != '-' && ch != '_') plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    for (std::size_t i = 0; i < kBlendModeNames.size(); ++i) {
        std::string mode;
        for (char ch : kBlendModeNames[i]) mode.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        // The position in the name table is cast to the enum, so the table has to keep the enum's
        // order.
        if (mode == plain) return static_cast<BlendMode>(i);
    }
    return BlendMode::normal;
}

// Each field has a fallback, so a generator with missing or wrongly typed parameters still gives a
// usable title and does not throw.
TitleSpec titleSpecOf(const Json& generator) {
    auto content = [&](std::string_view name) { return paramContent(paramValue(generator, name)); };
    auto number = [&](std::string_view name, double fallback) {
        const Json* c = content(name);
        return c && c->is_number() ? c->get<double>() : fallback;
    };
    auto textIn = [&](std::string_view name) {
        const Json* c = content(name);
        return c && c->is_string() ? c->get<std::string>() : std::string();
    };
    TitleSpec t;
    t.text = textIn("text");
    t.fontFamily = textIn("font.family");
    // The engine is given the generic face for the default one; the title keeps naming none.
    if (t.fontFamily == "sans-serif") t.fontFamily.clear();
    // The engine's size is a fraction, scaled by 1080 for the title: the default 0.08 gives 86.4.
    // The outline width uses the same factor.
    t.fontSize = number("size", 0.08) * 1080;
    t.color = argbOf(content("colour"), 0xFFFFFFFF);
    t.outlineColor = argbOf(content("outline_colour"), 0xFF000000);
    t.outline = number("outline_width", 0) * 1080;
    const std::string align = textIn("align");
    // Anything but "left" and "right", an absent value included, is centred.
    t.align = align == "left" ? TitleAlign::left : align == "right" ? TitleAlign::right : TitleAlign::center;
    // The numeric weight is reduced to a flag: 700 and above is bold, and an absent weight counts
    // as 400.
    t.bold = number("font.weight", 400) >= 700;
    const Json* shadow = paramValue(generator, "shadow_colour");
    // The shadow is on when its colour parameter has an object as value; shadowColor is filled
    // either way, with the fallback if no colour can be read.
    t.shadow = shadow && shadow->is_object();
    t.shadowColor = argbOf(content("shadow_colour"), 0x96000000);
    t.gradient = false;
    t.gradientColor = 0xFF000000;
    // Both components must be numbers, otherwise the offset is 0 on both axes. Both are scaled by
    // 1920, the vertical one too: [0.1, -0.05] gives 192 and -96.
    if (const Json* p = content("position"); p && p->is_array() && p->size() >= 2 && (*p)[0].is_number() &&
                                             (*p)[1].is_number()) {
        t.offsetX = (*p)[0].get<double>() * 1920;
        t.offsetY = (*p)[1].get<double>() * 1920;
    } else {
        t.offsetX = t.offsetY = 0;
    }
    return t;
}

// Gives the tracks as the engine holds them, with the ids of their mixer effects and without the
// editor's kept values that projectTimeline lays over them. The order is reversed just as there,
// so positions in both results agree.
std::vector<MirroredTrack> mirroredTracks(const ProjectionInput& in) {
    std::vector<MirroredTrack> out;
    const Json* list = in.sequence.sequence ? member(*in.sequence.sequence, "tracks") : nullptr;
    // A list that is missing or of the wrong shape gives no tracks here, whereas projectTimeline
    // throws on the wrong shape.
    if (!list || !list->is_array()) return out;
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        MirroredTrack m;
        m.track = trackOf(resolved(*it, in.sequence), in, &m.effectIds);
        out.push_back(std::move(m));
    }
    return out;
}

TimelineState projectTimeline(const ProjectionInput& in) {
    // Static because prev is a reference: it must refer to something that lasts for the whole call
    // when there is no previous state.
    static const TimelineState kEmpty;
    const TimelineState& prev = in.previous ? *in.previous : kEmpty;
    const auto mats = materials(in);
    // The keys are views of ids inside the previous state and the values plain pointers to its
    // tracks, so both are good only while in.previous is alive and unchanged.
    std::unordered_map<std::string_view, const TimelineTrack*> prevTracks;
    for (const auto& t : *prev.tracks) prevTracks.emplace(t->id, t.get());
    // Holds just the clips with opaque effects, the one thing that is taken over from a previous
    // clip.
    std::unordered_map<std::string_view, const TimelineClip*> prevClips;
    for (const auto& c : *prev.clips)
        if (!c->opaqueEffects.empty()) prevClips.emplace(c->id, c.get());

    std::vector<Ptr<TimelineTrack>> tracks;
    std::vector<Ptr<TimelineClip>> clips;
    const Json* list = in.sequence.sequence ? member(*in.sequence.sequence, "tracks") : nullptr;
    // A missing list leaves the timeline without tracks or clips; a wrong shape throws before
    // anything is built, so no half-read state is returned.
    if (list && !list->is_array()) json::fail(json::kRoot.child("tracks"), "expected an array");
    if (list) {
        // Walked backwards: the engine's last track becomes the first in the state. Clips are
        // gathered track by track in that order.
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            const Json& t = resolved(*it, in.sequence);
            TimelineTrack track = trackOf(t, in);
            // The mixer's values are the editor's: the engine's track effects follow them, and they
            // stay with the track id, also while the track is away (removed, and back by an undo).
            const TimelineTrack* kept = nullptr;
            // The previous state is asked first and the shelf only for a track it does not hold. A
            // track found in neither keeps what mixerOf read from the engine.
            if (auto p = prevTracks.find(track.id); p != prevTracks.end()) kept = p->second;
            else if (in.shelvedTracks)
                if (auto q = in.shelvedTracks->find(track.id); q != in.shelvedTracks->end()) kept = q->second.get();
            // Volume, pan, equaliser and all three envelopes are replaced together. A mixer value
            // added to the track has to be copied here as well, or each projection would reset it
            // to the engine's.
            if (kept) {
                const TimelineTrack& o = *kept;
                track.volume = o.volume;
                track.pan = o.pan;
                track.eqLow = o.eqLow;
                track.eqMid = o.eqMid;
                track.eqHigh = o.eqHigh;
                track.eqLowFreq = o.eqLowFreq;
                track.eqMidFreq = o.eqMidFreq;
                track.eqMidQ = o.eqMidQ;
                track.eqHighFreq = o.eqHighFreq;
                track.eqEnv = o.eqEnv;
                track.volEnv = o.volEnv;
                track.panEnv = o.panEnv;
            }
            const Json* cl = member(t, "clips");
            if (cl && !cl->is_array()) json::fail(json::kRoot.child("clips"), "expected an array");
            if (cl)
                for (const auto& c : *cl) {
                    // The clip is looked up in the mirror by its id, as its track was, and gets
                    // the id of the track it was found under.
                    TimelineClip clip = clipOf(resolved(c, in.sequence), track.id, in, mats);
                    // Effects this build cannot show travel with the clip's engine id.
                    if (auto p = prevClips.find(clip.id); p != prevClips.end()) clip.opaqueEffects = p->second->opaqueEffects;
                    clips.push_back(share(std::move(clip)));
                }
            tracks.push_back(share(std::move(track)));
        }
    }

    // Starts from a copy, so what the engine does not report, such as the offline clips, carries
    // over; the fields set below are the ones this projection owns.
    TimelineState s = prev;
    // Has to come before the clips are moved into the state further down, after which the local
    // list is empty.
    s.compositions = makeList(compositionsOf(clips));
    // The views point at ids inside the shared clips and tracks, which stay where they are when
    // the lists are moved.
    std::unordered_set<std::string_view> clipIds, trackIds;
    for (const auto& c : clips) clipIds.insert(c->id);
    for (const auto& t : tracks) trackIds.insert(t->id);
    // Selections that name a track or clip no longer in the sequence are dropped, so later lookups
    // by these ids do not miss.
    if (s.activeTrackId && !trackIds.contains(*s.activeTrackId)) s.activeTrackId.reset();
    if (s.selectedId && !clipIds.contains(*s.selectedId)) s.selectedId.reset();
    IdSet kept;
    for (const auto& id : *prev.selectedIds)
        if (clipIds.contains(id)) kept.add(id);
    // The set is replaced only if an id fell out; otherwise the state goes on sharing the previous
    // one.
    if (!(kept == *prev.selectedIds)) s.selectedIds = makeSelection(std::move(kept));
    // The clip still being there is not enough: once its transition no longer lies underneath
    // there is no composition left to select.
    if (s.selectedTransitionClipId) {
        auto it = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c->id == *s.selectedTransitionClipId; });
        if (it == clips.end() || !(*it)->transitionUnderneath) s.selectedTransitionClipId.reset();
    }
    // The moves come last, since the checks above still search the local clips.
    s.clips = makeList(std::move(clips));
    s.tracks = makeList(std::move(tracks));
    s.canUndo = in.canUndo;
    s.canRedo = in.canRedo;
    return s;
}

}  // namespace talvo::bloc::editor::timeline
