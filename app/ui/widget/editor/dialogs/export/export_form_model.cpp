/*
 * Keeps the list behind the export form's preset picker and stores the changes the user makes to
 * it. Entries are rebuilt on request from the built-in presets and the row's own list, and a
 * selection is known by pointer, so the object in the settings must be the very one in the list.
 * Saving and deleting change the list and the settings first and redraw, then wait for the store.
 * Coroutines that use the row carry a life watch and test it after a wait before touching the row
 * again.
 */
#include "ui/widget/editor/dialogs/export/export_form_model.hpp"

#include <memory>
#include <utility>

#include "pyrane/platform/localization.hpp"
#include "service/project/small_stores.hpp"
#include "ui/support/failure_text_model.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;

namespace {

// Whitespace inside the text stays: "  My preset " gives "My preset". A text of nothing but
// whitespace gives an empty string, which saveNamed takes as no name.
std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::vector<project::ExportPreset> values(const std::vector<PresetRef>& presets) {
    std::vector<project::ExportPreset> out;
    out.reserve(presets.size());
    for (const auto& p : presets) out.push_back(*p);
    return out;
}

// Turns a failed store into a message, so the failure does not reach whoever awaits the returned
// task. It holds copies and no pointer to the row, so it needs no life watch.
Task<> toldOnFailure(Task<> storing, std::function<void(const std::string&)> say) {
    std::string cause;
    try {
        co_await storing;
        co_return;
    } catch (...) {
        cause = support::failureCause(std::current_exception());
    }
    if (say) say(pyrane::platform::tr("export_preset_save_failed", {cause}));
}

}  // namespace

PresetPorts storedPresets(std::function<Task<std::optional<std::string>>()> promptName,
                          std::function<void(const std::string&)> say) {
    PresetPorts ports;
    ports.load = [] { return project::ExportPresetsStore::load(); };
    ports.save = [](std::vector<project::ExportPreset> presets) {
        return project::ExportPresetsStore::save(std::move(presets));
    };
    ports.promptName = std::move(promptName);
    ports.say = std::move(say);
    return ports;
}

ExportPresetRow::ExportPresetRow(ExportSettings& settings, PresetPorts ports)
    : settings_(settings), ports_(std::move(ports)) {}

void ExportPresetRow::load() { pending_.push_back(loadStored(this, life_.watch())); }

Task<> ExportPresetRow::loadStored(ExportPresetRow* self, support::LifeToken::Watch alive) {
    std::vector<project::ExportPreset> stored;
    try {
        auto loading = self->ports_.load();
        stored = co_await loading;
    } catch (...) {
        co_return;  // unreadable: the built-ins only
    }
    // An empty answer leaves the list as it is.
    if (!alive || stored.empty()) co_return;
    self->userPresets_.clear();
    // The new object's address becomes the preset's identity, which isUserPreset and activeIndex
    // compare.
    for (auto& p : stored) self->userPresets_.push_back(std::make_shared<const project::ExportPreset>(std::move(p)));
    self->changed();
}

bool ExportPresetRow::isUserPreset(const PresetRef& preset) const {
    if (!preset) return false;
    for (const auto& p : userPresets_)
        if (p.get() == preset.get()) return true;
    return false;
}

// The position here is the index that choose and activeIndex use: with four built-ins and two user
// presets, 0 is custom, 1 to 4 are built in, 5 and 6 are the user's.
std::vector<PresetEntry> ExportPresetRow::entries() const {
    std::vector<PresetEntry> out{{"export_preset_custom", nullptr}};
    for (const auto& p : builtInPresets()) out.push_back({p->name, p});
    for (const auto& p : userPresets_) out.push_back({"★ " + p->name, p});
    return out;
}

// Entry 0 has no preset to compare, so the search starts at 1. A preset found in neither list
// shows as custom.
int ExportPresetRow::activeIndex() const {
    if (!settings_.preset) return 0;
    auto all = entries();
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].preset.get() == settings_.preset.get()) return static_cast<int>(i);
    return 0;
}

void ExportPresetRow::choose(int index) {
    auto all = entries();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
    if (index == 0) {
        settings_.preset = nullptr;
        changed();
        return;
    }
    // This branch reports through onApplied and does not call changed() itself.
    settings_.applyPreset(all[static_cast<std::size_t>(index)].preset);
    if (onApplied) onApplied();
}

Task<> ExportPresetRow::saveCurrent() {
    auto saving = saveNamed(this, life_.watch());
    pending_.push_back(saving);
    return saving;
}

Task<> ExportPresetRow::saveNamed(ExportPresetRow* self, support::LifeToken::Watch alive) {
    auto asking = self->ports_.promptName();
    std::optional<std::string> answer = co_await asking;
    if (!alive || !answer) co_return;
    std::string name = trimmed(*answer);
    if (name.empty()) co_return;
    auto preset = std::make_shared<const project::ExportPreset>(self->settings_.toPreset(name));
    // A preset of the same name is replaced and moves to the end.
    std::vector<PresetRef> list;
    // Saving B over A, B, C gives A, C, B. The comparison is exact, so a preset named "b" would
    // stay beside it.
    for (const auto& p : self->userPresets_)
        if (p->name != name) list.push_back(p);
    list.push_back(preset);
    auto before = std::exchange(self->userPresets_, std::move(list));
    auto chosenBefore = self->settings_.preset;
    // The settings take the new object itself, so activeIndex finds it in the list.
    self->settings_.preset = preset;
    self->changed();
    std::string cause;
    try {
        auto storing = self->ports_.save(values(self->userPresets_));
        co_await storing;
        co_return;
    } catch (...) {
        cause = support::failureCause(std::current_exception());
    }
    if (!alive) co_return;
    // Not stored: the list is the stored one again and the settings stay as they are, unsaved.
    self->userPresets_ = std::move(before);
    self->settings_.preset = chosenBefore;
    self->changed();
    if (self->ports_.say) self->ports_.say(pyrane::platform::tr("export_preset_save_failed", {cause}));
}

Task<> ExportPresetRow::deleteSelected() {
    // deletable() also rules out a null preset, which the code below dereferences.
    if (!deletable()) return Task<>::completed();
    // Every user preset of that name goes; the store drops its file with the last one.
    std::string name = settings_.preset->name;
    std::vector<PresetRef> list;
    for (const auto& p : userPresets_)
        if (p->name != name) list.push_back(p);
    userPresets_ = std::move(list);
    settings_.preset = nullptr;
    changed();
    auto storing = toldOnFailure(ports_.save(values(userPresets_)), ports_.say);
    pending_.push_back(storing);
    return storing;
}

void ExportPresetRow::changed() {
    if (onChanged) onChanged();
}

}  // namespace talvo::ui::editor
