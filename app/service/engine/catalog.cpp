#include "service/engine/catalog.hpp"

#include <cmath>

namespace talvo::service::engine {

using namespace talvo::json;

namespace {

template <class F>
void eachObject(const Json& o, std::string_view key, const Path& at, F&& f) {
    const Json* list = find(o, key);
    if (!list) return;
    Path lp = at.child(key);
    requireArray(*list, lp);
    for (std::size_t i = 0; i < list->size(); ++i) {
        Path ip = lp.item(i);
        f(requireObject((*list)[i], ip), ip);
    }
}

std::vector<std::string> texts(const Json& o, std::string_view key, const Path& at) {
    std::vector<std::string> out;
    const Json* list = find(o, key);
    if (!list) return out;
    Path lp = at.child(key);
    requireArray(*list, lp);
    for (std::size_t i = 0; i < list->size(); ++i) out.push_back(text((*list)[i], lp.item(i)));
    return out;
}

}  // namespace

ParamDescriptor ParamDescriptor::fromJson(const Json& object, const Path& at) {
    requireObject(object, at);
    ParamDescriptor p;
    p.id = reqText(object, "id", at);
    p.type = reqText(object, "type", at);
    p.nameKey = optText(object, "name_key", at);
    if (auto it = object.find("default"); it != object.end()) p.defaultValue = *it;
    p.min = maybeNumber(object, "min", at);
    p.max = maybeNumber(object, "max", at);
    p.unit = maybeText(object, "unit", at);
    eachObject(object, "choices", at, [&](const Json& c, const Path& cp) {
        reqText(c, "id", cp);
        p.choices.push_back({optText(c, "name_key", cp)});
    });
    p.options = texts(object, "options", at);
    p.accepts = texts(object, "accepts", at);
    p.animatable = optBool(object, "animatable", at, false);
    optText(object, "group", at);
    maybeNumber(object, "step", at);
    return p;
}

EffectDescriptor EffectDescriptor::fromJson(const Json& object, const Path& at) {
    requireObject(object, at);
    EffectDescriptor d;
    d.id = reqText(object, "id", at);
    d.version = static_cast<std::int64_t>(std::trunc(optNumber(object, "version", at, 1)));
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
    eachObject(document, "transitions", at, [&](const Json& e, const Path& p) { EffectDescriptor::fromJson(e, p); });
    eachObject(document, "generators", at, [&](const Json& e, const Path& p) { c.generators.push_back(EffectDescriptor::fromJson(e, p)); });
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
