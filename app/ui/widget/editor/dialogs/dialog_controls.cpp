/*
 * Builds the sliders, buttons and frames that editing dialogs are put together from. A slider's
 * press, release and unrealize handlers share one small state object with its change callback,
 * which is how a change knows whether it belongs to a drag. Buttons and content are handed to a
 * frame, which EditorDialog then builds.
 */
#include "ui/widget/editor/dialogs/dialog_controls.hpp"

#include <gtkmm.h>

#include <memory>

#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace talvo::ui::editor {

namespace {

// Held by shared_ptr in each handler's closure, so it lives as long as the slider's connections
// do.
struct Bracket {
    std::function<void()> begin, end;
    bool dragging = false;
};

// Depth-first search that returns the first scale found, or null when the row holds none.
Gtk::Scale* scaleIn(Gtk::Widget& row) {
    if (auto* scale = dynamic_cast<Gtk::Scale*>(&row)) return scale;
    if (auto* box = dynamic_cast<Gtk::Container*>(&row))
        for (auto* child : box->get_children())
            if (auto* scale = scaleIn(*child)) return scale;
    return nullptr;
}

}  // namespace

Gtk::Widget* gestureSlider(GestureSliderSpec spec, double value, const std::string& valueText) {
    auto bracket = std::make_shared<Bracket>();
    bracket->begin = std::move(spec.begin);
    bracket->end = std::move(spec.end);
    auto onChange = std::move(spec.onChange);
    auto* row = labelledSlider(
        spec.label, valueText, [bracket, onChange](double v) { if (onChange) onChange(v, bracket->dragging); }, value,
        spec.min, spec.max, spec.divisions);
    if (auto* scale = scaleIn(*row)) {
        scale->signal_button_press_event().connect(
            [bracket](GdkEventButton* e) {
                // GTK also sends double-press events during quick clicks; checking the type and
                // the flag keeps `begin` to one call per drag.
                if (e->type == GDK_BUTTON_PRESS && e->button == GDK_BUTTON_PRIMARY && !bracket->dragging) {
                    bracket->dragging = true;
                    if (bracket->begin) bracket->begin();
                }
                // Returning false lets the event go on to the scale, which still has to move its
                // own slider.
                return false;
            },
            false);
        scale->signal_button_release_event().connect(
            [bracket](GdkEventButton* e) {
                if (e->button == GDK_BUTTON_PRIMARY && bracket->dragging) {
                    // Cleared before `end` runs, so a change made from inside it counts as final,
                    // and an unrealize it causes does not end the gesture again.
                    bracket->dragging = false;
                    if (bracket->end) bracket->end();
                }
                return false;
            },
            false);
        // A slider taken away mid-drag (its dialog closed) still ends its gesture once.
        scale->signal_unrealize().connect([bracket] {
            if (bracket->dragging && bracket->end) {
                bracket->dragging = false;
                bracket->end();
            }
        });
    }
    return row;
}

Gtk::Button* dialogButton(const std::string& name, const std::string& text, std::function<void()> onClick,
                          bool emphasised) {
    auto* b = Gtk::manage(new Gtk::Button());
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text);
    b->add(*label);
    b->set_name(name);
    if (emphasised) b->get_style_context()->add_class("suggested-action");
    // An empty function is not connected, since calling one would throw.
    if (onClick) b->signal_clicked().connect(std::move(onClick));
    return b;
}

std::unique_ptr<Gtk::Widget> recordDialogFrame(const std::string& title, const std::string& label, double width,
                                               Gtk::Widget* content, std::vector<Gtk::Widget*> actions,
                                               bool scrollable) {
    // `content` must not be null. Only the content is shown here; the returned frame is left for
    // the caller to show.
    content->show_all();
    EditorDialog frame;
    frame.title = label.empty() ? title : title + " — " + label;
    frame.content = dialogWidth(DialogWidth{width}, content);
    frame.actions = std::move(actions);
    frame.scrollable = scrollable;
    return frame.build();
}

}  // namespace talvo::ui::editor
