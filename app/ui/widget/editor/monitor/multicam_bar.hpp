#pragma once
// The bar under the monitor over the multicam state: a chip per angle to switch at the playhead,
// the programme audio, syncs by sound and by timecode, commit, clear and close. Without angles it
// takes no space.
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/monitor/multicam_bar_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}
namespace talvo::ui::widget::editor::detail {
class HoverAction;
}

namespace talvo::ui::editor {

namespace detail {
// A sync button: a spinner taking no input while its action runs, the button otherwise.
class SyncButton : public Gtk::Box {
public:
    // Takes the message callback, which shows its text only while this button is shown.
    using Action = std::function<pyrane::core::Task<>(MulticamMessage)>;
    SyncButton(char32_t glyph, const std::string& tooltip, const std::string& name, Action action,
               std::function<void(const std::string&)> show);
    ~SyncButton() override;
    void setEnabled(bool enabled);
    bool running() const { return running_; }
    widget::editor::detail::HoverAction& button() { return *button_; }

private:
    void run();
    Action action_;
    std::function<void(const std::string&)> show_;
    widget::editor::detail::HoverAction* button_ = nullptr;
    Gtk::Label* icon_ = nullptr;
    Gtk::Spinner spinner_;
    bool running_ = false;
    support::LifeToken life_;
};
}  // namespace detail

class MulticamBar : public Gtk::Box {
public:
    explicit MulticamBar(support::EditorContext& context);
    ~MulticamBar() override;

    detail::SyncButton& audioSync() { return *audioSync_; }
    detail::SyncButton& timecodeSync() { return *timecodeSync_; }
    // The chip row's children, one per angle.
    std::vector<Gtk::Widget*> chips() const;

private:
    void show(const bloc::editor::MulticamState& state);
    void openAudioMenu();
    void openChipMenu(std::size_t index, Gtk::Widget& at);

    support::EditorContext& context_;
    Gtk::Label icon_, title_;
    Gtk::ScrolledWindow chipScroll_;
    Gtk::Box chipRow_{Gtk::ORIENTATION_HORIZONTAL, 4};
    widget::editor::detail::HoverAction* audioMenu_ = nullptr;
    detail::SyncButton* audioSync_ = nullptr;
    detail::SyncButton* timecodeSync_ = nullptr;
    widget::editor::detail::HoverAction* clear_ = nullptr;
    Gtk::Label* clearIcon_ = nullptr;
    std::vector<std::unique_ptr<Gtk::Widget>> retired_;
    pyrane::core::Subscription multicam_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
