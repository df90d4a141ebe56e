/*
 * Builds the profile page and fills it in as its data arrives. The constructor sets up an empty
 * frame at once, then starts two independent coroutines: one finds the signed-in user and then the
 * profile for the card, the other fetches that user's offers. Both read through an AccountSources
 * whose gaps defaults() has filled from the registry, and both check the page's liveness token
 * after waiting, before they touch a widget. The width may become known before or after the
 * offers, so layoutFor() also lays out again the cards that already exist.
 */
#include "pyrane/ui/view/account/account.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/default_authentication.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

double profileNavButtonWidth(double screenWidth, std::string_view label) {
    if (screenWidth < 800) return 64;
    if (screenWidth >= 1000) return 200;
    // Counts UTF-8 characters, not bytes, and passes the size along because a string_view need not
    // end in a null. At 900 px a label of 8 characters gives 8 * 7.8 + 80 = 142.4.
    return double(g_utf8_strlen(label.data(), gssize(label.size()))) * 7.8 + 80;
}

bool isOwnProfile(const std::optional<std::string>& routeId, const model::UserAttributes& user) {
    return !routeId || *routeId == user.id;
}

namespace {

// The id is taken by value so that the coroutine owns it while it waits. An exception from either
// wait passes to the caller, and a normal end gives a profile, so this source never answers with
// an empty optional.
template <class Service>
core::Task<std::optional<AccountProfile>> profileFrom(std::string id) {
    auto getting = launch::get<Service>();
    auto service = co_await getting;
    auto finding = service->findById(id);
    auto record = co_await finding;
    co_return AccountProfile{record.displayName(), record.description, record.imageUrl};
}

// Fills just the gaps, so a caller can replace one source and keep the registry behind the others.
// An empty picture source stays empty here.
AccountSources defaults(model::AccountType type, AccountSources given) {
    if (!given.user)
        given.user = []() -> core::Task<std::optional<model::UserAttributes>> {
            auto getting = launch::get<service::AuthenticationService>();
            auto auth = co_await getting;
            // userAttributes() is called on the concrete class, so any other authentication
            // service counts as no signed-in user.
            auto* full = dynamic_cast<service::DefaultAuthenticationService*>(auth.get());
            if (!full) co_return std::nullopt;
            auto reading = full->userAttributes();
            co_return co_await reading;
        };
    if (!given.profile) {
        if (type == model::AccountType::operator_) given.profile = profileFrom<service::OperatorService>;
        else given.profile = profileFrom<service::CustomerService>;
    }
    if (!given.ownOffers)
        given.ownOffers = []() -> core::Task<std::vector<model::Offer>> {
            auto getting = launch::get<service::OfferService>();
            auto offers = co_await getting;
            auto listing = offers->findByOwnerIdBase();
            co_return co_await listing;
        };
    if (!given.logout)
        given.logout = [] {
            auto getting = launch::get<service::AuthenticationService>();
            // The callback holds its own copy of getting, so the result can still be read after
            // this function has returned. When the service lookup fails, the logout is skipped
            // without a message.
            getting.onComplete([getting] {
                if (!getting.failed()) getting.result()->logout();
            });
        };
    return given;
}

// Both tests are needed: the token itself may be gone, or it may still exist and hold false.
bool shown(const std::weak_ptr<bool>& alive) {
    auto still = alive.lock();
    return still && *still;
}

}  // namespace

