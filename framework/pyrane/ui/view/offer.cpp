/*
 * Builds the page of one offer from its id. A coroutine resolves the offer service and looks the
 * id up, a FutureDataBuilder takes that task, and its callback builds the sections and fills the
 * pointers that the accessors hand out. The window's width is read once at that moment to size the
 * sections; a WidthLayout then passes later widths on to the header.
 */
#include "pyrane/ui/view/offer.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

// A widget that sits in no window gets its topmost ancestor, or itself, from get_toplevel(), hence
// the second check. GTK reports a width of 1 before the first layout, so 1 gives the fallback and
// 2 or more is taken as real.
double windowWidthOf(const Gtk::Widget& widget, double fallback) {
    auto* top = const_cast<Gtk::Widget&>(widget).get_toplevel();
    if (!top || !top->get_is_toplevel()) return fallback;
    int w = top->get_allocated_width();
    return w > 1 ? w : fallback;
}

namespace {
// The id is taken by value so that the coroutine's frame owns it while the lookup is suspended.
core::Task<std::optional<model::Offer>> loadOffer(std::string id) {
    auto getting = launch::get<service::OfferService>();
    auto offers = co_await getting;
    auto finding = offers->findById(id);
    co_return co_await finding;
}
}  // namespace

OfferView::OfferView(const core::Context& parent, std::string id)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent), id_(std::move(id)) {
    auto* body = Gtk::manage(new FutureDataBuilder<model::Offer>(
        context_, loadOffer(id_),
        [this](const core::Context& ctx, const model::Offer& offer) { return content(ctx, offer); }));
    pack_start(*body, true, true);
}

Gtk::Widget* OfferView::content(const core::Context& ctx, const model::Offer& offer) {
    auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    auto* band = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    band->set_size_request(-1, 8);
    page->pack_start(*band, false, false);
    page->pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    scroller_ = Gtk::manage(new Gtk::ScrolledWindow());
    scroller_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    column->set_border_width(8);
    double width = windowWidthOf(*this);
    header_ = Gtk::manage(new OfferHeader(ctx, offer, width));
    // At the fallback width of 800 the slider and the description get 736. The lower bound of 1
    // keeps a window of 64 or less from giving a zero or negative size.
    media_ = Gtk::manage(new OfferMediaSlider(ctx, offer.media, std::max(1.0, width - 64), width));
    description_ = Gtk::manage(new OfferDescription(ctx, offer.description, std::max(1, int(width) - 64)));
    parameters_ = Gtk::manage(new OfferParameters(offer.parameters));
    for (Gtk::Widget* section : {static_cast<Gtk::Widget*>(header_), static_cast<Gtk::Widget*>(media_),
                                 static_cast<Gtk::Widget*>(description_), static_cast<Gtk::Widget*>(parameters_)})
        column->pack_start(*section, false, false);
    scroller_->add(*column);
    page->pack_start(*scroller_, true, true);
    // Made after the sections, because its callback uses header_.
    width_ = std::make_unique<WidthLayout>(*this, WidthLayout::Source::window, [this](int w) { header_->layoutFor(w); });
    return page;
}

}  // namespace pyrane::ui
