#pragma once
// The sign-in page: the model holds the form and decides what a sign-in's outcome shows; the
// widget only wires entries and buttons to it.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/model/jwt.hpp"
#include "pyrane/ui/dialog.hpp"

namespace pyrane::platform {
class DependencyRegistry;
}

namespace pyrane::ui {

// An error's type as a sign-in dialog names it: the framework's stable names made readable
// ("HttpFailure" -> "Http Failure"); other exceptions read "Exception"; no exception gives nothing.
std::optional<std::string> readableTypeName(std::exception_ptr error);
// A blank before every capital that follows a small letter, underscores removed.
std::string readableName(std::string_view typeName);

class LoginModel {
public:
    using Login = std::function<core::Task<bool>(model::Credentials)>;
    struct Outcome {
        enum Kind { signedIn, wrongData, failed } kind;
        std::optional<std::string> errorName;  // for `failed`
    };

    LoginModel(model::AccountType type, std::optional<std::string> email);
    void setAccountType(model::AccountType type) { accountType_ = type; }
    void setEmail(std::string_view text);     // stored trimmed and lower-cased
    void setPassword(std::string_view text);  // stored trimmed
    void setRememberMe(bool on) { rememberMe_ = on; }
    model::AccountType accountType() const { return accountType_; }
    const std::string& email() const { return email_; }
    const std::string& password() const { return password_; }
    bool rememberMe() const { return rememberMe_; }
    // Message keys of the checks, nothing when the value passes.
    static std::optional<std::string> checkEmail(std::string_view fieldText);
    static std::optional<std::string> checkPassword(std::string_view fieldText);
    // Signs in with the form's values; failures become an outcome (and a debug log line).
    core::Task<Outcome> submit(const Login& login) const;

private:
    model::AccountType accountType_;
    std::string email_;
    std::string password_;
    bool rememberMe_ = false;
};

class LoginView : public Gtk::Overlay {
public:
    // `login` defaults to the registry's authentication service.
    LoginView(const core::Context& parent, model::AccountType type, std::optional<std::string> email,
              LoginModel::Login login = {});
    const LoginModel& model() const { return model_; }
    Gtk::Entry& emailField() { return email_; }
    Gtk::Entry& passwordField() { return password_; }
    Gtk::Button& signInButton() { return signIn_; }
    Gtk::ComboBoxText& accountTypeSelector() { return accountType_; }
    const Gtk::Label& emailMessage() const { return emailMessage_; }
    const Gtk::Label& passwordMessage() const { return passwordMessage_; }
    AlertLayer& dialog() { return dialog_; }

private:
    void submit();
    core::Context context_;
    LoginModel model_;
    LoginModel::Login login_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::ComboBoxText accountType_;
    Gtk::Entry email_;
    Gtk::Label emailMessage_;
    Gtk::Entry password_;
    Gtk::Label passwordMessage_;
    Gtk::CheckButton rememberMe_;
    Gtk::Button signIn_;
    layers::LayerStack layers_{*this};
    AlertLayer dialog_{layers_};
};

}  // namespace pyrane::ui
