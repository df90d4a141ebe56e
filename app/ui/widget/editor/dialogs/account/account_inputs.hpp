#pragma once
// Small parts the account dialogs share: labelled single-line inputs, password entries, the
// error line and the danger colour, a title that follows the dialog's mode.
#include <string>

namespace Gtk {
class Box;
class Button;
class Entry;
class Label;
class Widget;
}

namespace talvo::ui::editor {

// Packs a caption over `entry` into `into`; returns the managed pair so it can be hidden at once.
Gtk::Widget* labelledInput(Gtk::Box& into, const std::string& label, Gtk::Entry& entry, const char* name);
// Shows "•" for every character and keeps the typed text out of input-method helpers.
void obscure(Gtk::Entry& entry);
// Error-coloured wrapping text (the error line) or an error-coloured button label.
void markError(Gtk::Label& label);
void markDanger(Gtk::Button& button);
// Replaces the plain-text label of a button made by `dialogButton`.
void setButtonText(Gtk::Button& button, const std::string& text);
// A managed label in the dialog title's look, for titles that change while the dialog is open.
Gtk::Label* dialogTitle(const char* name);

}  // namespace talvo::ui::editor
