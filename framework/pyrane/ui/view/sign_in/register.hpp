#pragma once
// The registration page: one tab per account kind, each a column of the editors its registration
// form lists, then the register button.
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
#include "pyrane/ui/form/build_editor.hpp"
#include "pyrane/ui/form/fields.hpp"

namespace pyrane::ui {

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
    // The editors in the form's order.
    const std::vector<Gtk::Widget*>& rows() const { return rows_; }

private:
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
