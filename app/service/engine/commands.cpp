/*
 * Builds the JSON edit commands, each an object with one member whose key is the command's kind
 * and whose value holds its arguments. The helpers in commands encode times, ranges, values and
 * owners; fields assembles the argument objects, and command wraps the result. The builders keep
 * no state between calls. New clips, effects, generators, tracks, markers and sequences carry
 * fixed starting values, which other commands then change.
 */
#include "service/engine/commands.hpp"

#include <utility>

namespace talvo::service::engine {

namespace commands {

// Named with its namespace because the plain name here would find this function as well.
Json timeJson(const RationalTime& time) { return engine::timeJson(time); }

Json rangeJson(const RationalTime& start, const RationalTime& duration) {
    Json r = Json::object();
    // Grown member by member, the object would copy the start at the second member.
    r.get_ref<Json::object_t&>().reserve(2);
    r["start"] = commands::timeJson(start);
    r["duration"] = commands::timeJson(duration);
    return r;
}

// Marks a value that does not change over time: 1.0 becomes {"static": 1.0}.
Json staticValue(Json value) {
    Json o = Json::object();
    o["static"] = std::move(value);
    return o;
}

Json paramValue(std::string_view type, Json value) {
    Json o = Json::object();
    o[std::string(type)] = std::move(value);
    return o;
}

// Stands where staticValue would, for a value given by points: {"curve": points}.
Json curve(Json points) { return paramValue("curve", std::move(points)); }

Json bezier(Json c1, Json c2) {
    Json inner = Json::object();
    inner["c1"] = std::move(c1);
    inner["c2"] = std::move(c2);
    return paramValue("bezier", std::move(inner));
}

// The key of an owner tells what kind of object the id belongs to, as in {"clip": "c7"}.
Json clipOwner(std::string_view id) { return paramValue("clip", std::string(id)); }
Json effectParamOwner(std::string_view id) { return paramValue("effect", std::string(id)); }
Json generatorParamOwner(std::string_view id) { return paramValue("generator", std::string(id)); }

// Same shape as paramValue: command("RemoveClip", f) gives {"RemoveClip": f}.
Json command(std::string_view kind, Json fields) { return paramValue(kind, std::move(fields)); }

}  // namespace commands

using commands::command;

namespace {

// One member of `fields`; the value is moved out of the list (the list's elements are const).
struct Field {
    // Points at the caller's text without owning it; the builders pass literals.
    const char* key;
    // Mutable because an initializer list gives const access, which would turn the move into a
    // deep copy.
    mutable Json value;
};

// {key: value} as the first member of a fresh object, then the rest in order.
Json fields(std::initializer_list<Field> members) {
    Json o = Json::object();
    for (const auto& m : members) o[m.key] = std::move(m.value);
    return o;
}

// A factor of one, the starting opacity and gain of what the builders create.
Json unity() { return commands::staticValue(1.0); }

}  // namespace

Json Commands::batch(Json list) { return command("Batch", fields({{"commands", std::move(list)}})); }

// The clip starts at constant speed 1, with no effects, mask or transition. Without a
// sourceDuration the source range is as long as the timeline range, which fits that speed: 50
// frames on the timeline take 50 from the source. Any other speed, gain or opacity needs a command
// of its own after this one.
Json Commands::insertClip(std::string_view clip, std::string_view track, Json source, const RationalTime& start,
                          const RationalTime& duration, const RationalTime& sourceStart, std::string_view label,
                          std::optional<RationalTime> sourceDuration) {
    // The object gets thirteen members below, the number reserved; a member added later belongs in
    // that count.
    Json c = Json::object();
    // Grown member by member, the object would copy its members at each growth.
    c.get_ref<Json::object_t&>().reserve(13);
    c["id"] = std::string(clip);
    c["source"] = std::move(source);
    c["timeline"] = commands::rangeJson(start, duration);
    c["source_range"] = commands::rangeJson(sourceStart, sourceDuration.value_or(duration));
    c["time_map"] = fields({{"constant", "1"}});
    c["pitch_preserve"] = false;
    c["opacity"] = unity();
    c["gain"] = unity();
    c["label"] = std::string(label);
    c["effects"] = Json::array();
    c["mask"] = nullptr;
    c["transition"] = nullptr;
    c["version"] = 0;
    return command("InsertClip", fields({{"track", std::string(track)}, {"clip", std::move(c)}}));
}

// The arguments come as clip, start, track but go out as clip, to_track, to_start.
Json Commands::moveClip(std::string_view clip, const RationalTime& start, std::string_view track) {
    return command("MoveClip", fields({{"clip", std::string(clip)},
                                       {"to_track", std::string(track)},
                                       {"to_start", commands::timeJson(start)}}));
}

Json Commands::setClipRanges(std::string_view clip, const RationalTime& start, const RationalTime& duration,
                             const RationalTime& sourceStart, const RationalTime& sourceDuration) {
    return command("SetClipRanges", fields({{"clip", std::string(clip)},
                                            {"timeline", commands::rangeJson(start, duration)},
                                            {"source", commands::rangeJson(sourceStart, sourceDuration)}}));
}

namespace {
// Each of the three builders below sends a whole map under a single key, constant, ramp or freeze,
// so a command never mixes two of them.
Json timeMap(std::string_view clip, Json map) {
    return command("SetClipTimeMap", fields({{"clip", std::string(clip)}, {"time_map", std::move(map)}}));
}
}  // namespace

// rateText turns the fraction into the text sent, in the same member that insertClip fills with
// "1".
Json Commands::setClipSpeed(std::string_view clip, std::int64_t num, std::int64_t den) {
    return timeMap(clip, fields({{"constant", rateText(num, den)}}));
}

Json Commands::setClipSpeedRamp(std::string_view clip, Json curveValue) {
    return timeMap(clip, fields({{"ramp", std::move(curveValue)}}));
}

Json Commands::setClipFreeze(std::string_view clip, const RationalTime& at) {
    return timeMap(clip, fields({{"freeze", commands::timeJson(at)}}));
}

Json Commands::setClipPitchPreserve(std::string_view clip, bool preserve) {
    return command("SetClipPitchPreserve", fields({{"clip", std::string(clip)}, {"preserve", preserve}}));
}

// The value must come encoded, by staticValue or curve for example; a bare number would go out
// bare.
Json Commands::setClipOpacity(std::string_view clip, Json value) {
    return command("SetClipOpacity", fields({{"clip", std::string(clip)}, {"opacity", std::move(value)}}));
}

Json Commands::setClipGain(std::string_view clip, Json value) {
    return command("SetClipGain", fields({{"clip", std::string(clip)}, {"gain", std::move(value)}}));
}

Json Commands::setClipLabel(std::string_view clip, std::string_view label) {
    return command("SetClipLabel", fields({{"clip", std::string(clip)}, {"label", std::string(label)}}));
}

// With no kind the transition goes out as null and the other arguments are ignored.
Json Commands::setClipTransition(std::string_view clip, const TransitionArgs& t) {
    Json transition = nullptr;
    if (t.kind) {
        transition = Json::object();
        transition["kind"] = *t.kind;
        transition["version"] = 1;
        transition["from"] = t.from;
        transition["way"] = t.way;
        transition["duration"] = commands::timeJson(t.duration);
        transition["params"] = t.params;
    }
    return command("SetClipTransition", fields({{"clip", std::string(clip)}, {"transition", std::move(transition)}}));
}

// An effect starts enabled and with no parameters, so its settings and a disabled state must
// follow as separate commands, which is how the reconciler in edits.cpp sends them.
Json Commands::addEffect(std::string_view effect, std::string_view kind, std::int64_t version, std::int64_t index,
                         Json owner) {
    Json e = Json::object();
    e["id"] = std::string(effect);
    e["kind"] = std::string(kind);
    e["effect_version"] = version;
    e["enabled"] = true;
    e["inactive"] = nullptr;
    e["params"] = Json::array();
    e["mask"] = nullptr;
    e["version"] = 0;
    return command("AddEffect", fields({{"owner", std::move(owner)}, {"index", index}, {"effect", std::move(e)}}));
}

Json Commands::removeEffect(std::string_view effect) {
    return command("RemoveEffect", fields({{"effect", std::string(effect)}}));
}

Json Commands::setEffectEnabled(std::string_view effect, bool enabled) {
    return command("SetEffectEnabled", fields({{"effect", std::string(effect)}, {"enabled", enabled}}));
}

// The owner says whose parameter it is, an effect's or a generator's; build it with the matching
// owner helper, since nothing here checks it.
Json Commands::setParam(Json owner, std::string_view name, Json value) {
    return command("SetParam",
                   fields({{"owner", std::move(owner)}, {"param", std::string(name)}, {"value", std::move(value)}}));
}

Json Commands::clearParam(Json owner, std::string_view name) {
    return command("ClearParam", fields({{"owner", std::move(owner)}, {"param", std::string(name)}}));
}

// Makes a title generator whatever the caller wants: the kind is fixed, and params should be a
// list of name and value entries such as Edits::titleParams returns.
Json Commands::addGenerator(std::string_view generator, std::int64_t version, Json params) {
    Json g = Json::object();
    g["id"] = std::string(generator);
    g["kind"] = "talvo.generator.title";
    g["generator_version"] = version;
    g["params"] = std::move(params);
    g["version"] = 0;
    return command("AddGenerator", fields({{"generator", std::move(g)}}));
}

Json Commands::removeGenerator(std::string_view generator) {
    return command("RemoveGenerator", fields({{"generator", std::string(generator)}}));
}

Json Commands::setProfileSize(std::int64_t width, std::int64_t height) {
    return command("SetProfileSize", fields({{"size", fields({{"width", width}, {"height", height}})}}));
}

Json Commands::splitClip(const RationalTime& at, std::string_view clip, std::string_view right) {
    return command("SplitClip", fields({{"clip", std::string(clip)},
                                        {"at", commands::timeJson(at)},
                                        {"right", std::string(right)}}));
}

// Takes locked before muted, yet writes muted first. Three bools in a row compile in any order, so
// a call with two of them swapped goes unnoticed.
Json Commands::setTrackFlags(std::string_view track, bool locked, bool muted, bool solo) {
    return command("SetTrackFlags",
                   fields({{"track", std::string(track)},
                           {"flags", fields({{"muted", muted}, {"locked", locked}, {"solo", solo}})}}));
}

Json Commands::setTrackBlend(std::string_view track, std::string_view blend) {
    return command("SetTrackBlend", fields({{"track", std::string(track)}, {"blend", std::string(blend)}}));
}

Json Commands::setTrackOpacity(std::string_view track, Json value) {
    return command("SetTrackOpacity", fields({{"track", std::string(track)}, {"opacity", std::move(value)}}));
}

// The time comes first and the sequence third, though the sequence leads in the command. The
// colour is fixed to blue.
Json Commands::addMarker(const RationalTime& at, std::string_view marker, std::string_view sequence,
                         std::string_view text) {
    Json m = Json::object();
    m["id"] = std::string(marker);
    m["at"] = commands::timeJson(at);
    m["text"] = std::string(text);
    m["colour"] = "blue";
    m["version"] = 0;
    return command("AddMarker", fields({{"sequence", std::string(sequence)}, {"marker", std::move(m)}}));
}

Json Commands::removeMarker(std::string_view marker) {
    return command("RemoveMarker", fields({{"marker", std::string(marker)}}));
}

// Audio and video tracks alike get two channels and start empty, unmuted and unlocked, with normal
// blend and unity opacity.
Json Commands::addTrack(std::int64_t index, std::string_view kind, std::string_view name, std::string_view sequence,
                        std::string_view track) {
    Json t = Json::object();
    t["id"] = std::string(track);
    t["kind"] = std::string(kind);
    t["channels"] = Json::array({"front-left", "front-right"});
    t["name"] = std::string(name);
    t["blend"] = "normal";
    t["opacity"] = unity();
    t["matte"] = nullptr;
    t["muted"] = false;
    t["locked"] = false;
    t["solo"] = false;
    t["effects"] = Json::array();
    t["clips"] = Json::array();
    t["version"] = 0;
    return command("AddTrack",
                   fields({{"sequence", std::string(sequence)}, {"index", index}, {"track", std::move(t)}}));
}

Json Commands::removeTrack(std::string_view track) {
    return command("RemoveTrack", fields({{"track", std::string(track)}}));
}

Json Commands::removeClip(std::string_view clip) {
    return command("RemoveClip", fields({{"clip", std::string(clip)}}));
}

// A sequence starts with an empty name and no tracks or markers; addTrack and addMarker fill it
// through the same id.
Json Commands::addSequence(std::string_view sequence) {
    Json s = Json::object();
    s["id"] = std::string(sequence);
    s["name"] = "";
    s["tracks"] = Json::array();
    s["markers"] = Json::array();
    s["master_gain"] = unity();
    s["version"] = 0;
    return command("AddSequence", fields({{"sequence", std::move(s)}}));
}

}  // namespace talvo::service::engine
