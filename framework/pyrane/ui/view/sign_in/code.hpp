#pragma once
// The account activation and password reset pages: one shape, an e-mail and a code; the reset page
// also asks for the new password twice.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/model/account_type.hpp"
#include "pyrane/ui/dialog.hpp"

namespace pyrane::ui {

enum class CodePurpose { activation, reset };

// The form's state and checks, without GTK.
class CodeModel {
public:
    // What the page sends: activation (e-mail, code) or reset (e-mail, code, new password).
    using Send = std::function<core::Task<bool>(model::AccountType, std::string email, std::string code,
                                                std::string newPassword)>;
    CodeModel(CodePurpose purpose, model::AccountType type, std::optional<std::string> email);
    CodePurpose purpose() const { return purpose_; }
    // Message keys, nothing when the value passes; the code itself is never logged.
    std::optional<std::string> checkCode(std::string_view code) const;
    static std::optional<std::string> checkEmail(std::string_view email);
    static std::optional<std::string> checkNewPassword(std::string_view password);
    static std::optional<std::string> checkRepeatPassword(std::string_view repeated, std::string_view password);
    const char* titleKey() const;
    const char* codeLabelKey() const;
    const char* wrongCodeKey() const;
    const char* failedKey() const;

    model::AccountType accountType;
    std::optional<std::string> email;  // none until the route gave one or the field was edited
    std::string code;
    std::string newPassword;
    std::string repeatPassword;

private:
    CodePurpose purpose_;
};

class CodeView : public Gtk::Overlay {
public:
    CodeView(const core::Context& parent, CodePurpose purpose, model::AccountType type,
             std::optional<std::string> email, CodeModel::Send send = {});
    CodeModel& model() { return model_; }
    Gtk::Entry& emailField() { return email_; }
    Gtk::Entry& codeField() { return code_; }
    Gtk::Entry& newPasswordField() { return newPassword_; }
    Gtk::Entry& repeatPasswordField() { return repeat_; }
    Gtk::Button& sendButton() { return send_; }
    const Gtk::Label& codeMessage() const { return codeMessage_; }
    const Gtk::Label& passwordMessage() const { return passwordMessage_; }
    AlertLayer& dialog() { return dialog_; }
    int sent() const { return sent_; }

private:
    void submit();
    core::Context context_;
    CodeModel model_;
    CodeModel::Send sendFn_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 10};
    Gtk::ComboBoxText accountType_;
    Gtk::Entry email_;
    Gtk::Label emailMessage_;
    Gtk::Entry code_;
    Gtk::Label codeMessage_;
    Gtk::Entry newPassword_;
    Gtk::Entry repeat_;
    Gtk::Label passwordMessage_;
    Gtk::Button send_;
    layers::LayerStack layers_{*this};
    AlertLayer dialog_{layers_};
    int sent_ = 0;
};

}  // namespace pyrane::ui
