#pragma once
// The chain presets tile's widget.
#include <gtkmm/menu.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"
#include "service/project/small_stores.hpp"
#include "ui/widget/editor/inspector/chain_presets.hpp"
#include "ui/widget/editor/inspector/chain_presets_model.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"

namespace talvo::ui::editor {

// The name prompt: the typed text, or none when it was closed without one.
pyrane::core::Task<std::optional<std::string>> promptPresetName(support::EditorContext& context);

namespace detail {

// Keeps its own copy of the stored list, read when it is made; every save and delete changes what
// the store holds at that moment and then shows the stored list.
class ChainPresetButton : public StackTile {
public:
    ChainPresetButton(support::EditorContext& context, std::string clipId);
    ~ChainPresetButton() override;
    const ChainPresetList& presets() const { return presets_; }
    bool loaded() const { return loaded_; }
    bool writing() const { return writes_ > 0; }
    Gtk::Menu* menu() const { return menu_.get(); }
    void openMenu();
    void choose(const std::string& value);

private:
    void save();
    void remove(const std::string& name);
    void write(std::function<ChainPresetList(ChainPresetList)> change);

    support::EditorContext& context_;
    std::string clipId_;
    ChainPresetList presets_;
    bool loaded_ = false;
    int writes_ = 0;
    pyrane::core::Task<project::ChainPresetsRead> loading_;
    std::unique_ptr<Gtk::Menu> menu_;
    support::LifeToken life_;
};

}  // namespace detail
}  // namespace talvo::ui::editor
