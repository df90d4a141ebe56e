/*
 * Builds the application's route tree and the locations that lead into it. The location methods
 * write query names such as "account-type" and "id", and the page builders read the same names
 * back from RouteState, so both sides must change together. A builder that can't make a page from
 * its location throws RouteError. router nests everything in two shells and puts the application's
 * routes first, the framework pages in a shell of their own next, and the modules' routes last;
 * the matcher takes the first fit, so that order is also the precedence. The module registry that
 * supplies the last group is defined at the end.
 */
#include "pyrane/routing/routes.hpp"

#include <gtkmm.h>

#include "pyrane/module/chat/ai_chat.hpp"
#include "pyrane/module/chat/chat_frame.hpp"
#include "pyrane/module/management/management_routes.hpp"
#include "pyrane/module/module.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/ui/pages.hpp"
#include "pyrane/ui/shells.hpp"
#include "pyrane/ui/view/account/account.hpp"
#include "pyrane/ui/view/create/create.hpp"
#include "pyrane/ui/view/engagement.hpp"
#include "pyrane/ui/view/home.hpp"
#include "pyrane/ui/view/legal.hpp"
#include "pyrane/ui/view/licenses.hpp"
#include "pyrane/ui/view/my_offers.hpp"
#include "pyrane/ui/view/offer.hpp"
#include "pyrane/ui/view/publish_offer.hpp"
#include "pyrane/ui/view/saved.hpp"
#include "pyrane/ui/view/settings/settings.hpp"
#include "pyrane/ui/view/sign_in/code.hpp"
#include "pyrane/ui/view/sign_in/login.hpp"
#include "pyrane/ui/view/sign_in/register.hpp"
#include "pyrane/ui/view/update/update.hpp"
#include "pyrane/ui/view/upload_files_stage.hpp"

