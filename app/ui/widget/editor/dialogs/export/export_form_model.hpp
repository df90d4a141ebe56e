#pragma once
// The export form's preset row: the built-in presets, then the user's own, which it saves under a
// name the user gives and deletes through the presets store.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/project/export_preset.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/dialogs/export/export_settings_model.hpp"

namespace talvo::ui::editor {

// The row's platform calls; tests replace them.
struct PresetPorts {
    std::function<pyrane::core::Task<std::vector<project::ExportPreset>>()> load;
    std::function<pyrane::core::Task<>(std::vector<project::ExportPreset>)> save;
    // The name prompt: the text as typed, or none when cancelled.
    std::function<pyrane::core::Task<std::optional<std::string>>()> promptName;
    // Says a text to the user (a preset that could not be stored).
    std::function<void(const std::string&)> say;
};

// The store's load and save.
PresetPorts storedPresets(std::function<pyrane::core::Task<std::optional<std::string>>()> promptName,
                          std::function<void(const std::string&)> say = {});

struct PresetEntry {
    std::string label;  // "export_preset_custom" is a key; the others are shown as written
    PresetRef preset;   // none for the custom entry
};

class ExportPresetRow {
public:
    // `settings` must outlive the row.
    ExportPresetRow(ExportSettings& settings, PresetPorts ports);
    ExportPresetRow(const ExportPresetRow&) = delete;
    ExportPresetRow& operator=(const ExportPresetRow&) = delete;

    // Redraw: the list or the settings' preset changed.
    std::function<void()> onChanged;
    // A preset was applied to the settings.
    std::function<void()> onApplied;

    // Reads the stored presets once; a store that cannot be read leaves only the built-ins.
    void load();

    const std::vector<PresetRef>& userPresets() const { return userPresets_; }
    // By identity: an equal copy of a user preset, or a built-in of the same value, is not one.
    bool isUserPreset(const PresetRef& preset) const;
    bool deletable() const { return isUserPreset(settings_.preset); }

    // Custom, the four built-ins, then "★ name" for each user preset.
    std::vector<PresetEntry> entries() const;
    // The entry showing the settings' preset; 0 (custom) for none.
    int activeIndex() const;
    // 0 clears the preset and changes nothing else; another entry applies its preset.
    void choose(int index);

    pyrane::core::Task<> saveCurrent();
    pyrane::core::Task<> deleteSelected();

private:
    static pyrane::core::Task<> loadStored(ExportPresetRow* self, support::LifeToken::Watch alive);
    static pyrane::core::Task<> saveNamed(ExportPresetRow* self, support::LifeToken::Watch alive);
    void changed();

    ExportSettings& settings_;
    PresetPorts ports_;
    std::vector<PresetRef> userPresets_;
    std::vector<pyrane::core::Task<>> pending_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
