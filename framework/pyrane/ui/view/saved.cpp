/*
 * Lays out the page of saved offers: a thin band and a separator on top, then a scrolled column
 * with the heading and the list. The list is made in the DependencyBuilder2 callback, once the
 * offer and operator services are there, so list_ is null until then. It is filled from an empty
 * vector and so has no rows.
 */
#include "pyrane/ui/view/saved.hpp"

#include "pyrane/service/resources.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/view/my_offers.hpp"
#include "pyrane/ui/view/offer.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

SavedScrollView::SavedScrollView(const core::Context& parent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(&parent) {
    show({});
}

// When called from the constructor the box is in no window yet, so windowWidthOf gives its
// fallback of 800.
void SavedScrollView::show(const std::vector<OfferEntry>& entries) {
    double width = windowWidthOf(*this);
    for (const auto& entry : entries)
        pack_start(*OfferEntryWidget::withRemoveButton(context_, entry, [] {}, width), false, false);
}

SavedView::SavedView(const core::Context& parent) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent) {
    auto* band = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    band->set_size_request(-1, 8);
    pack_start(*band, false, false);
    pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    heading_.set_text(text("saved"));
    styleHeading(heading_);
    column_.set_border_width(12);
    column_.pack_start(heading_, false, false);
    auto* services = Gtk::manage(new DependencyBuilder2<service::OfferService, service::OperatorService>(
        context_, [this](const core::Context& ctx, const std::shared_ptr<service::OfferService>&,
                         const std::shared_ptr<service::OperatorService>&) {
            list_ = Gtk::manage(new SavedScrollView(ctx));
            return list_;
        }));
    // Right under the heading: the loaded content asks to grow, which would centre it in the page.
    services->set_vexpand(false);
    services->set_valign(Gtk::ALIGN_START);
    column_.pack_start(*services, false, false);
    // With no horizontal scrolling the column has to fit the page's width; a long list scrolls
    // vertically.
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    pack_start(scroller_, true, true);
}

}  // namespace pyrane::ui
