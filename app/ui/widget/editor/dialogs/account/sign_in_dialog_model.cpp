/*
 * Decides what the sign-in dialog shows, with no widgets involved. signInLook maps a mode and an
 * account state to a complete SignInLook, and passes an error code through accountErrorText to get
 * a readable message. Nothing is stored between calls, so the same input in the same language
 * gives an equal look.
 */
#include "ui/widget/editor/dialogs/account/sign_in_dialog_model.hpp"

#include <array>

#include "pyrane/platform/localization.hpp"
#include "service/account/account_cubit.hpp"
#include "ui/widget/editor/dialogs/account/account_error_text.hpp"

namespace talvo::ui::editor {

namespace {

// Codes with a message of their own, stored under "account_err_" plus the code. A new code needs
// an entry here as well as the translation, or it shows the generic text.
constexpr std::array<std::string_view, 12> kKnownCodes = {
    "invalid_credentials", "email_taken",         "invalid_email",         "password_too_short",
    "network",             "oauth_denied",        "oauth_timeout",         "browser_unavailable",
    "provider_not_configured", "email_not_verified", "invalid_or_expired_token", "signup_limit_reached"};

}  // namespace

// An empty translate falls back to the application's own translations. "email_taken" is looked up
// as "account_err_email_taken"; an unlisted code is never looked up and gets the generic message.
std::string accountErrorText(std::string_view code, const std::function<std::string(std::string_view)>& translate) {
    const auto look = [&](std::string_view key) { return translate ? translate(key) : pyrane::platform::tr(key); };
    constexpr std::string_view generic = "account_err_generic";
    for (auto known : kKnownCodes) {
        if (known != code) continue;
        const std::string key = "account_err_" + std::string(code);
        auto text = look(key);
        // A lookup that hands back the key itself means there is no translation, so the user gets
        // the generic message rather than a raw key.
        if (text != key) return text;
        break;
    }
    return look(generic);
}

// Busy and waiting are independent: busy turns the form off and spins the main button, waiting
// replaces the form. Registering while busy, for example, gives showName true, showForgot false,
// enabled false and spinning true.
SignInLook signInLook(SignInMode mode, const service::account::AccountState& state) {
    const bool registering = mode == SignInMode::registering;
    const bool busy = state.status == service::account::AccountStatus::busy;
    SignInLook look;
    look.titleKey = registering ? "account_register" : "account_sign_in";
    look.waiting = state.oauthPending;
    look.showName = registering;
    look.showForgot = !registering;
    look.enabled = !busy;
    look.spinning = busy;
    look.switchKey = registering ? "account_have_account" : "account_no_account";
    if (state.error) look.error = accountErrorText(*state.error);
    return look;
}

}  // namespace talvo::ui::editor
