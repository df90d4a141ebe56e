/*
 * Builds the page footer in its constructor: a separator, then a flow box holding the title view,
 * four text links and the social row. Each item goes through one helper that evens out its cell,
 * and a clicked link asks the context for the router and goes to its own location. The context is
 * kept by address, so it must outlive the footer.
 */
#include "pyrane/ui/widget/footer.hpp"

#include <string>
#include <utility>

#include "pyrane/routing/router.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/social_media.hpp"

namespace pyrane::ui {

namespace {

constexpr int kSideWidth = 240;

}  // namespace

Footer::Footer(const core::Context& parent) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent) {
    get_style_context()->add_class("pyrane-footer");
    pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    row_.set_selection_mode(Gtk::SELECTION_NONE);
    row_.set_homogeneous(false);
    row_.set_min_children_per_line(1);
    // Six is the title, the four links and the social row, so a wide enough page keeps them all on
    // one line.
    row_.set_max_children_per_line(6);
    row_.set_column_spacing(8);
    row_.set_row_spacing(8);
    row_.set_border_width(12);
    auto add = [this](Gtk::Widget& item) {
        row_.add(item);
        // The flow box wraps an added widget in a cell of its own, and the expand and focus
        // settings belong to that cell.
        auto* cell = dynamic_cast<Gtk::FlowBoxChild*>(item.get_parent());
        // Every cell takes an even share of a line's room, and its item sits in the middle.
        cell->set_hexpand(true);
        cell->set_can_focus(false);
        item.set_halign(Gtk::ALIGN_CENTER);
        item.set_valign(Gtk::ALIGN_CENTER);
    };
    auto* title = Gtk::manage(new AppTitle());
    title->set_size_request(kSideWidth, -1);
    add(*title);
    const std::pair<const char*, const char*> targets[] = {
        {"offers", "/"}, {"help-center", "/support"}, {"terms", "/legal/terms"}, {"privacy-policy", "/legal/privacy-policy"}};
    for (auto [key, location] : targets) {
        auto* link = Gtk::manage(new Gtk::Button(text(key)));
        link->set_relief(Gtk::RELIEF_NONE);
        link->set_name(std::string("footer-") + key);
        link->signal_clicked().connect([this, location = std::string(location)] {
            if (auto* router = context_->find<routing::Router>()) router->go(location);
        });
        links_.push_back(link);
        add(*link);
    }
    auto* social = Gtk::manage(new SocialMedia());
    social->set_size_request(kSideWidth, -1);
    add(*social);
    pack_start(row_, false, false);
}

}  // namespace pyrane::ui
