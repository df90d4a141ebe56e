/*
 * Builds the stylesheets and plain labels that menus and dialogs share, and puts a stylesheet on a
 * whole widget tree.
 */
#include "ui/widget/editor/timeline/menu_widgets.hpp"

namespace talvo::ui::editor::timeline {

Glib::RefPtr<Gtk::CssProvider> cssOf(const char* css) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    return provider;
}

void styleTree(Gtk::Widget& root, const Glib::RefPtr<Gtk::CssProvider>& css) {
    // A provider added to one style context does not reach the widget's children, hence the
    // recursion below.
    root.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (auto* c = dynamic_cast<Gtk::Container*>(&root))
        for (auto* child : c->get_children()) styleTree(*child, css);
    // The walk only goes down, so the window around a menu gets the provider here.
    if (auto* top = root.get_toplevel(); top && top != &root && dynamic_cast<Gtk::Menu*>(&root))
        top->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::Label* plainLabel(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_use_markup(false);
    label->set_use_underline(false);
    label->set_text(text);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(40);
    label->set_xalign(0);
    return label;
}

}  // namespace talvo::ui::editor::timeline
