/*
 * Asks the matching hook for a menu or panel widget and falls back to a dimmed label naming it,
 * whether the hook is unset or returns null, so the caller has a widget to pack either way.
 */
#include "ui/support/editor_hooks.hpp"

#include <gtkmm.h>

#include "ui/support/editor_context.hpp"

namespace talvo::ui::support {

namespace {

// Managed, so the container it is packed into takes ownership.
Gtk::Widget* placeholder(std::string_view name) {
    auto* label = Gtk::manage(new Gtk::Label(std::string(name)));
    label->set_name("placeholder-" + std::string(name));
    label->get_style_context()->add_class("dim-label");
    label->show();
    return label;
}

}  // namespace

Gtk::Widget* menuOrPlaceholder(EditorContext& context, std::string_view menu) {
    if (context.hooks.menu)
        if (auto* w = context.hooks.menu(context, menu)) return w;
    return placeholder(menu);
}

Gtk::Widget* panelOrPlaceholder(EditorContext& context, std::string_view panel) {
    if (context.hooks.panelView)
        if (auto* w = context.hooks.panelView(context, panel)) return w;
    return placeholder(panel);
}

}  // namespace talvo::ui::support
