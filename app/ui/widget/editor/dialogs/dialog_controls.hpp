#pragma once
// Controls the editing dialogs share: a slider whose drags are gestures, an action button, and
// the frame of a dialog over one record.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Button;
class Widget;
}

namespace talvo::ui::editor {

// A labelled slider whose pointer drags are bracketed as gestures: `begin` on the press, `end` on
// the release (both run before the slider's own handlers, since a range has no drag signals).
// A change during the drag is live; a key or wheel step outside one is a single final write.
struct GestureSliderSpec {
    std::string label;
    double min = 0, max = 1;
    std::optional<int> divisions;
    std::function<void(double value, bool live)> onChange;
    std::function<void()> begin;
    std::function<void()> end;
};

// Managed; shown with `setLabelledSlider`, which never writes back.
Gtk::Widget* gestureSlider(GestureSliderSpec spec, double value, const std::string& valueText);

// A managed action button with a plain-text label; the emphasised one is the dialog's main action.
Gtk::Button* dialogButton(const std::string& name, const std::string& text, std::function<void()> onClick,
                          bool emphasised = false);

// The frame of a dialog over one record: the title, " — " and the record's label, over `content`
// at `width`, with the actions in order.
std::unique_ptr<Gtk::Widget> recordDialogFrame(const std::string& title, const std::string& label, double width,
                                               Gtk::Widget* content, std::vector<Gtk::Widget*> actions,
                                               bool scrollable = false);

}  // namespace talvo::ui::editor
