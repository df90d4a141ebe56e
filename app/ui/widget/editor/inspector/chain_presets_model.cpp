/*
 * Builds the preset menu's entries, reads a chosen entry's value back, and computes changed preset
 * lists. presetMenu and presetChoice have to agree on the value texts, since one writes the index
 * that the other parses. The list functions take a list by value and return the changed one, so
 * the same step serves the tile's own list and the store's.
 */
#include "ui/widget/editor/inspector/chain_presets_model.hpp"

#include <algorithm>
#include <charconv>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::platform::tr;

std::vector<PresetMenuItem> presetMenu(const ChainPresetList& presets, bool clipHasEffects) {
    std::vector<PresetMenuItem> out;
    // Present even without presets, but greyed when the clip has no effects to save.
    out.push_back({PresetItemKind::save, "save", tr("fx_chain_save"), clipHasEffects});
    if (presets.empty()) return out;
    out.push_back({PresetItemKind::divider, "", "", false});
    // With two presets the values run save, divider, apply:0, apply:1, divider, del:0, del:1.
    for (std::size_t i = 0; i < presets.size(); ++i)
        out.push_back({PresetItemKind::apply, "apply:" + std::to_string(i), presets[i].name, true});
    out.push_back({PresetItemKind::divider, "", "", false});
    for (std::size_t i = 0; i < presets.size(); ++i)
        out.push_back({PresetItemKind::remove, "del:" + std::to_string(i), tr("fx_chain_delete") + ": " + presets[i].name, true});
    return out;
}

std::optional<PresetChoice> presetChoice(const std::string& value) {
    if (value == "save") return PresetChoice{};
    auto indexAfter = [&](std::string_view prefix) -> std::optional<std::size_t> {
        if (!value.starts_with(prefix)) return std::nullopt;
        std::size_t i = 0;
        const char* first = value.data() + prefix.size();
        const char* last = value.data() + value.size();
        auto [end, ec] = std::from_chars(first, last, i);
        // The whole rest must be a number: "apply:2x" stops early, "apply:" has no digits and a
        // number too large sets ec, so all three are refused.
        if (ec != std::errc() || end != last || first == last) return std::nullopt;
        return i;
    };
    if (auto i = indexAfter("apply:")) return PresetChoice{PresetItemKind::apply, *i};
    if (auto i = indexAfter("del:")) return PresetChoice{PresetItemKind::remove, *i};
    return std::nullopt;
}

std::optional<std::string> presetName(const std::string& typed) {
    const char* blanks = " \t\n\r\f\v";
    const auto first = typed.find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    const auto last = typed.find_last_not_of(blanks);
    // For two blanks, "Warm" and one more blank, first is 2 and last is 5, so 4 characters are
    // kept.
    return typed.substr(first, last - first + 1);
}

be::EffectChainPreset presetOf(std::string name, const be::timeline::TimelineClip& clip) {
    be::EffectChainPreset p;
    p.name = std::move(name);
    for (const auto& fx : clip.effects)
        if (auto copy = be::ClipEffectInstance::fromJson(fx.toJson())) p.effects.push_back(std::move(*copy));
    return p;
}

ChainPresetList withPreset(ChainPresetList list, be::EffectChainPreset preset) {
    // Saving under a name in use replaces the old preset and moves it to the end: A, B, C with a
    // new A gives B, C, A.
    list = withoutPreset(std::move(list), preset.name);
    list.push_back(std::move(preset));
    return list;
}

ChainPresetList withoutPreset(ChainPresetList list, const std::string& name) {
    // Letter case counts: Warm and warm are different presets.
    std::erase_if(list, [&](const be::EffectChainPreset& p) { return p.name == name; });
    return list;
}

}  // namespace talvo::ui::editor
