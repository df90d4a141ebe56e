#pragma once
// A named, saved chain of effects.
#include <string>
#include <vector>

#include "bloc/editor/effect.hpp"

namespace talvo::bloc::editor {

struct EffectChainPreset {
    std::string name;
    std::vector<ClipEffectInstance> effects;
    std::vector<OpaqueEffect> opaque;  // effects whose definition is not registered, kept for writing back

    Json toJson() const;
    static EffectChainPreset fromJson(const Json& object, const json::Path& at = json::kRoot);
    // Fresh copies of the registered effects, without engine ids; unregistered ones are left out.
    std::vector<ClipEffectInstance> instantiate() const;
    bool operator==(const EffectChainPreset&) const = default;
};

}  // namespace talvo::bloc::editor
