/*
 * Shows a centred title with the page's path, or the export panel in its place at the deliver
 * location.
 */
#include "ui/view/placeholder_page.hpp"

#include "ui/support/editor_context.hpp"

namespace talvo::ui::view {

PlaceholderPage::PlaceholderPage(const pyrane::core::Context& parent, std::string path)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent), path_(std::move(path)) {
    get_style_context()->add_class("talvo-placeholder-page");
    // Reads path_ because the path argument was already moved from in the initialiser list.
    title_.set_text("Talvo — " + path_);
    auto css = Gtk::CssProvider::create();
    css->load_from_data("label { color: #8A8A8A; }");
    title_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    title_.set_halign(Gtk::ALIGN_CENTER);
    title_.set_valign(Gtk::ALIGN_CENTER);
    pack_start(title_, true, true);
    // Until the Deliver page has its own layout, it is the export panel.
    if (path_ == "/editor/deliver")
        if (auto* editor = context_.find<support::EditorContext>(); editor && editor->hooks.exportPanel)
            if (Gtk::Widget* panel = editor->hooks.exportPanel(*editor)) {
                // The title goes only once a panel is in hand: without an editor context, a hook
                // or a returned widget it stays. As a member, it outlives its removal.
                remove(title_);
                pack_start(*panel, true, true);
                panel->show();
            }
}

PlaceholderPage::~PlaceholderPage() = default;

}  // namespace talvo::ui::view
