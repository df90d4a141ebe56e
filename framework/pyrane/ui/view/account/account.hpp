#pragma once
// The profile page: the card of a customer or operator, the signed-in user's offers and, on one's
// own profile, the navigation buttons.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/ui/network_image.hpp"
#include "pyrane/ui/widget/offer_entry.hpp"
#include "pyrane/model/account_type.hpp"
#include "pyrane/model/jwt.hpp"
#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// Width of a navigation button: 64 below 800 px, 200 from 1000 px, else 7.8 per label character + 80.
double profileNavButtonWidth(double screenWidth, std::string_view label);
// The label shows beside the icon above 800 px.
inline bool profileNavButtonShowsLabel(double screenWidth) { return screenWidth > 800; }
// A vertical bar above 1000 px, a horizontal one otherwise.
inline bool profileNavBarVertical(double screenWidth) { return screenWidth > 1000; }
// The profile is the signed-in user's own: no id in the route, or the user's own id.
bool isOwnProfile(const std::optional<std::string>& routeId, const model::UserAttributes& user);

// What the page reads; the defaults come from the registry.
// What the profile card shows of a record.
struct AccountProfile {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> imageUrl;
};

struct AccountSources {
    std::function<core::Task<std::optional<model::UserAttributes>>()> user;
    // The profile with the id, or nothing when not found.
    std::function<core::Task<std::optional<AccountProfile>>(std::string id)> profile;
    std::function<core::Task<std::vector<model::Offer>>()> ownOffers;
    std::function<void()> logout;
    // The bytes of a picture source (the registry's HTTP client when empty).
    AppNetworkImage::Fetch picture;
};

class AccountView : public Gtk::ScrolledWindow {
public:
    AccountView(const core::Context& parent, model::AccountType type, std::optional<std::string> id,
                AccountSources sources = {});
    // The widths the page lays out for (the window's, unless a test sets it).
    void layoutFor(double screenWidth);
    std::vector<Gtk::Button*> navButtons() const { return buttons_; }
    bool showsNavBar() const { return navBar_.get_visible(); }
    const Gtk::Label& name() const { return name_; }
    const Gtk::Label& offersTitle() const { return offersTitle_; }
    int offerCards() const { return offerCards_; }
    // The profile's picture (none before the record is found) and the offer cards.
    Gtk::Widget* picture() const { return picture_; }
    const std::vector<OfferEntryWidget*>& cards() const { return cards_; }

private:
    core::Context context_;
    std::optional<std::string> id_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::FlowBox upper_;
    Gtk::Box navBar_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label name_;
    Gtk::Label description_;
    Gtk::Box lower_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label offersTitle_;
    std::vector<Gtk::Button*> buttons_;
    std::vector<std::string> labels_;
    int offerCards_ = 0;
    double laidOutFor_ = -1;
    Gtk::Box cardRow_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Widget* picture_ = nullptr;
    std::vector<OfferEntryWidget*> cards_;
};

}  // namespace pyrane::ui
