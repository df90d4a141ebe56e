#pragma once
// The sign-in and password-reset dialogs without the toolkit: what each shows for its mode and
// the account holder's state.
#include <optional>
#include <string>

namespace talvo::service::account {
struct AccountState;
}

namespace talvo::ui::editor {

enum class SignInMode { signIn, registering };

struct SignInLook {
    std::string titleKey;   // also the main button's text
    bool waiting = false;   // the provider wait replaces the whole form
    bool showName = false;  // the display-name input, above the e-mail
    bool showForgot = false;
    bool enabled = true;    // inputs and buttons of the form (Cancel never turns off)
    bool spinning = false;  // the main button shows a spinner instead of its text
    std::string switchKey;
    std::optional<std::string> error;  // the message under the password, already translated
    bool operator==(const SignInLook&) const = default;
};
SignInLook signInLook(SignInMode mode, const service::account::AccountState& state);

inline SignInMode flipped(SignInMode mode) {
    return mode == SignInMode::signIn ? SignInMode::registering : SignInMode::signIn;
}

// The reset dialog only goes forward: the form, the request on its way, the closing note.
enum class ResetPhase { form, sending, sent };

}  // namespace talvo::ui::editor
