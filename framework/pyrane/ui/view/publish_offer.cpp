/*
 * Shows what an offer intent holds and publishes it on request. The constructor starts loading the
 * intent, and content() builds the summary, the error box and the two buttons once it has arrived.
 * Pressing publish starts a coroutine that finalises the intent, then either puts a message in the
 * error box or moves on to the new offer's page. That coroutine can outlast the page, so it checks
 * the context's liveness before it touches any member.
 */
#include "pyrane/ui/view/publish_offer.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/widget/description.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

namespace {

// Takes the id by value, so the text lives in the coroutine's frame and not in the page that
// started the load.
core::Task<std::optional<model::OfferCreateIntentDto>> loadIntent(std::string intentId) {
    auto resolving = launch::get<service::OfferService>();
    auto offers = co_await resolving;
    auto loading = offers->getIntentById(intentId);
    co_return std::optional(co_await loading);
}

Gtk::Label* heading(const std::string& key) {
    auto* l = makeLabel(key);
    l->set_xalign(0);
    Pango::AttrList attrs;
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
    attrs.insert(bold);
    l->set_attributes(attrs);
    return l;
}

// Sets the text as given, with no key lookup. WRAP_WORD_CHAR also breaks inside a word that is
// wider than the line, so a long unbroken title wraps and does not widen the page.
Gtk::Label* plain(const std::string& text) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text);
    l->set_xalign(0);
    l->set_line_wrap(true);
    l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    return l;
}

}  // namespace

// The title bar is packed outside the builder, so it stands there while the intent is still
// loading.
PublishOfferView::PublishOfferView(const core::Context& parent, std::string intentId)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent), intentId_(std::move(intentId)) {
    get_style_context()->add_class("pyrane-page");
    set_name("publish-offer-page");
    pack_start(*makeStageTitleBar("publish-offer"), false, false);
    auto* body = Gtk::manage(new FutureDataBuilder<model::OfferCreateIntentDto>(
        context_, loadIntent(intentId_),
        [this](const core::Context&, const model::OfferCreateIntentDto& intent) { return content(intent); }));
    pack_start(*body, true, true);
    show_all();
}

// Unmounts while the members still exist; the publishing task asks for this context's liveness
// before it uses them.
PublishOfferView::~PublishOfferView() { context_.unmount(); }

// An intent without an offer object gets a warning icon and a text in place of the card. The error
// box and both buttons are added in either case, so the code that uses them need not know which
// branch ran.
Gtk::Widget* PublishOfferView::content(const model::OfferCreateIntentDto& intent) {
    loaded_ = true;
    auto* scroller = Gtk::manage(new StageColumn(24));
    auto& column = scroller->column();
    if (intent.object) {
        const auto& offer = *intent.object;
        column.pack_start(*Gtk::manage(new StageTitle(stageText("review-and-publish"))), false, false);
        auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        auto* title = plain(offer.title);  // the user's own text, not a key
        Pango::AttrList attrs;
        auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        auto size = Pango::Attribute::create_attr_scale(1.4);
        attrs.insert(bold);
        attrs.insert(size);
        title->set_attributes(attrs);
        title->set_name("offer-title");
        card->pack_start(*title, false, false);
        if (!offer.description.sections.empty()) {
            card->pack_start(*heading("description"), false, false);
            card->pack_start(*Gtk::manage(new DescriptionWidget(context_, offer.description)), false, false);
        }
        if (offer.price) {
            card->pack_start(*heading("price"), false, false);
            card->pack_start(*plain(std::to_string(offer.price->min) + " - " + std::to_string(offer.price->max) + " " +
                                    offer.price->currency),
                             false, false);
        }
        // No location leaves the section out; a location without a city keeps the heading and
        // shows the "location-not-specified" text.
        if (offer.location) {
            card->pack_start(*heading("location"), false, false);
            card->pack_start(*plain(offer.location->city.value_or(platform::tr("location-not-specified"))), false,
                             false);
        }
        column.pack_start(*makeStageCard(*card), false, false);
    } else {
        auto* icon = Gtk::manage(new Gtk::Image());
        icon->set_from_icon_name("dialog-warning-symbolic", Gtk::ICON_SIZE_DIALOG);
        column.pack_start(*icon, false, false);
        auto* missing = makeLabel("offer-data-not-available");
        missing->set_justify(Gtk::JUSTIFY_CENTER);
        column.pack_start(*missing, false, false);
    }
    error_ = Gtk::manage(new StageErrorBox());
    column.pack_start(*error_, false, false);
    publish_ = Gtk::manage(new TallButton("publish-offer", false));
    publish_->set_name("publish-offer");
    publish_->signal_clicked().connect([this] { _publishOffer(); });
    column.pack_start(*publish_, false, false);
    goBack_ = Gtk::manage(new TallButton("go-back", true));
    goBack_->set_name("go-back");
    goBack_->signal_clicked().connect([this] {
        // Without a router, or with nothing to pop, the click does nothing.
        if (auto* router = context_.find<routing::Router>(); router && router->canPop()) router->pop();
    });
    column.pack_start(*goBack_, false, false);
    return scroller;
}

// Does nothing until content() has made the box.
void PublishOfferView::setError(std::optional<std::string> message) {
    if (error_) error_->setMessage(message);
}

// Needs content() to have run, since it uses publish_ and goBack_ directly. The publishing_ flag
// turns a second call away while the first is under way, and both buttons are held until the
// answer is in.
void PublishOfferView::_publishOffer() {
    if (publishing_) return;
    publishing_ = true;
    setError(std::nullopt);
    publish_->setBusy(true);
    goBack_->set_sensitive(false);
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine's frame, while the closure itself is gone at the end of this statement. The page
    // comes as a raw pointer, which is why its liveness travels with it.
    [](PublishOfferView* self, std::weak_ptr<bool> alive, std::string intentId,
       std::shared_ptr<LoadingHold> loading) -> core::Task<void> {
        std::optional<model::Offer> offer;
        std::optional<std::string> failure;
        // The failure is kept as text and not handled in the catch, so success and failure share
        // the clean-up that follows.
        try {
            auto resolving = launch::get<service::OfferService>();
            auto offers = co_await resolving;
            auto finalizing = offers->tryFinalize(intentId);
            offer = co_await finalizing;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        loading->release();  // whether or not the page is still there
        // The page can go away during the awaits. A null lock means the flag is gone, a false flag
        // that the page is no longer mounted; either one ends the task before self is used.
        auto still = alive.lock();
        if (!still || !*still) co_return;
        self->publishing_ = false;
        self->publish_->setBusy(false);
        self->goBack_->set_sensitive(true);
        // An exception shows its reason after the general message. A call that returned normally
        // but gave no offer, or one with a missing or empty id, shows the general message alone,
        // since the route below needs an id to open.
        if (failure) {
            self->setError(stageText("failed-to-publish-offer") + ": " + *failure);
        } else if (!offer || !offer->id || offer->id->empty()) {
            self->setError(stageText("failed-to-publish-offer"));
        } else {
            layers::showMessage(self->context_, stageText("offer-published-successfully"), layers::MessageKind::success);
            routing::OffersRoute{{}, *offer->id}.go(self->context_);
        }
    }(this, context_.liveness(), intentId_, std::make_shared<LoadingHold>(context_));
}

}  // namespace pyrane::ui
