#pragma once
// The stabilise button at the foot of a stabilise effect's card: starts the camera-motion analysis
// of the clip's source, shows its progress and commits the result as one undoable engine edit.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/widget/editor/inspector/stabilize_button_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// The tap over the editor's live engine project session; none without one. While a stand-in is
// installed (the tests' fake analysis), its tap instead; an empty function removes it.
std::shared_ptr<StabiliseTap> stabiliseTapOf(support::EditorContext& context);
void standInStabiliseTap(std::function<std::shared_ptr<StabiliseTap>()> tap);

class StabilizeButton : public Gtk::Button {
public:
    StabilizeButton(support::EditorContext& context, std::string clipId, bool enabled);
    ~StabilizeButton() override;
    void setEnabled(bool enabled);
    const StabiliseModel& model() const { return *model_; }
    Gtk::Label& label() { return label_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void refresh();
    std::unique_ptr<StabiliseModel> model_;
    Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label icon_;
    Gtk::Spinner spinner_;
    Gtk::Label label_;
    bool enabled_ = false;
};

}  // namespace talvo::ui::editor
