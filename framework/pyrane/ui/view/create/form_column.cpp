/*
 * Builds a form page as one column: a heading, an editor for each property handler, then the
 * button. The constructor stores the checks the editors bring, and validate() runs them later.
 * Pressing the button only calls onPress and does not validate by itself.
 */
#include "pyrane/ui/view/create/form_column.hpp"

#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/form/build_editor.hpp"
#include "pyrane/ui/form/fields.hpp"
#include "pyrane/ui/widget/info.hpp"

namespace pyrane::ui {

FormColumn::FormColumn(const core::Context& context, const std::string& headingKey,
                       std::vector<model::PropertyHandler> handlers, const std::string& buttonKey,
                       std::function<void()> onPress)
    : WidthBox(Gtk::ORIENTATION_VERTICAL, 16), handlers_(std::move(handlers)) {
    setWanted(kWidth);  // natural width only: a narrower window narrows the column
    set_halign(Gtk::ALIGN_CENTER);
    set_border_width(16);
    pack_start(*gradientHeading(headingKey), false, false);
    // Walks the member, because the parameter was already moved from in the initialiser list.
    for (const auto& h : handlers_) {
        auto editor = form::buildEditor(context, h);
        rows_.push_back(editor.widget);
        // An editor without a check adds nothing here, so checks_ can be shorter than rows_ and
        // their indexes need not match.
        if (editor.validate) checks_.push_back(std::move(editor.validate));
        pack_start(*editor.widget, false, false);
    }
    button_.set_label(text(buttonKey));
    button_.get_style_context()->add_class("suggested-action");
    button_.signal_clicked().connect([onPress = std::move(onPress)] {
        // Calling an empty std::function would throw, so a missing action makes the press do
        // nothing.
        if (onPress) onPress();
    });
    pack_start(button_, false, false);
}

bool FormColumn::validate() { return checkAll(checks_, *this); }

Gtk::Widget* gradientHeading(const std::string& key) {
    auto* title = Gtk::manage(new StageTitle(text(key)));
    title->set_xalign(0.5);
    return shaderMask(title, Gradients::currency());
}

}  // namespace pyrane::ui
