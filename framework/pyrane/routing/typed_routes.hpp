/*
 * Turns navigation to the framework's pages into plain values: a caller fills a small struct with
 * the page's parameters, and the struct builds the location string and hands it to the Router read
 * from the given Context. A shared template supplies go for routes that need a location alone; the
 * two that also carry an object to the page stand outside it and pass that object as a second
 * argument. Some routes add push or replace, which send the same location through another Router
 * call. Locations are built anew on each call, so a changed field shows in the next navigation.
 */
#pragma once
// Typed routes of the framework's pages: each builds its own location, so no caller writes one by hand.
#include <any>
#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/account_type.hpp"
#include "pyrane/routing/router.hpp"

namespace pyrane::routing {

using model::AccountType;

// Reads "account-type": exact "customer"/"operator", anything else (or nothing) is customer.
AccountType accountTypeOrCustomer(const RouteState& state);

// Self must be the struct that derives from this template, as in HomeRoute :
// TypedRoute<HomeRoute>; with any other type the cast in go would be undefined behaviour. The call
// to location is bound at compile time, so no virtual method is needed and a route without
// location fails to compile once go is used.
template <class Self>
struct TypedRoute {
    // Replaces the stack of pages by this route's location.
    void go(const core::Context& context) const {
        context.read<Router>().go(static_cast<const Self&>(*this).location());
    }
};

struct HomeRoute : TypedRoute<HomeRoute> {
    std::string location() const { return "/"; }
    void push(const core::Context& c) const { c.read<Router>().push(location()); }
};
// The base class counts as the first element in positional aggregate initialisation, so an id is
// given as OffersRoute{{}, "42"}, which leads to "/offers/42". The same holds for the other routes
// with fields that derive from TypedRoute.
struct OffersRoute : TypedRoute<OffersRoute> {
    std::string id;
    std::string location() const { return "/offers/" + encodeComponent(id); }
};
struct SettingsRoute : TypedRoute<SettingsRoute> {
    std::string location() const { return "/settings"; }
};
// Has no TypedRoute base because its go must hand refresh to the router beside the location; the
// inherited go passes only the location.
struct LanguageSettingsRoute {
    std::function<void()> refresh;  // carried along, not used by the page
    std::string location() const { return "/settings/language"; }
    void go(const core::Context& c) const { c.read<Router>().go(location(), refresh); }
};
struct ThemeSettingsRoute : TypedRoute<ThemeSettingsRoute> {
    std::string location() const { return "/settings/theme"; }
};
struct DeveloperSettingsRoute : TypedRoute<DeveloperSettingsRoute> {
    std::string location() const { return "/settings/developer"; }
};
struct LoginRoute : TypedRoute<LoginRoute> {
    // The same value accountTypeOrCustomer falls back to, so a route built without a type agrees
    // with a location that names none.
    AccountType accountType = AccountType::customer;
    std::optional<std::string> email;
    std::string location() const;
    void push(const core::Context& c) const { c.read<Router>().push(location()); }
    void replace(const core::Context& c) const { c.read<Router>().replace(location()); }
};
struct RegisterRoute : TypedRoute<RegisterRoute> {
    std::string location() const { return "/register"; }
};
struct ForgotPasswordRoute : TypedRoute<ForgotPasswordRoute> {
    AccountType accountType = AccountType::customer;
    std::string location() const;
};
struct AccountActivationRoute : TypedRoute<AccountActivationRoute> {
    AccountType accountType = AccountType::customer;
    std::string location() const;
    void push(const core::Context& c) const { c.read<Router>().push(location()); }
};
struct ProfileRoute : TypedRoute<ProfileRoute> {
    std::optional<std::string> id;
    AccountType accountType = AccountType::customer;
    std::string location() const;
};
struct CreateOfferRoute : TypedRoute<CreateOfferRoute> {
    std::string location() const { return "/create/offer"; }
};
// Both values are encoded separately and the slash between them is added outside the encoding:
// type "a" and intentId "7" give "/create/offer/publish/a/7". Swapping the two fields would still
// compile, since both are strings.
struct PublishOfferRoute : TypedRoute<PublishOfferRoute> {
    std::string type, intentId;
    std::string location() const { return "/create/offer/publish/" + encodeComponent(type) + "/" + encodeComponent(intentId); }
};
struct SelectOfferCreationRoute : TypedRoute<SelectOfferCreationRoute> {
    std::string location() const { return "/create/offer/select"; }
};
struct UpdateOfferRoute : TypedRoute<UpdateOfferRoute> {
    std::string id;
    std::string location() const { return "/update/offer/" + encodeComponent(id); }
};
struct UploadFilesStageRoute {
    std::string type, intentId;
    // Travels beside the location and is not part of it, so the location string alone does not
    // bring this step back.
    std::any extra;  // the intent's file-upload step
    std::string location() const { return "/create/upload/" + encodeComponent(type) + "/" + encodeComponent(intentId); }
    void go(const core::Context& c) const { c.read<Router>().go(location(), extra); }
};
struct EngagementRoute : TypedRoute<EngagementRoute> {
    std::string id;
    std::string location() const { return "/engagements/" + encodeComponent(id); }
};
struct SupportRoute : TypedRoute<SupportRoute> {
    std::string location() const { return "/support"; }
};
struct MyOffersRoute : TypedRoute<MyOffersRoute> {
    std::string location() const { return "/my-offers"; }
};
struct SavedRoute : TypedRoute<SavedRoute> {
    std::string location() const { return "/saved"; }
};
struct TermsRoute : TypedRoute<TermsRoute> {
    std::string location() const { return "/legal/terms"; }
};
struct PrivacyPolicyRoute : TypedRoute<PrivacyPolicyRoute> {
    std::string location() const { return "/legal/privacy-policy"; }
};
struct LicensesRoute : TypedRoute<LicensesRoute> {
    std::string location() const { return "/licenses"; }
};
struct ChatRoute : TypedRoute<ChatRoute> {
    std::string type, id;
    std::string location() const { return "/chat/" + encodeComponent(type) + "/" + encodeComponent(id); }
};

}  // namespace pyrane::routing
