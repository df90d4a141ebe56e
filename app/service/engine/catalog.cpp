/*
 * Decodes the engine's catalogue document into effect, generator and blend records.
 * EngineCatalog::fromJson walks the lists and hands effects, transitions and generators to
 * EffectDescriptor::fromJson, which decodes their parameters in turn through
 * ParamDescriptor::fromJson; a path travels along to tell the place of each value. Some members
 * have no field to hold them: they pass through the same readers and are then dropped.
 */
#include "service/engine/catalog.hpp"

#include "service/engine/model.hpp"

namespace talvo::service::engine {

using namespace talvo::json;

ParamDescriptor ParamDescriptor::fromJson(const Json& object, const Path& at) {
    requireObject(object, at);
    ParamDescriptor p;
    p.id = reqText(object, "id", at);
    p.type = reqText(object, "type", at);
    p.nameKey = optText(object, "name_key", at);
    // An absent default leaves the optional empty, which differs from a default given as null.
    if (auto it = object.find("default"); it != object.end()) p.defaultValue = *it;
    p.min = maybeNumber(object, "min", at);
    p.max = maybeNumber(object, "max", at);
    p.step = maybeNumber(object, "step", at);
    p.unit = maybeText(object, "unit", at);
    p.animatable = optBool(object, "animatable", at, false);
    p.options = texts(object, "options", at);
    p.accepts = texts(object, "accepts", at);
    p.alpha = maybeBool(object, "alpha", at);
    p.multiline = maybeBool(object, "multiline", at);
    p.minLen = maybeWhole(object, "min_len", at);
    p.maxLen = maybeWhole(object, "max_len", at);
    optText(object, "group", at);
    return p;
}

// The pointer leads into params and is good only while that vector stays unchanged.
const ParamDescriptor* EffectDescriptor::param(std::string_view id) const {
    for (const auto& p : params)
        if (p.id == id) return &p;
    return nullptr;
}

EffectDescriptor EffectDescriptor::fromJson(const Json& object, const Path& at) {
    requireObject(object, at);
    EffectDescriptor d;
    d.id = reqText(object, "id", at);
    d.version = maybeWhole(object, "version", at).value_or(1);
    d.nameKey = optText(object, "name_key", at);
    eachObject(object, "params", at, [&](const Json& p, const Path& pp) { d.params.push_back(ParamDescriptor::fromJson(p, pp)); });
    optText(object, "class", at);
    optText(object, "medium", at);
    texts(object, "requires", at);
    return d;
}

EngineCatalog EngineCatalog::fromJson(const Json& document) {
    EngineCatalog c;
    if (!document.is_object()) return c;
    const Path& at = kRoot;
    eachObject(document, "effects", at, [&](const Json& e, const Path& p) { c.effects.push_back(EffectDescriptor::fromJson(e, p)); });
    // Transitions are decoded in full and discarded, so a malformed one still fails the whole
    // document.
    eachObject(document, "transitions", at, [&](const Json& e, const Path& p) { EffectDescriptor::fromJson(e, p); });
    eachObject(document, "generators", at, [&](const Json& e, const Path& p) { c.generators.push_back(EffectDescriptor::fromJson(e, p)); });
    // All three lists must hold objects with an id, but only the blends are kept.
    for (std::string_view key : {"blends", "join_partners", "matte_kinds"}) {
        eachObject(document, key, at, [&](const Json& e, const Path& p) {
            NamedChoice n{reqText(e, "id", p)};
            optText(e, "name_key", p);
            if (key == "blends") c.blends.push_back(std::move(n));
        });
    }
    return c;
}

}  // namespace talvo::service::engine
