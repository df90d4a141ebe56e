/*
 * Takes an e-mail and a code, checks them locally and sends them to the service that matches the
 * account type and the purpose. Entries write each edit into CodeModel, and CodeView::submit reads
 * the model rather than the widgets. A request goes out only when no check has returned a message
 * key. The answer arrives in a coroutine that first makes sure the page still exists, then lowers
 * the loading overlay and either moves on to the sign-in route or opens a dialog.
 */
#include "pyrane/ui/view/sign_in/code.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/ui/shells.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

namespace {

// The registry's service for the account type and purpose.
core::Task<bool> sendThroughServices(model::AccountType type, std::string email, std::string code,
                                     std::string newPassword, bool reset) {
    using namespace service;
    bool operatorType = type == model::AccountType::operator_;
    // The registration interface is a template over the creation form, so customers and operators
    // need separate pointer types and separate calls. newPassword plays no part in this branch.
    if (!reset) {
        std::shared_ptr<AbstractRegistrationService<model::CustomerCreationForm>> customers;
        std::shared_ptr<AbstractRegistrationService<model::OperatorCreationForm>> operators;
        if (operatorType) {
            auto getting = launch::get<OperatorRegistrationService>();
            operators = co_await getting;
            auto activating = operators->completeAccountActivation(email, code);
            co_return co_await activating;
        }
        auto getting = launch::get<CustomerRegistrationService>();
        customers = co_await getting;
        auto activating = customers->completeAccountActivation(email, code);
        co_return co_await activating;
    }
    // Both password services convert to this one interface, so only the lookup differs and the
    // final call is shared. The pointer sits in the coroutine frame and keeps the service alive
    // until the reset has finished.
    std::shared_ptr<AbstractPasswordService> s;
    if (operatorType) {
        auto getting = launch::get<OperatorPasswordService>();
        s = co_await getting;
    } else {
        auto getting = launch::get<CustomerPasswordService>();
        s = co_await getting;
    }
    auto finishing = s->finishResetPasswordProcess(email, code, newPassword);
    co_return co_await finishing;
}

}  // namespace

CodeModel::CodeModel(CodePurpose purpose, model::AccountType type, std::optional<std::string> e)
    : accountType(type), email(std::move(e)), purpose_(purpose) {}

const char* CodeModel::titleKey() const { return purpose_ == CodePurpose::activation ? "account-activation" : "reset-password"; }
const char* CodeModel::codeLabelKey() const {
    return purpose_ == CodePurpose::activation ? "enter-activation-code" : "enter-reset-password-code";
}
const char* CodeModel::wrongCodeKey() const {
    return purpose_ == CodePurpose::activation ? "invalid-activation-code" : "invalid-reset-password-code";
}
const char* CodeModel::failedKey() const {
    return purpose_ == CodePurpose::activation ? "account-activation-failed" : "reset-password-failed";
}

// An empty code answers with the entry's own prompt key, a wrong length with the wrong-code key.
// Length is counted in UTF-8 characters, not bytes: "ąbcde" takes 6 bytes but counts as 5 and
// passes. Nothing is trimmed, so a blank counts too and " 12345" is refused with 6.
std::optional<std::string> CodeModel::checkCode(std::string_view value) const {
    if (value.empty()) return std::string(codeLabelKey());
    bool valid = g_utf8_strlen(value.data(), gssize(value.size())) == 5;
    util::debugLog(valid ? "Code is valid." : "Code is invalid.");
    if (!valid) return std::string(wrongCodeKey());
    return std::nullopt;
}

std::optional<std::string> CodeModel::checkEmail(std::string_view value) {
    return service::InputValidator::validateEmail(std::string(value));
}

std::optional<std::string> CodeModel::checkNewPassword(std::string_view password) {
    return service::InputValidator::validatePassword(std::string(password));
}

// The arguments swap places here: this function takes the repeated text first, the validator takes
// it second.
std::optional<std::string> CodeModel::checkRepeatPassword(std::string_view repeated, std::string_view password) {
    return service::InputValidator::validateRepeatPassword(std::string(password), std::string(repeated));
}

