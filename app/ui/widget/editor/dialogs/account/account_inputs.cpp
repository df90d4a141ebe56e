/*
 * Supplies the small widgets and styles shared by the account dialogs: captioned entries, hidden
 * password text, error and danger colouring, and titles. Helpers that use the account style
 * classes first make sure the stylesheet is installed for the screen.
 */
#include "ui/widget/editor/dialogs/account/account_inputs.hpp"

#include <gtkmm.h>

#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;

namespace {

// Adds the stylesheet once per process. Without a default screen it returns with the flag still
// unset, so a later call tries again.
void installStyle() {
    static bool installed = false;
    auto screen = Gdk::Screen::get_default();
    if (installed || !screen) return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".talvo-account-error { color: " + theme::css(theme::alert) + "; }\n" +
                        ".talvo-account-caption { font-size: 11px; color: " + theme::css(theme::grey) + "; }\n");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

}  // namespace

// The caption and its box are managed, but the entry stays the caller's, which must keep it alive
// while it is shown.
Gtk::Widget* labelledInput(Gtk::Box& into, const std::string& label, Gtk::Entry& entry, const char* name) {
    installStyle();
    auto* field = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    auto* caption = Gtk::manage(new Gtk::Label());
    caption->set_text(label);
    caption->set_xalign(0);
    caption->get_style_context()->add_class("talvo-account-caption");
    field->pack_start(*caption, false, false);
    entry.set_name(name);
    entry.set_activates_default(false);
    field->pack_start(entry, false, false);
    into.pack_start(*field, false, false);
    return field;
}

// Shows a bullet for each character and marks the field as a password for input methods.
void obscure(Gtk::Entry& entry) {
    entry.set_visibility(false);
    entry.set_invisible_char(U'\u2022');
    entry.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
    entry.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
}

void markError(Gtk::Label& label) {
    installStyle();
    label.set_xalign(0);
    label.set_line_wrap(true);
    label.get_style_context()->add_class("talvo-account-error");
}

void markDanger(Gtk::Button& button) {
    installStyle();
    // A button whose child is not a label gives null here and is left unchanged.
    if (auto* label = dynamic_cast<Gtk::Label*>(button.get_child())) label->get_style_context()->add_class("talvo-account-error");
}

void setButtonText(Gtk::Button& button, const std::string& text) {
    if (auto* label = dynamic_cast<Gtk::Label*>(button.get_child())) label->set_text(text);
}

// The label comes back managed and empty; the caller sets its text and places it.
Gtk::Label* dialogTitle(const char* name) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_name(name);
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->get_style_context()->add_class("talvo-dialog-title");
    return label;
}

}  // namespace talvo::ui::editor