namespace pyrane::routing {

// A missing name and an unknown one both give customer, so pages using this open with any query.
// The profile page is stricter and does its own check.
AccountType accountTypeOrCustomer(const RouteState& state) {
    auto it = state.queryParameters.find("account-type");
    if (it == state.queryParameters.end()) return AccountType::customer;
    return model::accountTypeFromName(it->second).value_or(AccountType::customer);
}

std::string LoginRoute::location() const {
    std::vector<std::pair<std::string, std::string>> q;
    if (accountType != AccountType::customer) q.emplace_back("account-type", model::accountTypeName(accountType));
    if (email) q.emplace_back("email", *email);
    return q.empty() ? "/login" : "/login?" + encodeQuery(q);
}

std::string ForgotPasswordRoute::location() const {
    // The short form is enough for customers, since the code page reads a missing account type as
    // customer.
    if (accountType == AccountType::customer) return "/forgot-password";
    return "/forgot-password?" + encodeQuery({{"account-type", model::accountTypeName(accountType)}});
}

std::string AccountActivationRoute::location() const {
    if (accountType == AccountType::customer) return "/account-activation";
    return "/account-activation?" + encodeQuery({{"account-type", model::accountTypeName(accountType)}});
}

std::string ProfileRoute::location() const {
    std::vector<std::pair<std::string, std::string>> q;
    if (id) q.emplace_back("id", *id);
    // Written even for customers, unlike in the other locations here, because the profile page
    // refuses a location without an account type.
    q.emplace_back("account-type", model::accountTypeName(accountType));
    return "/profile?" + encodeQuery(q);
}

namespace {

// The query wins over a path parameter of the same name; an empty result means the location
// carries no email.
std::optional<std::string> emailOf(const RouteState& s) {
    if (auto it = s.queryParameters.find("email"); it != s.queryParameters.end()) return it->second;
    if (auto it = s.pathParameters.find("email"); it != s.pathParameters.end()) return it->second;
    return std::nullopt;
}

PageBuilder codePage(ui::CodePurpose purpose) {
    // The purpose is captured by value because the builder runs long after codePage has returned.
    // One view class serves both the reset and the activation page.
    return [purpose](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
        // Gtk::manage leaves deletion to the container the widget is put in, which is why the
        // builders can return a raw pointer.
        return Gtk::manage(new ui::CodeView(ctx, purpose, accountTypeOrCustomer(s), emailOf(s)));
    };
}

std::shared_ptr<GoRoute> page(std::string path, PageBuilder builder, Routes children = {}) {
    return std::make_shared<GoRoute>(std::move(path), std::move(builder), std::move(children));
}

}  // namespace

// Entries are tried from top to bottom. A fixed path that a parameter in an earlier entry of the
// same length could also match has to stand before that entry, or it is never reached.
Routes frameworkPages() {
    return {
        page("/",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::HomeView(ctx));
             }),
        page("/offers/:id",
             [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
                 // The matcher fills the id when this route matches: "/offers/" has only one
                 // segment and fails to match, so it does not arrive here with an empty id. The
                 // check covers a state made in some other way.
                 auto id = s.pathParameters.find("id");
                 if (id == s.pathParameters.end()) throw RouteError("the offer page needs an id");
                 return Gtk::manage(new ui::OfferView(ctx, id->second));
             }),
        page("/settings",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::SettingsView(ctx));
             },
             {page("language",
                   [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                       // The child path is relative to "/settings". Being nested puts the settings
                       // page above this one in the match, so pop can go from "/settings/language"
                       // to "/settings" even with a single entry on the stack.
                       return Gtk::manage(new ui::LanguageSettingsView(ctx));
                   }),
              page("theme",
                   [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                       return Gtk::manage(new ui::ThemeSettingsView(ctx));
                   }),
              page("developer",
                   [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                       return Gtk::manage(new ui::DeveloperSettingsView(ctx));
                   })}),
        page("/login",
             [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
                 // Both values are optional: without a query the view gets customer and no email.
                 return Gtk::manage(new ui::LoginView(ctx, accountTypeOrCustomer(s), emailOf(s)));
             }),
        page("/register",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::RegisterView(ctx));
             }),
        page("/forgot-password", codePage(ui::CodePurpose::reset)),
        page("/account-activation", codePage(ui::CodePurpose::activation)),
        page("/profile",
             [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
                 auto it = s.queryParameters.find("account-type");
                 // The type is empty both when the parameter is missing and when its name is
                 // unknown, so the one test below rejects both.
                 auto type = it == s.queryParameters.end() ? std::nullopt : model::accountTypeFromName(it->second);
                 if (!type) throw RouteError("account-type must be customer or operator");
                 std::optional<std::string> id;
                 // The id may be absent; the view then receives an empty optional instead of an
                 // error.
                 if (auto i = s.queryParameters.find("id"); i != s.queryParameters.end()) id = i->second;
                 auto* page = Gtk::manage(new ui::AccountView(ctx, *type, id));
                 // The slot holds a raw pointer to the page, but it is connected to the page's own
                 // signal and so goes away with it.
                 page->signal_size_allocate().connect([page](Gtk::Allocation& a) {
                     // The layout follows the width of the topmost widget, not the width given to
                     // the page, so the allocation goes unused.
                     if (auto* top = page->get_toplevel()) page->layoutFor(top->get_allocated_width());
                     (void)a;
                 });
                 return page;
             }),
        page("/create/offer",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::CreateOfferView(ctx));
             }),
        page("/create/offer/publish/:type/:intentId",
             [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
                 // The location must have a type segment to match, but only the intent id is
                 // handed to the view.
                 auto id = s.pathParameters.find("intentId");
                 if (id == s.pathParameters.end()) throw RouteError("the publish page needs an intent id");
                 return Gtk::manage(new ui::PublishOfferView(ctx, id->second));
             }),
        page("/create/offer/select",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 // Reached although "/create/offer" is listed earlier: that page takes two of the
                 // three segments, has no children for "select" and is dropped, so the search goes
                 // on to this entry.
                 return Gtk::manage(new ui::SelectOfferCreationView(ctx));
             }),
        page("/update/offer/:id",
             [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
                 auto id = s.pathParameters.find("id");
                 if (id == s.pathParameters.end()) throw RouteError("the update page needs an id");
                 return Gtk::manage(new ui::UpdateOfferView(ctx, id->second));
             }),
        page("/create/upload/:type/:intentId",
             [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
                 auto id = s.pathParameters.find("intentId");
                 auto type = s.pathParameters.find("type");
                 if (id == s.pathParameters.end() || type == s.pathParameters.end())
                     throw RouteError("the upload stage needs a type and an intent id");
                 // The step travels as the location's extra data; opened without it, the page says so.
                 std::optional<model::FileUploadIntentStep> step;
                 // The pointer form of any_cast gives null instead of throwing when the extra data
                 // is empty or of another type. The type must match exactly, so a caller has to
                 // pass a FileUploadIntentStep itself and not, for example, an optional of it.
                 if (const auto* carried = std::any_cast<model::FileUploadIntentStep>(&s.extra)) step = *carried;
                 return Gtk::manage(new ui::UploadFilesStageView(ctx, step, id->second, type->second));
             }),
        // The explorer has no id; any id gives the page of one application.
        page("/engagements",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::EngagementExplorer(ctx));
             }),
        page("/engagements/:id",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::EngagementView(ctx));
             }),
        page("/support",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::SupportView(ctx));
             }),
        page("/my-offers",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::MyOffersView(ctx));
             }),
        page("/saved",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::SavedView(ctx));
             }),
        page("/legal/terms",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* { return ui::makeTermsView(ctx); }),
        page("/legal/privacy-policy",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* { return ui::makePrivacyPolicyView(ctx); }),
        page("/licenses",
             [](const core::Context& ctx, const RouteState&) -> Gtk::Widget* {
                 return Gtk::manage(new ui::LicensesView(ctx));
             }),
        page("/chat/:type/:id",
             [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
                 auto id = s.pathParameters.find("id");
                 // The type only has to be present; the chat frame is opened with the id alone.
                 if (id == s.pathParameters.end() || !s.pathParameters.contains("type"))
                     throw RouteError("the chat needs a type and an id");
                 return Gtk::manage(new module::chat::ChatFrame(ctx, id->second));
             }),
    };
}

