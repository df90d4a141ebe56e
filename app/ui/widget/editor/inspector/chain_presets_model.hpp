#pragma once
// The chain presets tile without the toolkit: its menu, the name a prompt gives, and the changes a
// save or a delete makes to a list of presets (applied to what the store holds at that moment).
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/effect_chain_preset.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"

namespace talvo::ui::editor {

using ChainPresetList = std::vector<bloc::editor::EffectChainPreset>;

inline constexpr int kPresetMenuRowHeight = 48;

enum class PresetItemKind { save, divider, apply, remove };

struct PresetMenuItem {
    PresetItemKind kind = PresetItemKind::save;
    std::string value;  // "save", "apply:i", "del:i"; empty for a divider
    std::string text;   // as shown, plain text
    bool enabled = true;
    bool operator==(const PresetMenuItem&) const = default;
};

std::vector<PresetMenuItem> presetMenu(const ChainPresetList& presets, bool clipHasEffects);

// What a menu value asks for.
struct PresetChoice {
    PresetItemKind kind = PresetItemKind::save;
    std::size_t index = 0;
};
std::optional<PresetChoice> presetChoice(const std::string& value);

// The typed name without white space at both ends; none when nothing is left.
std::optional<std::string> presetName(const std::string& typed);
// The clip's stack as a preset: each effect written and read back; those that do not read back
// (their definition is gone) are left out.
bloc::editor::EffectChainPreset presetOf(std::string name, const bloc::editor::timeline::TimelineClip& clip);
// The list without every preset of that exact name, with the preset appended.
ChainPresetList withPreset(ChainPresetList list, bloc::editor::EffectChainPreset preset);
ChainPresetList withoutPreset(ChainPresetList list, const std::string& name);

}  // namespace talvo::ui::editor
