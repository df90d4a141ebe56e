#pragma once
// The registration page: one tab per account kind, each a column of the rows its registration
// form lists, then the register button. The rows and the form sections they use live here too.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/model/registration.hpp"
#include "pyrane/ui/dialog.hpp"

namespace pyrane::ui {

// A one-line field with its check's message under it.
class CheckedField : public Gtk::Box {
public:
    using Check = std::function<std::optional<std::string>(const std::string&)>;
    CheckedField(const std::string& hintKey, const std::string& icon, bool hidden, Check check,
                 std::function<void(std::string)> onChange);
    // Shows the check's message; true when the field passes.
    bool validate();
    Gtk::Entry& entry() { return entry_; }
    const Gtk::Label& message() const { return message_; }

private:
    Gtk::Entry entry_;
    Gtk::Label message_;
    Check check_;
};

// First and last name side by side, after a person icon.
class PersonName : public Gtk::Box {
public:
    PersonName(std::function<void(std::string)> onFirst, std::function<void(std::string)> onLast);
    bool validate();
    CheckedField& first() { return first_; }
    CheckedField& last() { return last_; }

private:
    Gtk::Image icon_;
    CheckedField first_, last_;
};

class SexSelector : public Gtk::Box {
public:
    explicit SexSelector(std::function<void(model::Sex)> onChange);
    Gtk::ComboBoxText& choice() { return choice_; }

private:
    Gtk::ComboBoxText choice_;
};

// Day, month and year; only days the chosen month and year have are offered.
class BirthDateInput : public Gtk::Box {
public:
    explicit BirthDateInput(std::function<void(model::DateTime)> onChange);
    Gtk::ComboBoxText& day() { return day_; }
    Gtk::ComboBoxText& month() { return month_; }
    Gtk::ComboBoxText& year() { return year_; }
    const model::BirthDateChoice& choice() const { return choice_; }

private:
    void fillDays();
    void report(std::optional<model::DateTime> date);
    model::BirthDateChoice choice_;
    std::function<void(model::DateTime)> onChange_;
    bool filling_ = false;
    Gtk::ComboBoxText day_, month_, year_;
};

// "already-registered" and a button to the sign-in page.
class AlreadyRegistered : public Gtk::Box {
public:
    explicit AlreadyRegistered(const core::Context& context);

private:
    const core::Context* context_;
};

// One tab: the rows of a registration form in its order, then "register-button".
class RegisterSubview : public Gtk::Box {
public:
    // Transforms the form and sends it; none when the form lacks a required value.
    using Submit = std::function<std::optional<core::Task<bool>>()>;
    RegisterSubview(const core::Context& context, std::vector<model::PropertyHandler> handlers, Submit submit,
                    std::function<void(core::Task<bool>)> onSent);
    // Runs every row's check; true when all pass.
    bool validate();
    void submit();
    Gtk::Button& registerButton() { return register_; }
    // The row widgets in the form's order (none for rows not shown here).
    const std::vector<Gtk::Widget*>& rows() const { return rows_; }

private:
    Gtk::Widget* build(const model::PropertyHandler& handler);
    std::vector<model::PropertyHandler> handlers_;
    std::vector<Gtk::Widget*> rows_;
    std::vector<std::function<bool()>> checks_;
    Submit submit_;
    std::function<void(core::Task<bool>)> onSent_;
    Gtk::Button register_;
};

class RegisterView : public Gtk::Overlay {
public:
    using SendCustomer = std::function<core::Task<bool>(model::CustomerCreationForm)>;
    using SendOrganization = std::function<core::Task<bool>(model::OrganizationCreationForm)>;
    // The senders default to the registry's registration services.
    RegisterView(const core::Context& parent, SendCustomer customer = {}, SendOrganization organization = {});
    Gtk::Notebook& tabs() { return tabs_; }
    RegisterSubview& customerPage() { return *customerPage_; }
    RegisterSubview& organizationPage() { return *organizationPage_; }
    model::CustomerTransitionalCreationForm& customerForm() { return customer_; }
    model::OrganizationTransitionalCreationForm& organizationForm() { return organization_; }
    AlertLayer& dialog() { return dialog_; }

private:
    void follow(core::Task<bool> sending);
    core::Context context_;
    // The forms live as long as the page, so what was typed is what the submission sends.
    model::CustomerTransitionalCreationForm customer_;
    model::OrganizationTransitionalCreationForm organization_;
    SendCustomer sendCustomer_;
    SendOrganization sendOrganization_;
    Gtk::ScrolledWindow scroll_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Notebook tabs_;
    RegisterSubview* customerPage_ = nullptr;
    RegisterSubview* organizationPage_ = nullptr;
    layers::LayerStack layers_{*this};
    AlertLayer dialog_{layers_};
};

}  // namespace pyrane::ui