CodeView::CodeView(const core::Context& parent, CodePurpose purpose, model::AccountType type,
                   std::optional<std::string> email, CodeModel::Send send)
    : context_(&parent), model_(purpose, type, std::move(email)), sendFn_(std::move(send)) {
    bool reset = purpose == CodePurpose::reset;
    // An injected sender wins over the registry's services. The lambda is not a coroutine itself;
    // it hands reset over by value, so the running task holds its own copy and does not depend on
    // the closure.
    if (!sendFn_)
        sendFn_ = [reset](model::AccountType t, std::string e, std::string c, std::string p) {
            return sendThroughServices(t, std::move(e), std::move(c), std::move(p), reset);
        };
    column_.set_halign(Gtk::ALIGN_CENTER);
    column_.set_valign(Gtk::ALIGN_CENTER);
    column_.set_border_width(16);
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_text(text(model_.titleKey()));
    title->get_style_context()->add_class("title");
    column_.pack_start(*title, false, false);
    accountType_.append("customer", "Customer");
    accountType_.append("operator", "Operator");
    accountType_.set_active_id(model::accountTypeName(type));
    // Connected after the first set_active_id, so the preset does not run the handler. An id that
    // names no account type leaves the model's choice as it was.
    accountType_.signal_changed().connect([this] {
        if (auto t = model::accountTypeFromName(std::string(accountType_.get_active_id()))) model_.accountType = *t;
    });
    column_.pack_start(accountType_, false, false);
    email_.set_placeholder_text(text("enter-your-email"));
    email_.set_icon_from_icon_name("mail-unread-symbolic");
    // The model already holds this address, so the text is set before the changed handler is
    // connected. Without an address the optional stays empty until the first edit.
    if (model_.email) email_.set_text(*model_.email);
    email_.signal_changed().connect([this] { model_.email = std::string(email_.get_text()); });
    code_.set_placeholder_text(text(model_.codeLabelKey()));
    code_.set_icon_from_icon_name("dialog-password-symbolic");
    code_.signal_changed().connect([this] { model_.code = std::string(code_.get_text()); });
    for (auto* m : {&emailMessage_, &codeMessage_, &passwordMessage_}) {
        m->get_style_context()->add_class("error");
        m->set_xalign(0);
        // Keeps the show_all at the end of the constructor from revealing the still empty
        // messages; submit shows each one when it has a text.
        m->set_no_show_all(true);
    }
    column_.pack_start(email_, false, false);
    column_.pack_start(emailMessage_, false, false);
    column_.pack_start(code_, false, false);
    column_.pack_start(codeMessage_, false, false);
    // On the activation page the password entries are neither packed nor connected, so typing
    // there cannot change the model's password fields.
    if (reset) {
        newPassword_.set_placeholder_text(text("new-password"));
        repeat_.set_placeholder_text(text("repeat-password"));
        for (auto* f : {&newPassword_, &repeat_}) {
            f->set_visibility(false);
            f->set_icon_from_icon_name("changes-prevent-symbolic");
            column_.pack_start(*f, false, false);
        }
        newPassword_.signal_changed().connect([this] { model_.newPassword = std::string(newPassword_.get_text()); });
        repeat_.signal_changed().connect([this] { model_.repeatPassword = std::string(repeat_.get_text()); });
        column_.pack_start(passwordMessage_, false, false);
    }
    send_.set_label(text("send"));
    send_.signal_clicked().connect([this] { submit(); });
    column_.pack_start(send_, false, false);
    add(column_);
    show_all();
}

void CodeView::submit() {
    // An entry that was edited and then cleared holds an empty string, not an empty optional, so
    // it passes this line and goes on to the e-mail check.
    if (!model_.email) return;  // neither the route nor the user gave an e-mail
    auto show = [](Gtk::Label& label, const std::optional<std::string>& key) {
        label.set_text(key ? text(*key) : "");
        label.set_visible(key.has_value());
    };
    auto emailCheck = CodeModel::checkEmail(*model_.email);
    auto codeCheck = model_.checkCode(model_.code);
    std::optional<std::string> passwordCheck;
    if (model_.purpose() == CodePurpose::reset) {
        passwordCheck = CodeModel::checkNewPassword(model_.newPassword);
        // Both password checks share one message label, so the repetition is compared only once
        // the new password itself is acceptable.
        if (!passwordCheck) passwordCheck = CodeModel::checkRepeatPassword(model_.repeatPassword, model_.newPassword);
    }
    show(emailMessage_, emailCheck);
    show(codeMessage_, codeCheck);
    show(passwordMessage_, passwordCheck);
    // Returns only after all messages are updated, so the user sees every failing field at once
    // and old messages disappear.
    if (emailCheck || codeCheck || passwordCheck) return;
    // Counts requests that passed the checks, whatever their answer turns out to be.
    ++sent_;
    LoadingOverlay::change(context_, true);
    // The lambda captures nothing because its closure is a temporary that dies at the end of this
    // statement, while the coroutine may still be suspended. Parameters are copied into the
    // coroutine frame and survive.
    [](CodeView* self, std::weak_ptr<bool> alive) -> core::Task<void> {
        auto& m = self->model_;
        bool activation = m.purpose() == CodePurpose::activation;
        std::exception_ptr failure;
        bool ok = false;
        try {
            auto sending = self->sendFn_(m.accountType, util::trim(*m.email), m.code, m.newPassword);
            ok = co_await sending;
        } catch (...) {
            // Kept instead of handled here, so that a failure passes the same liveness check as a
            // normal answer before any widget is touched.
            failure = std::current_exception();
        }
        // The page may have been destroyed during the wait. Neither self nor the reference m may
        // be used until this check has passed.
        auto still = alive.lock();
        if (!still || !*still) co_return;
        LoadingOverlay::change(self->context_, false);
        // The small first letter of "error" and "ok" stays on these pages.
        if (failure) {
            self->dialog_.open(platform::tr("error"), text(m.failedKey()), platform::tr("ok"));
        } else if (ok) {
            util::debugLog(activation ? "Activation code is correct!" : "Reset password code is correct!");
            routing::LoginRoute route;
            route.accountType = m.accountType;
            route.email = util::trim(*m.email);
            route.push(self->context_);
        } else {
            util::debugLog(activation ? "Activation code is incorrect!" : "Reset password code is incorrect!");
            self->dialog_.open(platform::tr("error"), text(m.wrongCodeKey()), platform::tr("ok"));
        }
    }(this, context_.liveness());
}

}  // namespace pyrane::ui