AccountView::AccountView(const core::Context& parent, model::AccountType type, std::optional<std::string> id,
                         AccountSources given)
    : context_(&parent), id_(std::move(id)) {
    auto sources = defaults(type, std::move(given));
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    upper_.set_selection_mode(Gtk::SELECTION_NONE);
    upper_.set_max_children_per_line(2);
    struct Entry {
        const char* key;
        const char* icon;
        std::function<void()> press;
    };
    // The handlers outlive the constructor, so the log-out entry copies sources.logout instead of
    // referring to the local.
    const Entry entries[] = {
        {"your-offers", "edit-copy-symbolic", [this] { routing::MyOffersRoute{}.go(context_); }},
        {"settings", "emblem-system-symbolic", [this] { routing::SettingsRoute{}.go(context_); }},
        {"log-out", "application-exit-symbolic", [this, logout = sources.logout] {
             logout();  // not awaited: the page leaves at once
             routing::HomeRoute{}.go(context_);
         }}};
    for (const auto& e : entries) {
        auto* b = Gtk::manage(new Gtk::Button());
        b->set_image_from_icon_name(e.icon, Gtk::ICON_SIZE_DND);
        b->set_always_show_image(true);
        b->signal_clicked().connect(e.press);
        // labels_ and buttons_ share their indexes. The text is kept here because layoutFor()
        // blanks the button's own label on narrow pages and must be able to restore it.
        labels_.push_back(text(e.key));
        buttons_.push_back(b);
        navBar_.pack_start(*b, false, false);
    }
    navBar_.set_no_show_all(true);
    name_.set_xalign(0);
    name_.set_size_request(280, -1);
    description_.set_xalign(0);
    description_.set_line_wrap(true);
    // Keeps the later show_all() calls from revealing an empty line; only an explicit show()
    // brings the description up.
    description_.set_no_show_all(true);
    card_.pack_start(name_, false, false);
    card_.pack_start(description_, false, false);
    // Packed from the end, so the picture that is added later with pack_start still stands in
    // front of the text.
    cardRow_.pack_end(card_, true, true);
    offersTitle_.set_text(platform::tr("offers"));
    offersTitle_.set_no_show_all(true);
    offersTitle_.set_xalign(0);
    lower_.set_size_request(-1, 400);
    lower_.pack_start(offersTitle_, false, false);
    column_.pack_start(upper_, false, false);
    column_.pack_start(lower_, true, true);
    add(column_);
    show_all();

    auto alive = context_.liveness();
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine's frame. Captures would be lost with the temporary lambda at the end of this
    // statement, while the coroutine may still be waiting.
    [](AccountView* self, std::weak_ptr<bool> alive, AccountSources sources) -> core::Task<void> {
        std::optional<model::UserAttributes> user;
        try {
            auto reading = sources.user();
            user = co_await reading;
        } catch (...) {
        }
        if (!shown(alive) || !user) co_return;  // no signed-in user: the upper part stays empty
        if (isOwnProfile(self->id_, *user)) {
            self->upper_.add(self->navBar_);
            // Has to come before show_all(), which would otherwise skip the bar and leave it
            // hidden.
            self->navBar_.set_no_show_all(false);
            self->upper_.show_all();
        }
        self->upper_.add(self->cardRow_);
        self->upper_.show_all();
        std::exception_ptr failure;
        std::optional<AccountProfile> profile;
        try {
            // The route's id wins; without one the signed-in user's id is looked up.
            auto finding = sources.profile(self->id_.value_or(user->id));
            profile = co_await finding;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!shown(alive)) co_return;
        if (failure) {
            self->card_.pack_start(*makeErrorInfo(), false, false);
        } else if (!profile) {
            self->card_.pack_start(*makeNoData(), false, false);
        } else {
            self->picture_ = beingImage(self->context_, profile->imageUrl, 96, sources.picture);
            self->cardRow_.pack_start(*self->picture_, false, false);
            self->name_.set_text(profile->name);
            if (profile->description) {
                self->description_.set_text(*profile->description);
                self->description_.show();
            }
        }
        self->cardRow_.show_all();
    }(this, alive, sources);

    // Runs beside the profile coroutine and does not depend on it: offers can appear even when the
    // profile fails. An empty list adds nothing and leaves the title hidden.
    [](AccountView* self, std::weak_ptr<bool> alive, AccountSources sources) -> core::Task<void> {
        std::exception_ptr failure;
        std::vector<model::Offer> offers;
        try {
            auto listing = sources.ownOffers();
            offers = co_await listing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!shown(alive)) co_return;
        if (failure) {
            self->lower_.pack_start(*makeErrorInfo(), false, false);
        } else if (!offers.empty()) {
            self->offersTitle_.show();
            // laidOutFor_ is -1 until the first layoutFor(), so cards that arrive earlier start
            // from the allocated width and are corrected by that call.
            double width = self->laidOutFor_ > 0 ? self->laidOutFor_ : self->get_allocated_width();
            for (const auto& offer : offers) {
                auto* card = Gtk::manage(new OfferEntryWidget(self->context_, offer, false, width, sources.picture));
                self->lower_.pack_start(*card, false, false);
                self->cards_.push_back(card);
                ++self->offerCards_;
            }
        }
        self->lower_.show_all();
    }(this, alive, sources);
}

void AccountView::layoutFor(double screenWidth) {
    if (screenWidth == laidOutFor_) return;  // called from size allocation: settle at once
    laidOutFor_ = screenWidth;
    bool vertical = profileNavBarVertical(screenWidth);
    navBar_.set_orientation(vertical ? Gtk::ORIENTATION_VERTICAL : Gtk::ORIENTATION_HORIZONTAL);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* b = buttons_[i];
        b->set_label(profileNavButtonShowsLabel(screenWidth) ? labels_[i] : "");
        // Adding 0.5 rounds to the nearest pixel: a label of 7 characters at 900 px gives 134.6,
        // which becomes 135 instead of being cut to 134.
        b->set_size_request(int(profileNavButtonWidth(screenWidth, labels_[i]) + 0.5), vertical ? 56 : 48);
    }
    // At 1200 px the card asks for 840 px. At 1000 px or less, -1 withdraws the request and the
    // card takes its natural width.
    card_.set_size_request(screenWidth > 1000 ? int(screenWidth) - 360 : -1, -1);
    // Cards that came before the page had its width were made for another one.
    for (auto* card : cards_) card->layoutFor(screenWidth);
}

}  // namespace pyrane::ui
