/*
 * Shows the user's own offers, each with an edit and a remove button. reload() is the one way the
 * list is filled: it clears the box, shows a progress indicator and, when the answer comes, puts
 * the offers or the error in its place. Editing leaves for another route, while removing asks
 * first, deletes through the service and then reloads. Code that runs after a wait checks the
 * liveness before it uses the list.
 */
#include "pyrane/ui/view/my_offers.hpp"

#include "pyrane/core/errors.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/view/offer.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

Gtk::Label* styleHeading(Gtk::Label& label) {
    Pango::AttrList attrs;
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    // Pango measures in units of 1/1024, so 28 points are passed as 28 * 1024 = 28672.
    auto size = Pango::Attribute::create_attr_size(28 * PANGO_SCALE);
    auto spacing = Pango::Attribute::create_attr_letter_spacing(3 * PANGO_SCALE);
    attrs.insert(weight);
    attrs.insert(size);
    attrs.insert(spacing);
    label.set_attributes(attrs);
    label.set_ellipsize(Pango::ELLIPSIZE_END);
    label.set_margin_top(16);
    return &label;
}

MyOffersList::MyOffersList(const core::Context& parent, std::shared_ptr<service::OfferService> offers)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16), context_(&parent), offers_(std::move(offers)) {
    reload();
}

void MyOffersList::clear() {
    for (auto* child : get_children()) gtk_widget_destroy(child->gobj());
    // The vectors hold plain pointers to widgets just destroyed, so they must be emptied together
    // with the box.
    entries_.clear();
    edits_.clear();
    removes_.clear();
}

void MyOffersList::place(Gtk::Widget* w) {
    pack_start(*w, false, false);
    // Children are added after the page may already be on screen, so each has to be shown
    // explicitly.
    w->show_all();
}

void MyOffersList::reload() {
    clear();
    loading_ = true;
    place(makeProgressIndicator());
    // Numbers the request so that only the latest answer counts. If a second reload() raises
    // generation_ to 2 while the first is still waiting, the answer holding 1 is ignored.
    int mine = ++generation_;
    auto listing = offers_->findByOwnerIdBase();
    listing.onComplete([this, listing, mine, alive = context_.liveness()] {
        auto failure = listing.error();
        // The liveness is tested first, because generation_ can only be read while the list
        // exists.
        if (!stillShown(alive) || mine != generation_) return;
        loading_ = false;
        // Takes the progress indicator away before the result or the error is placed.
        clear();
        if (failure) {
            place(Gtk::manage(new ErrorInfo(core::describe(failure))));
            return;
        }
        show(listing.result());
    });
}

void MyOffersList::show(std::vector<model::Offer> offers) {
    double width = windowWidthOf(*this);
    for (const auto& offer : offers) {
        auto* block = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        auto* entry = Gtk::manage(new OfferEntryWidget(context_, offer, false, width));
        block->pack_start(*entry, false, false);
        auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        buttons->set_halign(Gtk::ALIGN_CENTER);
        // The captures copy the offer, since the loop's reference ends with this function while
        // the button lives on.
        auto* editButton = makeTextButton("edit", [this, offer] { edit(offer); });
        auto* removeButton = makeTextButton("remove", [this, offer] { remove(offer); });
        buttons->pack_start(*editButton, false, false);
        buttons->pack_start(*removeButton, false, false);
        block->pack_start(*buttons, false, false);
        place(block);
        // The three vectors are filled in step, so one index names a card and its two buttons.
        entries_.push_back(entry);
        edits_.push_back(editButton);
        removes_.push_back(removeButton);
    }
}

namespace {
core::Task<void> tell(const core::Context& ctx, const std::string& key) {
    auto asking = layers::ask(ctx, text("error"), platform::tr(key), {text("ok")});
    co_await asking;
}
}  // namespace

void MyOffersList::edit(const model::Offer& offer) {
    // The route needs an id, so an offer without one leads to a message instead.
    if (!offer.id) {
        tell(context_, "offer-id-not-available");
        return;
    }
    routing::UpdateOfferRoute route;
    route.id = *offer.id;
    route.go(context_);
}

// The offer is taken by value because the coroutine outlives the click, and a reload meanwhile
// destroys the button that held the original.
core::Task<void> MyOffersList::remove(model::Offer offer) {
    auto alive = context_.liveness();
    if (!offer.id) {
        auto telling = tell(context_, "offer-id-not-available");
        co_await telling;
        co_return;
    }
    auto asking = layers::ask(context_, text("remove"), platform::tr("are-you-sure-you-want-to-remove-this-offer"),
                              {text("no"), text("yes")});
    auto answer = co_await asking;
    // Answers are numbered in the order of the buttons, so 1 is "yes"; any other answer leaves the
    // offer alone.
    if (answer != 1 || !stillShown(alive)) co_return;
    // A local copy of the pointer keeps the service alive during the deletion even if the list
    // goes away.
    auto offers = offers_;
    std::exception_ptr failure;
    try {
        auto deleting = offers->del(*offer.id);
        co_await deleting;
    } catch (...) {
        // co_await is not allowed inside a catch block, so the failure is stored and reported
        // after it.
        failure = std::current_exception();
    }
    if (!stillShown(alive)) co_return;
    if (failure) {
        auto telling = tell(context_, "failed-to-remove-offer");
        co_await telling;
        co_return;
    }
    // Fetches the list again instead of taking out one block, so the page shows what the service
    // now returns.
    reload();
}

MyOffersView::MyOffersView(const core::Context& parent) : context_(&parent) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    heading_.set_text(text("my-offers"));
    styleHeading(heading_);
    column_.set_border_width(12);
    column_.pack_start(heading_, false, false);
    // The callback is given both services but passes only the offer service on to the list.
    auto* services = Gtk::manage(new DependencyBuilder2<service::OfferService, service::OperatorService>(
        context_, [this](const core::Context& ctx, const std::shared_ptr<service::OfferService>& offers,
                         const std::shared_ptr<service::OperatorService>&) {
            list_ = Gtk::manage(new MyOffersList(ctx, offers));
            return list_;
        }));
    // Right under the heading: the loaded content asks to grow, which would centre it in the page.
    services->set_vexpand(false);
    services->set_valign(Gtk::ALIGN_START);
    column_.pack_start(*services, false, false);
    add(column_);
}

}  // namespace pyrane::ui
