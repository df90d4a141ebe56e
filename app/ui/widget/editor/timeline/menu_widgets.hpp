#pragma once
// Small widgets the timeline's menus and dialogs share. Included only by the timeline's own sources.
#include <gtkmm.h>

#include <string>

namespace talvo::ui::editor::timeline {

Glib::RefPtr<Gtk::CssProvider> cssOf(const char* css);
// The stylesheet on a widget and on everything inside it, and on its toplevel: a menu is a
// toplevel of its own, out of reach of the window's rules.
void styleTree(Gtk::Widget& root, const Glib::RefPtr<Gtk::CssProvider>& css);
// A plain label, never markup and never a mnemonic, cut with an ellipsis.
Gtk::Label* plainLabel(const std::string& text);

}  // namespace talvo::ui::editor::timeline