core::Task<std::shared_ptr<Router>> router(Routes appRoutes) {
    // The application's routes come first, so they win over a framework page with the same
    // location. They are not inside AppOverlay.
    Routes informantRoutes = std::move(appRoutes);
    informantRoutes.push_back(std::make_shared<ShellRoute>(
        [](const core::Context& ctx, const RouteState& s) -> std::unique_ptr<ShellView> {
            // The overlay is given the path it is first built for; later locations that keep this
            // shell reach it through update.
            return std::make_unique<ui::AppOverlay>(ctx, s.path);
        },
        frameworkPages()));
    // Modules are added last, so their pages are found only when nothing before them matches. They
    // sit beside AppOverlay, not in it, and can bring a shell of their own.
    for (auto& m : module::Module::registry())
        for (auto& r : m->routes()) informantRoutes.push_back(r);
    auto informant = std::make_shared<ShellRoute>(
        [](const core::Context& ctx, const RouteState&) -> std::unique_ptr<ShellView> {
            return std::make_unique<ui::Informant>(ctx);
        },
        std::move(informantRoutes));
    // The outermost shell. A match for the framework's "/settings" therefore lists LoadingOverlay,
    // Informant and AppOverlay, in that order.
    auto loading = std::make_shared<ShellRoute>(
        [](const core::Context& ctx, const RouteState&) -> std::unique_ptr<ShellView> {
            return std::make_unique<ui::LoadingOverlay>(ctx);
        },
        Routes{informant});
    // Used when no page can be shown; the state's error carries the reason to display.
    auto errorPage = [](const core::Context& ctx, const RouteState& s) -> Gtk::Widget* {
        return Gtk::manage(new ui::UnknownRouteView(ctx, s.error));
    };
    // With a single route at the top, every match begins with the loading shell.
    co_return std::make_shared<Router>(Routes{loading}, kInitialLocation, errorPage);
}

}  // namespace pyrane::routing

namespace pyrane::module {

const std::vector<std::shared_ptr<Module>>& Module::registry() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the order in which router adds the modules' routes, so management
    // comes before the chat when both match.
    static const std::vector<std::shared_ptr<Module>> modules{std::make_shared<ManagementModule>(),
                                                              std::make_shared<AiChatModule>()};
    return modules;
}

routing::Routes ManagementModule::routes() const { return management::managementRoutes(); }

routing::Routes AiChatModule::routes() const {
    // Neither this lambda nor the page builder below captures anything, so the routes do not
    // depend on the module object.
    auto shell = [](const core::Context& ctx, const routing::RouteState&) -> std::unique_ptr<routing::ShellView> {
        return std::make_unique<chat::AiChatOverlay>(ctx);
    };
    auto page = [](const core::Context& ctx, const routing::RouteState&) -> Gtk::Widget* {
        return Gtk::manage(new chat::AiChatView(ctx));
    };
    // The page has its own shell, so a match for "/ai-chat/chat" through this route lists
    // LoadingOverlay, Informant and AiChatOverlay.
    return {std::make_shared<routing::ShellRoute>(
        shell, routing::Routes{std::make_shared<routing::GoRoute>("/ai-chat/chat", page)})};
}

}  // namespace pyrane::module
