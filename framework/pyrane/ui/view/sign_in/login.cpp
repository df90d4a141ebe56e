/*
 * Collects credentials, signs in and turns the result into a page change or an error dialog. Entry
 * edits flow into LoginModel, which normalises them; LoginView::submit checks the raw entry texts
 * and then lets the model run the sign-in. LoginModel::submit catches what the sign-in throws and
 * returns one of three outcomes, so the widget needs no exception handling of its own. The view
 * acts on an outcome only if the page is still alive.
 */
#include "pyrane/ui/view/sign_in/login.hpp"

#include "pyrane/client/http.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/authentication.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/ui/shells.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

std::string readableName(std::string_view typeName) {
    std::string out;
    for (std::size_t i = 0; i < typeName.size(); ++i) {
        char c = typeName[i];
        if (c == '_') continue;
        // Looks at the original neighbour, not at the output. In "HTTPFailure" the F follows a
        // capital, so no blank is added; in "Http_Failure" it follows the dropped underscore,
        // which gives "HttpFailure".
        if (i > 0 && g_ascii_isupper(c) && g_ascii_islower(typeName[i - 1])) out.push_back(' ');
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> readableTypeName(std::exception_ptr error) {
    if (!error) return std::nullopt;
    // Rethrowing is how the type behind an exception_ptr is found. Handlers are tried in order, so
    // the framework's errors have to be matched before the general std::exception case. Something
    // thrown that is neither has no name to show.
    try {
        std::rethrow_exception(error);
    } catch (const client::FrameworkError& e) {
        return readableName(e.typeName());
    } catch (const std::exception&) {
        return std::string("Exception");
    } catch (...) {
        return std::nullopt;
    }
}

LoginModel::LoginModel(model::AccountType type, std::optional<std::string> email) : accountType_(type) {
    // Goes through setEmail so that a given address is normalised like a typed one. Without one
    // the stored e-mail stays empty.
    if (email) setEmail(*email);
}

void LoginModel::setEmail(std::string_view text) { email_ = util::toLower(util::trim(text)); }
void LoginModel::setPassword(std::string_view text) { password_ = util::trim(text); }

// The empty case comes first so that it gets its own message instead of the one for a malformed
// address.
std::optional<std::string> LoginModel::checkEmail(std::string_view fieldText) {
    if (fieldText.empty()) return "please-enter-your-email";
    if (!service::SecurityUtils::validateEmail(std::string(fieldText))) return "please-enter-valid-email";
    return std::nullopt;
}

std::optional<std::string> LoginModel::checkPassword(std::string_view fieldText) {
    if (fieldText.empty()) return "please-enter-your-password";
    return std::nullopt;
}

// The coroutine refers to this model and to login without copying them, so both must exist when it
// starts the sign-in. The credentials are built at that moment, so later edits do not alter them.
// After the await only local values are used.
core::Task<LoginModel::Outcome> LoginModel::submit(const Login& login) const {
    std::exception_ptr failure;
    bool signedIn = false;
    try {
        auto signingIn = login(model::Credentials{accountType_, email_, password_});
        signedIn = co_await signingIn;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        util::debugLog("Sign-in failed: " + core::describe(failure));
        // An exception is reported apart from a refusal: false from login becomes wrongData, while
        // a throw becomes failed and carries the readable type name, if there is one.
        co_return Outcome{Outcome::failed, readableTypeName(failure)};
    }
    co_return Outcome{signedIn ? Outcome::signedIn : Outcome::wrongData, std::nullopt};
}

LoginView::LoginView(const core::Context& parent, model::AccountType type, std::optional<std::string> email,
                     LoginModel::Login login)
    : context_(&parent), model_(type, std::move(email)), login_(std::move(login)) {
    // Used only when the caller gave no sign-in function. The lambda has no captures and takes the
    // credentials by value, so everything it needs across its two waits lives in the coroutine
    // frame.
    if (!login_)
        login_ = [](model::Credentials credentials) -> core::Task<bool> {
            auto getting = launch::get<service::AuthenticationService>();
            auto auth = co_await getting;
            auto signingIn = auth->login(std::move(credentials));
            co_return co_await signingIn;
        };
    get_style_context()->add_class("pyrane-login");
    column_.set_halign(Gtk::ALIGN_CENTER);
    column_.set_valign(Gtk::ALIGN_CENTER);
    column_.set_border_width(16);

    auto* title = Gtk::manage(new Gtk::Label());
    title->set_text(text("sign-in"));
    title->get_style_context()->add_class("title");
    column_.pack_start(*title, false, false);

    auto* typeRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* typeLabel = Gtk::manage(new Gtk::Label());
    typeLabel->set_text(text("account-type"));
    typeRow->pack_start(*typeLabel, false, false);
    accountType_.append("customer", "Customer");
    accountType_.append("operator", "Operator");
    accountType_.set_active_id(model::accountTypeName(type));
    // Connected after the preset above, so only later changes reach the model. An unknown id is
    // ignored and the former type stays.
    accountType_.signal_changed().connect([this] {
        if (auto t = model::accountTypeFromName(std::string(accountType_.get_active_id()))) model_.setAccountType(*t);
    });
    typeRow->pack_start(accountType_, true, true);
    column_.pack_start(*typeRow, false, false);

    email_.set_placeholder_text(text("enter-your-email"));
    email_.set_icon_from_icon_name("mail-unread-symbolic");
    // Shows the model's trimmed, lower-cased address rather than the raw argument. The handler is
    // connected afterwards, so filling the entry does not write back to the model.
    email_.set_text(model_.email());
    email_.signal_changed().connect([this] { model_.setEmail(std::string(email_.get_text())); });
    // Enter in this entry or in the password entry does the same as the sign-in button.
    email_.signal_activate().connect([this] { submit(); });
    password_.set_placeholder_text(text("enter-your-password"));
    password_.set_icon_from_icon_name("changes-prevent-symbolic");
    password_.set_visibility(false);
    password_.signal_changed().connect([this] { model_.setPassword(std::string(password_.get_text())); });
    password_.signal_activate().connect([this] { submit(); });
    for (auto* message : {&emailMessage_, &passwordMessage_}) {
        message->get_style_context()->add_class("error");
        message->set_xalign(0);
        // Hidden until submit has something to report; otherwise the constructor's show_all would
        // reveal these empty labels.
        message->set_no_show_all(true);
    }
    column_.pack_start(email_, false, false);
    column_.pack_start(emailMessage_, false, false);
    column_.pack_start(password_, false, false);
    column_.pack_start(passwordMessage_, false, false);

    rememberMe_.set_label(text("remember-me"));
    rememberMe_.signal_toggled().connect([this] { model_.setRememberMe(rememberMe_.get_active()); });
    column_.pack_start(rememberMe_, false, false);
    signIn_.set_label(text("sign-in-button"));
    signIn_.signal_clicked().connect([this] { submit(); });
    column_.pack_start(signIn_, false, false);

    auto* forgot = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* forgotText = Gtk::manage(new Gtk::Label());
    forgotText->set_text(text("forgot-your-password"));
    auto* reset = Gtk::manage(new Gtk::Button(text("reset-password")));
    // The account type is read from the model at the click, so the route follows the current
    // selection rather than the one the page opened with.
    reset->signal_clicked().connect([this] {
        routing::ForgotPasswordRoute route;
        route.accountType = model_.accountType();
        route.go(context_);
    });
    forgot->pack_start(*forgotText, false, false);
    forgot->pack_start(*reset, false, false);
    column_.pack_start(*forgot, false, false);
    auto* notYet = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* notYetText = Gtk::manage(new Gtk::Label());
    notYetText->set_text(text("not-registered-yet"));
    auto* reg = Gtk::manage(new Gtk::Button(text("register")));
    reg->signal_clicked().connect([this] { routing::RegisterRoute{}.go(context_); });
    notYet->pack_start(*notYetText, false, false);
    notYet->pack_start(*reg, false, false);
    column_.pack_start(*notYet, false, false);

    add(column_);
    show_all();
    email_.grab_focus();
}

void LoginView::submit() {
    // Checks read the entries, not the model, because the model holds trimmed text. Both run
    // before the early return, so both messages are refreshed on each attempt.
    auto emailCheck = LoginModel::checkEmail(std::string(email_.get_text()));
    auto passwordCheck = LoginModel::checkPassword(std::string(password_.get_text()));
    emailMessage_.set_text(emailCheck ? text(*emailCheck) : "");
    emailMessage_.set_visible(emailCheck.has_value());
    passwordMessage_.set_text(passwordCheck ? text(*passwordCheck) : "");
    passwordMessage_.set_visible(passwordCheck.has_value());
    if (emailCheck || passwordCheck) return;
    LoadingOverlay::change(context_, true);
    // self and the liveness handle are parameters, not captures: the frame keeps its own copies
    // after the temporary lambda is gone.
    [](LoginView* self, std::weak_ptr<bool> alive) -> core::Task<void> {
        auto submitting = self->model_.submit(self->login_);
        auto outcome = co_await submitting;
        auto still = alive.lock();
        if (!still || !*still) co_return;  // the page is gone: nothing of it may be touched
        // Lowered before the outcome is examined, so all three cases leave the page without the
        // loading overlay.
        LoadingOverlay::change(self->context_, false);
        switch (outcome.kind) {
            case LoginModel::Outcome::signedIn: routing::HomeRoute{}.push(self->context_); break;
            case LoginModel::Outcome::wrongData: self->dialog_.open(text("error"), text("wrong-login-data"), text("ok")); break;
            case LoginModel::Outcome::failed:
                // The name is absent when the thrown object was not a standard exception or
                // framework error; the dialog then opens with an empty text.
                self->dialog_.open(text("error"), outcome.errorName.value_or(""), text("ok"));
                break;
        }
    }(this, context_.liveness());
}

}  // namespace pyrane::ui
