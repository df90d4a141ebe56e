/*
 * Stores a named effect chain as JSON and makes effects from it again, leaving the array itself to
 * readEffects and writeEffects so that unregistered effects survive a load and save.
 */
#include "bloc/editor/effect_chain_preset.hpp"

namespace talvo::bloc::editor {

using namespace talvo::json;

Json EffectChainPreset::toJson() const {
    Json o = Json::object();
    o["name"] = name;
    o["fx"] = writeEffects(effects, opaque);
    return o;
}

EffectChainPreset EffectChainPreset::fromJson(const Json& o, const Path& at) {
    requireObject(o, at);
    EffectChainPreset p;
    p.name = optText(o, "name", at);
    if (const Json* fx = find(o, "fx")) {
        Path fp = at.child("fx");
        readEffects(requireArray(*fx, fp), fp, p.effects, p.opaque);
    }
    return p;
}

// The trip through JSON sheds the engine id and asks the registry again, so an effect whose
// definition has gone since loading is dropped.
std::vector<ClipEffectInstance> EffectChainPreset::instantiate() const {
    std::vector<ClipEffectInstance> out;
    for (const auto& e : effects)
        if (auto copy = ClipEffectInstance::fromJson(e.toJson())) out.push_back(std::move(*copy));
    return out;
}

}  // namespace talvo::bloc::editor
