/*
 * Translates timeline values into the forms the engine uses, and several of them back again.
 * Keyframes become JSON curves, transition types become a kind with an optional angle, and
 * effects, pan, equaliser and levels become effect layouts. The two directions must stay in step:
 * interpFrom recognises what interpOf writes, transitionFrom searches the same table that
 * transitionOf indexes, and rampFrom undoes rampOf up to frame rounding. Both sound stacks start
 * with panAndEq and then append their own effects, so the order of the layouts is fixed. The
 * comparisons near the end tell whether two keyframe tracks or parameter values match.
 */
#include "bloc/editor/timeline/command_translation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvo::bloc::editor::timeline {

using service::engine::roundHalfAway;
using service::engine::TimeGrid;

namespace {

// Builds {"bezier": {"c1": [x, y], "c2": [x, y]}}, the shape interpFrom looks for when reading.
Json bezierJson(double c1x, double c1y, double c2x, double c2y) {
    Json inner = Json::object();
    inner["c1"] = Json::array({json::finite(c1x), json::finite(c1y)});
    inner["c2"] = Json::array({json::finite(c2x), json::finite(c2y)});
    Json o = Json::object();
    o["bezier"] = std::move(inner);
    return o;
}

// Rounds halves away from zero and clamps to the 32-bit range instead of wrapping: 2.5 gives 3,
// and 3e9 gives 2147483647.
std::int32_t frameOf(double x) {
    std::int64_t f = roundHalfAway(x);
    if (f > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (f < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

// The angle is in degrees and is absent for kinds that have no direction.
struct TransitionRow {
    std::string_view kind;
    std::optional<double> angle;
};

constexpr std::string_view kWipe = "talvo.transition.wipe", kSlide = "talvo.transition.slide",
                           kBlinds = "talvo.transition.blinds", kBarn = "talvo.transition.barn";

// The rows stand in the order of the ClipTransitionType values, because transitionOf uses the
// value as the index. A type added without a row here would still compile and get an empty kind,
// so the enum and the table must change together.
const std::array<TransitionRow, kClipTransitionTypeCount>& transitionTable() {
    static const std::array<TransitionRow, kClipTransitionTypeCount> rows{{
        {"talvo.transition.dissolve", std::nullopt},
        {kWipe, 0.0},
        {kSlide, 180.0},
        {kWipe, 180.0},
        {kWipe, 90.0},
        {kWipe, 270.0},
        {"talvo.transition.iris_circle", std::nullopt},
        {kWipe, 45.0},
        {kSlide, 0.0},
        {kSlide, 270.0},
        {kSlide, 90.0},
        {kWipe, 135.0},
        {kWipe, 315.0},
        {kWipe, 225.0},
        {"talvo.transition.iris_box", std::nullopt},
        {"talvo.transition.iris_diamond", std::nullopt},
        {kBlinds, 0.0},
        {kBlinds, 90.0},
        {"talvo.transition.clock", std::nullopt},
        {kBarn, 0.0},
        {kBarn, 90.0},
    }};
    return rows;
}

// Picks the candidate with the smallest distance around the circle, so 350 is 10 away from 0 and
// not 350. Halfway between two candidates the one listed first wins, which makes the order of the
// list matter.
ClipTransitionType nearest(double a, std::initializer_list<ClipTransitionType> candidates) {
    ClipTransitionType choice = *candidates.begin();
    double best = 360;
    for (auto c : candidates) {
        const double ca = transitionOf(c).angle.value_or(0);
        double d = std::fmod(a - ca, 360.0);
        // fmod keeps the sign of its first argument, so a negative difference is lifted into 0 to
        // 360 before the shorter way round is taken.
        if (d < 0) d += 360;
        if (d > 180) d = 360 - d;
        if (d < best) {  // NaN never wins, so it keeps the first candidate
            best = d;
            choice = c;
        }
    }
    return choice;
}

}  // namespace

// A bezier key's handles are offsets in frames and value, and the engine form wants them as
// fractions of the segment to the next key. From frame 10, value 0 to frame 30, value 5, an out
// handle of (5, 1) gives c1 = (0.25, 0.2), and an in handle of (-10, -1) gives c2 = (0.5, 0.8).
Json interpOf(const Keyframe& key, const Keyframe* next) {
    switch (key.interp) {
        case KeyInterp::linear: return "linear";
        case KeyInterp::smooth: return "smooth";
        case KeyInterp::hold: return "hold";
        case KeyInterp::easeIn:
        case KeyInterp::easeOut:
        case KeyInterp::easeInOut: {
            auto c = easeControlPoints(key.interp);
            return bezierJson(c[0], c[1], c[2], c[3]);
        }
        case KeyInterp::bezier: {
            // The last key has no segment to scale by, so its handles cannot be expressed and it
            // is written as linear.
            if (!next) return "linear";
            const double s = static_cast<double>(next->frame) - static_cast<double>(key.frame);
            // Two keys on one frame would divide by zero below.
            if (s == 0) return "linear";
            const double dv = next->value - key.value;
            // Between equal values a handle's rise has no fraction of the change to be, so the
            // neutral heights 0 and 1 are used and the handle's value offset is not carried over.
            const double c1y = dv == 0 ? 0.0 : key.outDv / dv;
            const double c2y = dv == 0 ? 1.0 : 1 + next->inDv / dv;
            return bezierJson(key.outDf / s, c1y, 1 + next->inDf / s, c2y);
        }
    }
    return "linear";
}

std::optional<std::array<double, 2>> pointOf(const Json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
    return std::array<double, 2>{v[0].get<double>(), v[1].get<double>()};
}

// Anything unreadable counts as linear: an unknown name, a missing bezier object, or a control
// point that is not exactly two numbers.
KeyInterp interpFrom(const Json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "hold") return KeyInterp::hold;
        if (s == "smooth") return KeyInterp::smooth;
        return KeyInterp::linear;
    }
    if (!v.is_object()) return KeyInterp::linear;
    auto b = v.find("bezier");
    if (b == v.end() || !b->is_object()) return KeyInterp::linear;
    auto c1 = b->contains("c1") ? pointOf((*b)["c1"]) : std::nullopt;
    auto c2 = b->contains("c2") ? pointOf((*b)["c2"]) : std::nullopt;
    if (!c1 || !c2) return KeyInterp::linear;
    // Eases are written as plain control points, so they are told apart from a free bezier by
    // comparing with the preset points. The 1e-6 tolerance absorbs small changes in the numbers on
    // their way through JSON.
    for (auto ease : {KeyInterp::easeIn, KeyInterp::easeOut, KeyInterp::easeInOut}) {
        auto c = easeControlPoints(ease);
        if (std::abs((*c1)[0] - c[0]) < 1e-6 && std::abs((*c1)[1] - c[1]) < 1e-6 && std::abs((*c2)[0] - c[2]) < 1e-6 &&
            std::abs((*c2)[1] - c[3]) < 1e-6)
            return ease;
    }
    // Only the kind is returned; the control points have to be read separately to rebuild the
    // handles.
    return KeyInterp::bezier;
}

// With a `valueKind` each value is wrapped in an object under that name; without one it is a plain
// number. An empty track gives an empty array.
Json curveOf(const TimeGrid& grid, const Keyframes& keys, std::optional<std::string_view> valueKind) {
    Json out = Json::array();
    const auto& k = keys.keys();
    for (std::size_t i = 0; i < k.size(); ++i) {
        Json p = Json::object();
        p["at"] = service::engine::timeJson(grid.frames(k[i].frame));
        if (valueKind) {
            Json v = Json::object();
            v[std::string(*valueKind)] = json::finite(k[i].value);
            p["value"] = std::move(v);
        } else {
            p["value"] = json::finite(k[i].value);
        }
        // The following key is passed along because a bezier segment takes its length, its change
        // in value and its in handle from it.
        p["interp"] = interpOf(k[i], i + 1 < k.size() ? &k[i + 1] : nullptr);
        out.push_back(std::move(p));
    }
    return out;
}

// The pair is returned denominator first, so speed 1.5 gives {2, 3}. Common speeds are matched
// first to stay exact: 0.3333333 becomes {3, 1} rather than 333 thousandths.
SpeedRatio speedRatio(double speed) {
    static constexpr std::array<std::array<std::int64_t, 2>, 13> fractions{
        {{1, 8}, {1, 4}, {1, 3}, {1, 2}, {2, 3}, {3, 4}, {1, 1}, {5, 4}, {3, 2}, {2, 1}, {3, 1}, {4, 1}, {8, 1}}};
    for (const auto& [n, d] : fractions)
        if (std::abs(speed - static_cast<double>(n) / static_cast<double>(d)) < 1e-6) return {d, n};
    // Other speeds are rounded to thousandths in the same order, so 1.7 gives {1000, 1700}.
    return {1000, roundHalfAway(speed * 1000)};
}

// The index is not range checked, so `type` must be a real enumerator with a row in the table.
EngineTransition transitionOf(ClipTransitionType type) {
    const auto& row = transitionTable()[static_cast<std::size_t>(type)];
    return {row.kind, row.angle};
}

// Directional kinds snap to the nearest listed angle: a wipe at 100 degrees becomes the wipe whose
// row says 90. The angle is ignored for the other kinds, and an unknown kind reads as a dissolve.
ClipTransitionType transitionFrom(std::string_view kind, double a) {
    using T = ClipTransitionType;
    if (kind == kWipe)
        return nearest(a, {T::wipe, T::wipeDown, T::wipeLeft, T::wipeUp, T::wipeDiagonal, T::wipeDiagTR, T::wipeDiagBR,
                           T::wipeDiagBL});
    if (kind == kSlide) return nearest(a, {T::slideLeft, T::slideDown, T::slide, T::slideUp});
    if (kind == kBlinds) return nearest(a, {T::barsH, T::barsV});
    if (kind == kBarn) return nearest(a, {T::barnH, T::barnV});
    if (kind == "talvo.transition.iris_circle") return T::iris;
    if (kind == "talvo.transition.iris_box") return T::irisBox;
    if (kind == "talvo.transition.iris_diamond") return T::irisDiamond;
    if (kind == "talvo.transition.clock") return T::clock;
    return T::dissolve;
}

bool transitionHasDirection(ClipTransitionType type) { return family(type) != TransitionFamily::dissolve; }

// The ramp's positions are fractions of `n` frames: 0.5 with n = 48 lands on frame 24.
Keyframes rampOf(const Points& ramp, std::int64_t n) {
    std::vector<Keyframe> keys;
    for (const auto& p : ramp) keys.push_back(Keyframe{frameOf(p[0] * static_cast<double>(n)), p[1]});
    return Keyframes(std::move(keys));
}

// With no frames each position becomes 0, which avoids a division by zero. Positions come back
// only as exact as whole frames: with n = 48, 0.51 was stored as frame 24 and returns as 0.5.
Points rampFrom(const Keyframes& keys, std::int64_t n) {
    Points out;
    for (const auto& k : keys.keys())
        out.push_back({n == 0 ? 0.0 : static_cast<double>(k.frame) / static_cast<double>(n), k.value});
    return out;
}

// Unlike in rampOf, the positions are already frames and are only rounded and clamped.
Keyframes envelopeOf(const Points& points) {
    std::vector<Keyframe> keys;
    for (const auto& p : points) keys.push_back(Keyframe{frameOf(p[0]), p[1]});
    return Keyframes(std::move(keys));
}

namespace {

bool isVector(std::string_view type) { return type == "vec2" || type == "vec3"; }
bool isText(std::string_view type) { return type == "text" || type == "font"; }

// Spreads one keyframe track over the 2 or 3 components of a vector parameter. With a uniform
// default such as [1, 1] every component follows the keys. With [0, 0.5, 0.8] only the first does,
// and the others hold 0.5 and 0.8. A missing or malformed default counts as uniform.
std::vector<Keyframes> componentsOf(const service::engine::ParamDescriptor& d, const Keyframes& keys) {
    const std::size_t n = d.type == "vec2" ? 2 : 3;
    std::vector<Keyframes> out(n, keys);
    const Json* def = d.defaultValue ? &*d.defaultValue : nullptr;
    if (!def || !def->is_array() || def->size() != n ||
        !std::all_of(def->begin(), def->end(), [](const Json& x) { return x.is_number(); }))
        return out;
    const double first = (*def)[0].get<double>();
    const bool uniform = std::all_of(def->begin(), def->end(), [&](const Json& x) { return x.get<double>() == first; });
    if (!uniform)
        for (std::size_t i = 1; i < n; ++i) out[i] = Keyframes::constant((*def)[i].get<double>());
    return out;
}

}  // namespace

// The descriptor decides where each value goes. Without one, or for a parameter it does not know,
// numbers stay plain parameters and file entries become assets, and a missing descriptor also
// means version 1.
EffectLayout effectLayoutOf(const ClipEffectInstance& e, const service::engine::EffectDescriptor* descriptor) {
    EffectLayout l;
    l.id = e.id;
    l.kind = e.defId;
    l.version = descriptor ? descriptor->version : 1;
    l.enabled = e.enabled;
    for (const auto& [name, keys] : e.params) {
        const auto* d = descriptor ? descriptor->param(name) : nullptr;
        if (d && isVector(d->type)) l.vectors.set(name, componentsOf(*d, keys));
        else if (!d || !isText(d->type)) l.params.set(name, keys);  // a number is no text
    }
    for (const auto& [name, text] : e.files) {
        const auto* d = descriptor ? descriptor->param(name) : nullptr;
        if (d && isText(d->type)) l.texts.set(name, text);
        else l.assets.set(name, text);
    }
    l.colours = e.colors;
    l.points = e.curves;
    return l;
}

namespace {

// The pan and equaliser of a clip or a track, whose records name these values alike.
template <class Record>
void panAndEq(const Record& c, const std::function<EffectLayout(std::string_view)>& layout, std::vector<EffectLayout>& out) {
    // An envelope takes precedence over the fixed gain, which applies only while the envelope is
    // empty.
    auto bandGain = [&](std::string_view band, double gain) {
        const Points& env = c.eqEnvFor(band);
        return env.empty() ? Keyframes::constant(gain) : envelopeOf(env);
    };
    // A centred pan without an envelope adds no effect at all.
    if (c.pan != 0 || !c.panEnv.empty()) {
        EffectLayout l = layout("talvo.audio.pan");
        l.params.set("position", c.panEnv.empty() ? Keyframes::constant(c.pan) : envelopeOf(c.panEnv));
        if (!c.panEnv.empty()) l.envelopes.push_back("position");
        out.push_back(std::move(l));
    }
    // A band can have an entry with no points, which does not count as automation.
    bool anyBand = false;
    for (const auto& [_, points] : c.eqEnv) anyBand = anyBand || !points.empty();
    // A flat equaliser still goes when its shape was chosen, so the shape comes back; the engine's
    // default shape and the one a new record starts with need no effect.
    static const Record fresh;
    auto shapeIs = [&](double low, double mid, double q, double high) {
        return c.eqLowFreq == low && c.eqMidFreq == mid && c.eqMidQ == q && c.eqHighFreq == high;
    };
    const auto& e = kEngineEqShape;
    const bool chosenShape = !shapeIs(e.lowFreq, e.midFreq, e.midQ, e.highFreq) &&
                             !shapeIs(fresh.eqLowFreq, fresh.eqMidFreq, fresh.eqMidQ, fresh.eqHighFreq);
    if (c.eqLow != 0 || c.eqMid != 0 || c.eqHigh != 0 || anyBand || chosenShape) {
        EffectLayout l = layout("talvo.audio.eq");
        // Lists which parameters come from an envelope, so that they can be told from those
        // holding a single constant key.
        for (auto [band, param] : {std::pair{"low", "low_shelf_gain"}, {"mid", "band2_gain"}, {"high", "high_shelf_gain"}})
            if (!c.eqEnvFor(band).empty()) l.envelopes.push_back(param);
        l.params.set("low_shelf_gain", bandGain("low", c.eqLow));
        l.params.set("low_shelf_freq", Keyframes::constant(c.eqLowFreq));
        l.params.set("band2_gain", bandGain("mid", c.eqMid));
        l.params.set("band2_freq", Keyframes::constant(c.eqMidFreq));
        l.params.set("band2_q", Keyframes::constant(c.eqMidQ));
        l.params.set("high_shelf_gain", bandGain("high", c.eqHigh));
        l.params.set("high_shelf_freq", Keyframes::constant(c.eqHighFreq));
        out.push_back(std::move(l));
    }
}

// The returned function refers to `ids` and `versionOf` without copying them, so both must outlive
// it; the callers here use it only within their own call.
std::function<EffectLayout(std::string_view)> layoutBy(const OrderedMap<std::string>& ids,
                                                       const std::function<std::int64_t(std::string_view)>& versionOf) {
    return [&](std::string_view kind) {
        EffectLayout l;
        l.kind = kind;
        if (const std::string* id = ids.find(kind)) l.id = *id;
        l.version = versionOf ? versionOf(kind) : 1;
        return l;
    };
}

}  // namespace

// Level 1 is 0 dB and 0.5 is about -6 dB. Zero, negative and NaN levels give kSilentDb, which
// avoids the logarithm of 0 and is also the floor for very small levels.
double levelDb(double level) { return level > 0 ? std::max(20 * std::log10(level), kSilentDb) : kSilentDb; }
// The floor maps back to exactly 0, so silence survives the way there and back.
double levelOf(double db) { return db <= kSilentDb ? 0 : std::pow(10.0, db / 20); }

// The order is pan, equaliser, then level. A volume of 1 without an envelope adds no level effect.
std::vector<EffectLayout> trackSoundStackOf(const TimelineTrack& t, const OrderedMap<std::string>& ids,
                                            const std::function<std::int64_t(std::string_view)>& versionOf) {
    std::vector<EffectLayout> out;
    const auto layout = layoutBy(ids, versionOf);
    panAndEq(t, layout, out);
    if (t.volume != 1 || !t.volEnv.empty()) {
        // At ratio 1 the compressor never reduces; with no attack its gain is the make-up alone.
        EffectLayout l = layout(kTrackLevelKind);
        l.params.set("ratio", Keyframes::constant(1));
        l.params.set("threshold", Keyframes::constant(0));
        l.params.set("knee", Keyframes::constant(0));
        l.params.set("attack", Keyframes::constant(0));
        l.params.set("release", Keyframes::constant(1));
        Points db;
        // Only the value is converted to decibels, since the make-up gain is set in them; the
        // frame position stays.
        for (const auto& p : t.volEnv) db.push_back({p[0], levelDb(p[1])});
        l.params.set("makeup", db.empty() ? Keyframes::constant(levelDb(t.volume)) : envelopeOf(db));
        if (!db.empty()) l.envelopes.push_back("makeup");
        out.push_back(std::move(l));
    }
    return out;
}

// The order is pan, equaliser, reverb, compressor, with effect ids taken from the clip's own
// record by kind.
std::vector<EffectLayout> soundStackOf(const TimelineClip& c,
                                       const std::function<std::int64_t(std::string_view)>& versionOf) {
    std::vector<EffectLayout> out;
    const auto layout = layoutBy(c.soundEffectIds, versionOf);
    panAndEq(c, layout, out);
    if (c.reverb > 0) {
        EffectLayout l = layout("talvo.audio.reverb");
        // The clip holds the reverb as a percentage: 35 becomes 0.35.
        l.params.set("amount", Keyframes::constant(c.reverb / 100));
        out.push_back(std::move(l));
    }
    // A ratio of 1 or less would not compress, so no effect is added and the threshold alone
    // changes nothing.
    if (c.compRatio > 1) {
        EffectLayout l = layout("talvo.audio.compressor");
        l.params.set("threshold", Keyframes::constant(c.compThreshold));
        l.params.set("ratio", Keyframes::constant(c.compRatio));
        out.push_back(std::move(l));
    }
    return out;
}

// Two missing tracks are the same, while a missing one differs from any present one, even an empty
// one. Frames, interpolation and handles must match exactly.
bool sameTrack(const Keyframes* a, const Keyframes* b) {
    if (!a || !b) return !a && !b;
    const auto& x = a->keys();
    const auto& y = b->keys();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Written as a negated <= so that a NaN value counts as different; a plain > would let it
        // pass as equal.
        if (x[i].frame != y[i].frame || !(std::abs(x[i].value - y[i].value) <= 1e-9) || x[i].interp != y[i].interp ||
            x[i].outDf != y[i].outDf || x[i].outDv != y[i].outDv || x[i].inDf != y[i].inDf || x[i].inDv != y[i].inDv)
            return false;
    }
    return true;
}

// Objects match by key whatever their order, arrays element by element. Numbers compare as doubles
// at every depth, so 1 equals 1.0.
bool sameParamValue(const Json& a, const Json& b) {
    if (a.is_object() || b.is_object()) {
        if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !sameParamValue(*it, *other)) return false;
        }
        return true;
    }
    if (a.is_array() || b.is_array()) {
        if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameParamValue(a[i], b[i])) return false;
        return true;
    }
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    return a == b;
}

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor::timeline {

// Spells out only the modes whose engine name differs from the shared name table. The four hue,
// saturation, colour and luminosity modes are all sent as "normal", so the engine name alone
// cannot tell which of them was chosen.
std::string_view engineBlendName(BlendMode mode) {
    switch (mode) {
        case BlendMode::colorBurn: return "burn";
        case BlendMode::addition: return "add";
        case BlendMode::colorDodge: return "dodge";
        case BlendMode::hardLight: return "hard_light";
        case BlendMode::softLight: return "soft_light";
        case BlendMode::hue:
        case BlendMode::saturation:
        case BlendMode::color:
        case BlendMode::luminosity: return "normal";
        default: return enumName(kBlendModeNames, mode);
    }
}

}  // namespace talvo::bloc::editor::timeline
