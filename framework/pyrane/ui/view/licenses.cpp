/*
 * Lists the registered licence notices below the app title, with a footer at the end. Everything
 * is built once in the constructor, so a notice registered later does not appear on an open page.
 */
#include "pyrane/ui/view/licenses.hpp"

#include <string>

#include "pyrane/platform/licenses.hpp"
#include "pyrane/ui/widget/footer.hpp"
#include "pyrane/ui/widget/info.hpp"

namespace pyrane::ui {

LicensesView::LicensesView(const core::Context& parent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), context_(&parent) {
    get_style_context()->add_class("pyrane-page");
    auto* head = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    head->set_border_width(16);
    auto* title = Gtk::manage(new AppTitle());
    title->set_halign(Gtk::ALIGN_CENTER);
    head->pack_start(*title, false, false);
    pack_start(*head, false, false);
    auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    list->set_margin_start(16);
    list->set_margin_end(16);
    for (const auto& notice : platform::registeredLicenses()) {
        std::string names;
        // The separator is put before every name but the first: "a" and "b" become "a, b".
        for (const auto& p : notice.packages) names += (names.empty() ? "" : ", ") + p;
        auto* name = Gtk::manage(new Gtk::Label());
        // Names are escaped because a & or < in one would break the markup. The body label takes
        // plain text and needs no escaping.
        name->set_markup("<b>" + Glib::Markup::escape_text(names) + "</b>");
        auto* body = Gtk::manage(new Gtk::Label(notice.text));
        for (auto* label : {name, body}) {
            label->set_xalign(0);
            label->set_line_wrap(true);
            // Breaks inside a word when it is too long for a line, so a long unbroken string
            // cannot force the page wider.
            label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
            label->set_max_width_chars(100);
            label->set_selectable(true);
            // Has to follow set_selectable, which makes a label focusable; this way the Tab key
            // does not stop at each text.
            label->set_can_focus(false);
        }
        list->pack_start(*name, false, false);
        list->pack_start(*body, false, false);
        list->pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
        // Both vectors grow together, so the same index gives a notice's names and its text.
        packages_.push_back(name);
        texts_.push_back(body);
    }
    pack_start(*list, false, false);
    pack_end(*Gtk::manage(new Footer(context_)), false, false);
}

}  // namespace pyrane::ui
