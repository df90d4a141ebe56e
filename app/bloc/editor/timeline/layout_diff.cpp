// Clip layouts to engine commands. Every timeline start and end goes to the nearest frame and a
// duration is end minus start, so clips that touch stay touching on the engine.
#include "bloc/editor/timeline/layout_diff.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace talvo::bloc::editor::timeline {

namespace {

using service::engine::Rounding;
using service::engine::TimeGrid;
using service::engine::timeJson;

Json frameTime(const TimeGrid& g, std::int64_t f) { return timeJson(g.frames(f)); }

std::int64_t nearest(const TimeGrid& g, double s) { return g.frameAt(s, Rounding::nearest); }

Json rangeJson(const TimeGrid& g, std::int64_t start, std::int64_t length) {
    return {{"start", frameTime(g, start)}, {"duration", frameTime(g, length)}};
}

// Rounds both edges and subtracts, rather than rounding the length. At 30 frames a second, a start
// of 0.11 s and a length of 0.11 s give edges 3.3 and 6.6, so frames 3 to 7 and a length of 4,
// though 0.11 s alone rounds to 3. A clip starting at 0.22 s then begins on frame 7 with no gap.
// The minimum of 1 keeps a very short clip from having no frames.
std::int64_t lengthOf(const TimeGrid& g, const TimelineLayout& l) {
    return std::max<std::int64_t>(nearest(g, l.start + l.length) - nearest(g, l.start), 1);
}

// A command is an object whose single key is its kind, with the fields under it.
Json one(const char* kind, Json fields) {
    Json c = Json::object();
    c[kind] = std::move(fields);
    return c;
}

// A ratio of 2 over 1 is written "2" and one of 3 over 2 is written "3/2".
std::string speedText(double speed) {
    const SpeedRatio r = speedRatio(speed);
    return r.den == 1 ? std::to_string(r.num) : std::to_string(r.num) + "/" + std::to_string(r.den);
}

Json staticScalar(const Keyframes& k) { return {{"static", {{"scalar", k.keys().front().value}}}}; }

Json paramValue(const TimeGrid& g, const Keyframes& k) {
    // One key has no curve to describe, so it becomes a static value. The track must hold at least
    // one key, because staticScalar reads the first.
    if (k.keys().size() < 2) return staticScalar(k);
    return curveOf(g, k, "scalar");
}

// With no previous effect, every asset and every parameter that has keys is sent; otherwise only
// those that differ from it.
void settings(const TimeGrid& g, const std::string& id, const EffectLayout& e, const EffectLayout* prev, Json& out) {
    for (const auto& [name, keys] : e.params) {
        const Keyframes* before = prev ? prev->params.find(name) : nullptr;
        if (before && sameTrack(&keys, before)) continue;
        if (keys.keys().empty()) continue;
        out.push_back(one("SetParam", {{"owner", {{"effect", id}}}, {"param", name}, {"value", paramValue(g, keys)}}));
    }
    for (const auto& [name, path] : e.assets) {
        const std::string* before = prev ? prev->assets.find(name) : nullptr;
        if (before && *before == path) continue;
        out.push_back(one("SetParam", {{"owner", {{"effect", id}}}, {"param", name}, {"value", {{"static", {{"asset", path}}}}}}));
    }
}

// Matches effects by id. Removals are sent before additions, so the index given to a new effect is
// counted without the effects that are gone.
void stack(const TimeGrid& g, const IdSource& effectId, const std::string& clip, const std::vector<EffectLayout>& next,
           const std::vector<EffectLayout>* prev, Json& out) {
    std::unordered_map<std::string, const EffectLayout*> before;
    if (prev)
        for (const auto& e : *prev)
            if (e.id) before[*e.id] = &e;
    std::unordered_set<std::string> kept;
    for (const auto& e : next)
        if (e.id) kept.insert(*e.id);
    if (prev)
        for (const auto& e : *prev)
            if (e.id && !kept.contains(*e.id)) out.push_back(one("RemoveEffect", {{"effect", *e.id}}));
    for (std::size_t j = 0; j < next.size(); ++j) {
        const auto& e = next[j];
        // An effect without an id, or with one the previous list lacks, is new to the clip.
        // `before` points into the previous list, which must stay alive and unchanged during the
        // walk.
        auto it = e.id ? before.find(*e.id) : before.end();
        if (it == before.end()) {
            const std::string id = e.id ? *e.id : effectId();
            out.push_back(one("AddEffect", {{"owner", {{"clip", clip}}},
                                            {"index", j},
                                            {"effect", {{"id", id}, {"kind", e.kind}, {"effect_version", e.version},
                                                        {"enabled", true}, {"inactive", nullptr}, {"params", Json::array()},
                                                        {"mask", nullptr}, {"version", 0}}}}));
            // AddEffect carries no parameters and switches the effect on, so its values, and the
            // switching off where needed, follow as commands naming the same id.
            settings(g, id, e, nullptr, out);
            if (!e.enabled) out.push_back(one("SetEffectEnabled", {{"effect", id}, {"enabled", false}}));
            continue;
        }
        if (it->second->enabled != e.enabled) out.push_back(one("SetEffectEnabled", {{"effect", *e.id}, {"enabled", e.enabled}}));
        settings(g, *e.id, e, it->second, out);
    }
}

Json plainCurve(const TimeGrid& g, const Keyframes& k) { return curveOf(g, k); }

void playback(const TimeGrid& g, const TimelineLayout& n, const TimelineLayout* p, Json& out) {
    const Keyframes* prevEnv = p && p->gainEnv ? &*p->gainEnv : nullptr;
    if (n.gainEnv && (!prevEnv || !sameTrack(&*n.gainEnv, prevEnv)))
        out.push_back(one("SetClipGain", {{"clip", n.clip}, {"gain", plainCurve(g, *n.gainEnv)}}));
    else if (!n.gainEnv && prevEnv)
        out.push_back(one("SetClipGain", {{"clip", n.clip}, {"gain", {{"static", n.gain}}}}));
    const Keyframes* prevRamp = p && p->speedRamp ? &*p->speedRamp : nullptr;
    const bool sameRamp = (!n.speedRamp && !prevRamp) || (n.speedRamp && prevRamp && sameTrack(&*n.speedRamp, prevRamp));
    const std::optional<double> prevFreeze = p ? p->freezeAt : std::nullopt;
    // Freeze, ramp and constant speed share one time map, so a change to the freeze or the ramp
    // rewrites it whole. Freeze comes first: lifting it from a clip whose ramp did not change
    // sends that ramp again. A change of constant speed alone is left to the caller.
    if (!(sameRamp && prevFreeze == n.freezeAt)) {
        Json map;
        if (n.freezeAt) map = {{"freeze", frameTime(g, nearest(g, *n.freezeAt))}};
        else if (!n.speedRamp) map = {{"constant", speedText(n.speed)}};
        else map = {{"ramp", plainCurve(g, *n.speedRamp)}};
        out.push_back(one("SetClipTimeMap", {{"clip", n.clip}, {"time_map", std::move(map)}}));
    }
    // A new clip is compared with false, the value insertClip gives it.
    if (n.preservePitch != (p ? p->preservePitch : false))
        out.push_back(one("SetClipPitchPreserve", {{"clip", n.clip}, {"preserve", n.preservePitch}}));
}

// Brings a generator from its previous form to the next and returns its id, or nothing when the
// next layout has none. Without a previous id the generator is added with all its parameters at
// once; otherwise each parameter is compared by name.
std::optional<std::string> generatorFor(const IdSource& generatorId, const GeneratorSpec* prev, const GeneratorSpec* next,
                                        Json& out) {
    if (!next) return std::nullopt;
    if (!prev || !prev->generator) {
        const std::string id = next->generator ? *next->generator : generatorId();
        out.push_back(one("AddGenerator", {{"generator", {{"id", id}, {"kind", "talvo.generator.title"},
                                                          {"generator_version", next->version}, {"params", next->params},
                                                          {"version", 0}}}}));
        return id;
    }
    const std::string& id = *prev->generator;
    // The result points into the list passed in, so it is valid only while that list is unchanged.
    auto valueIn = [](const Json& params, const std::string& name) -> const Json* {
        for (const auto& p : params)
            if (p.value("name", "") == name) return &p["value"];
        return nullptr;
    };
    for (const auto& p : next->params) {
        const std::string name = p.value("name", "");
        const Json* before = valueIn(prev->params, name);
        if (before && *before == p["value"]) continue;
        out.push_back(one("SetParam", {{"owner", {{"generator", id}}}, {"param", name}, {"value", p["value"]}}));
    }
    // A parameter missing from the new list must be cleared or its old value would stay. Turning a
    // title's shadow off, for example, clears the three shadow parameters that titleParams then
    // omits.
    for (const auto& p : prev->params) {
        const std::string name = p.value("name", "");
        if (!valueIn(next->params, name)) out.push_back(one("ClearParam", {{"owner", {{"generator", id}}}, {"param", name}}));
    }
    return id;
}

// Inserts the clip at plain speed, full gain and with no effects; the caller sends what differs
// afterwards. The timeline and source ranges share one length in frames.
Json insertClip(const TimeGrid& g, const TimelineLayout& n, Json source) {
    const std::int64_t len = lengthOf(g, n);
    const std::int64_t from = n.source ? nearest(g, n.sourceStart) : 0;
    return one("InsertClip", {{"track", n.track},
                              {"clip", {{"id", n.clip}, {"source", std::move(source)},
                                        {"timeline", rangeJson(g, nearest(g, n.start), len)},
                                        {"source_range", rangeJson(g, from, len)},
                                        {"time_map", {{"constant", "1"}}}, {"pitch_preserve", false},
                                        {"opacity", {{"static", 1.0}}}, {"gain", {{"static", 1.0}}}, {"label", n.label},
                                        {"effects", Json::array()}, {"mask", nullptr}, {"transition", nullptr},
                                        {"version", 0}}}});
}

// Unpacks alpha from the top byte and puts it last: 0xFFFF0000 becomes 1, 0, 0, 1.
Json rgba(std::uint32_t argb) {
    return Json::array({((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0});
}

Json param(const char* name, Json typed) { return {{"name", name}, {"value", {{"static", std::move(typed)}}}}; }

}  // namespace

Json titleParams(const TitleSpec& t) {
    Json out = Json::array();
    out.push_back(param("text", {{"text", t.text}}));
    out.push_back(param("font.family", {{"text", t.fontFamily.empty() ? std::string("sans-serif") : t.fontFamily}}));
    out.push_back(param("font.weight", {{"scalar", t.bold ? 700.0 : 400.0}}));
    out.push_back(param("size", {{"scalar", t.fontSize / 1080}}));
    out.push_back(param("colour", {{"colour", rgba(t.color)}}));
    out.push_back(param("position", {{"vec2", Json::array({t.offsetX / 1920, t.offsetY / 1920})}}));
    const char* align = t.align == TitleAlign::left ? "left" : t.align == TitleAlign::right ? "right" : "centre";
    out.push_back(param("align", {{"text", align}}));
    // The outline is a fraction of 1080 with a ceiling of 0.02: 10.8 gives 0.01, while 54 would
    // give 0.05 and is cut to 0.02.
    out.push_back(param("outline_width", {{"scalar", std::clamp(t.outline / 1080, 0.0, 0.02)}}));
    out.push_back(param("outline_colour", {{"colour", rgba(t.outlineColor)}}));
    if (t.shadow) {
        out.push_back(param("shadow_colour", {{"colour", rgba(t.shadowColor)}}));
        out.push_back(param("shadow_offset", {{"vec2", Json::array({0.004, 0.004})}}));
        out.push_back(param("shadow_blur", {{"scalar", 0.006}}));
    }
    return out;
}

Json reconcileLayouts(const std::vector<TimelineLayout>& next, const std::vector<TimelineLayout>& previous,
                      const TimeGrid& g, const IdSource& effectId, const IdSource& generatorId,
                      std::vector<std::string>* refused) {
    // The keys are views of the ids inside the two lists, so neither list may change while the
    // maps are in use.
    std::unordered_map<std::string_view, const TimelineLayout*> prevById, nextById;
    for (const auto& l : previous) prevById[l.clip] = &l;
    for (const auto& l : next) nextById[l.clip] = &l;
    // A generator that a remaining or new clip still names must outlive the removal of its former
    // clip.
    std::unordered_set<std::string_view> usedGenerators;
    for (const auto& l : next)
        if (l.generator && l.generator->generator) usedGenerators.insert(*l.generator->generator);
    // Three lists fix the order whatever order the clips come in: `a` takes removals, moves and
    // range changes, `b` generators and insertions for new clips, `c` settings.
    Json a = Json::array(), b = Json::array(), c = Json::array();
    for (const auto& p : previous) {
        if (nextById.contains(p.clip)) continue;
        a.push_back(one("RemoveClip", {{"clip", p.clip}}));
        if (p.generator && p.generator->generator && !usedGenerators.contains(*p.generator->generator))
            a.push_back(one("RemoveGenerator", {{"generator", *p.generator->generator}}));
    }
    for (const auto& n : next) {
        auto it = prevById.find(n.clip);
        if (it == prevById.end()) {
            // The generator goes into `b` ahead of the InsertClip that refers to its id.
            auto gen = generatorFor(generatorId, nullptr, n.generator ? &*n.generator : nullptr, b);
            if (n.source) b.push_back(insertClip(g, n, {{"source", *n.source}}));
            else if (gen) b.push_back(insertClip(g, n, {{"generator", *gen}}));
            else {
                if (refused) refused->push_back(n.clip);
                continue;
            }
            if (n.gain != 1.0) c.push_back(one("SetClipGain", {{"clip", n.clip}, {"gain", {{"static", n.gain}}}}));
            // A ramp or freeze is sent by playback as the clip's time map, so the constant speed
            // is sent only when there is neither.
            if (n.speed != 1.0 && !n.speedRamp && !n.freezeAt)
                c.push_back(one("SetClipTimeMap", {{"clip", n.clip}, {"time_map", {{"constant", speedText(n.speed)}}}}));
            stack(g, effectId, n.clip, n.effects, nullptr, c);
            playback(g, n, nullptr, c);
            continue;
        }
        const TimelineLayout& p = *it->second;
        generatorFor(generatorId, p.generator ? &*p.generator : nullptr, n.generator ? &*n.generator : nullptr, c);
        stack(g, effectId, n.clip, n.effects, &p.effects, c);
        playback(g, n, &p, c);
        // A flat gain sent after playback would replace the envelope, so it is held back while
        // there is one. The speed below gives way to a ramp or freeze in the same way.
        if (p.gain != n.gain && !n.gainEnv) c.push_back(one("SetClipGain", {{"clip", n.clip}, {"gain", {{"static", n.gain}}}}));
        if (p.speed != n.speed && !n.speedRamp && !n.freezeAt)
            c.push_back(one("SetClipTimeMap", {{"clip", n.clip}, {"time_map", {{"constant", speedText(n.speed)}}}}));
        // Positions are compared in frames, so a shift too small to reach another frame sends
        // nothing: at 30 frames a second, 1.0 s and 1.01 s are both frame 30.
        const bool ranges = nearest(g, p.start + p.length) - nearest(g, p.start) != lengthOf(g, n) ||
                            nearest(g, p.sourceStart) != nearest(g, n.sourceStart);
        const bool moved = p.track != n.track || nearest(g, p.start) != nearest(g, n.start);
        const Json to = {{"clip", n.clip}, {"to_track", n.track}, {"to_start", frameTime(g, nearest(g, n.start))}};
        if (ranges) {
            const std::int64_t len = lengthOf(g, n);
            // SetClipRanges names no track, so a clip that changes track as well needs the move
            // first. On the same track the ranges already carry the new start.
            if (p.track != n.track) a.push_back(one("MoveClip", to));
            a.push_back(one("SetClipRanges", {{"clip", n.clip},
                                              {"timeline", rangeJson(g, nearest(g, n.start), len)},
                                              {"source", rangeJson(g, nearest(g, n.sourceStart), len)}}));
        } else if (moved) {
            a.push_back(one("MoveClip", to));
        }
    }
    // Insertions come after the removals and moves, and settings come last because they name clips
    // and generators that must already exist.
    for (auto& x : b) a.push_back(std::move(x));
    for (auto& x : c) a.push_back(std::move(x));
    return a;
}

}  // namespace talvo::bloc::editor::timeline
