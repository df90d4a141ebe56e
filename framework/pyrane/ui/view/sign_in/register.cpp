/*
 * Builds the registration page and carries one submission from the button press to its outcome.
 * Each tab turns its form's property handlers into editors and gathers their checks; a press runs
 * the checks, transforms the form and passes the resulting task to the page. The page raises the
 * loading layer, awaits the answer and then opens the activation page or a dialog. Forms and
 * senders belong to the page, and the tabs reach them through callbacks that capture it.
 */
#include "pyrane/ui/view/sign_in/register.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/ui/shells.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {


// Keeps the address of the context, not a copy, so that context has to live as long as the button
// can be pressed. On this page it is RegisterView's own member, handed down through the tab.
AlreadyRegistered::AlreadyRegistered(const core::Context& context)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), context_(&context) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text("already-registered"));
    auto* signIn = Gtk::manage(new Gtk::Button(platform::tr("sign-in")));
    signIn->set_relief(Gtk::RELIEF_NONE);
    signIn->signal_clicked().connect([this] { routing::LoginRoute{}.go(*context_); });
    pack_start(*label, false, false);
    pack_start(*signIn, false, false);
}

RegisterSubview::RegisterSubview(const core::Context& context, std::vector<model::PropertyHandler> handlers, Submit submit,
                                 std::function<void(core::Task<bool>)> onSent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10),
      handlers_(std::move(handlers)),
      submit_(std::move(submit)),
      onSent_(std::move(onSent)) {
    set_border_width(8);
    // An editor without a check adds a row but no check, so rows_ and checks_ can differ in length
    // and must not be paired by index.
    for (const auto& h : handlers_) {
        auto editor = form::buildEditor(context, h);
        rows_.push_back(editor.widget);
        if (editor.validate) checks_.push_back(std::move(editor.validate));
        pack_start(*editor.widget, false, false);
    }
    register_.set_label(text("register-button"));
    register_.signal_clicked().connect([this] { this->submit(); });
    pack_start(register_, false, false);
    pack_start(*Gtk::manage(new AlreadyRegistered(context)), false, false);
}

bool RegisterSubview::validate() { return checkAll(checks_, *this); }

// Two gates come before sending: the editors' checks, then the transformation. A press stopped by
// either one hands over no task, so the loading layer is not raised for it.
void RegisterSubview::submit() {
    if (!validate()) return;
    auto sending = submit_();
    if (!sending) return;  // a required value is missing: only the debug log says which
    onSent_(std::move(*sending));
}

namespace {
// Looks the service up when a form is sent, not when the page is built. The form is a by-value
// parameter, so the coroutine keeps it while it waits for the service.
template <class Service, class Form>
core::Task<bool> registerThrough(Form form) {
    auto getting = launch::get<Service>();
    auto s = co_await getting;
    auto registering = s->registerAccount(std::move(form));
    co_return co_await registering;
}
}  // namespace

RegisterView::RegisterView(const core::Context& parent, SendCustomer customer, SendOrganization organization)
    : context_(&parent), sendCustomer_(std::move(customer)), sendOrganization_(std::move(organization)) {
    // An empty function counts as "no sender given" and is replaced by the registry's service.
    if (!sendCustomer_) sendCustomer_ = registerThrough<service::CustomerRegistrationService, model::CustomerCreationForm>;
    if (!sendOrganization_)
        sendOrganization_ = registerThrough<service::OrganizationRegistrationService, model::OrganizationCreationForm>;
    get_style_context()->add_class("pyrane-register");
    column_.set_halign(Gtk::ALIGN_CENTER);
    column_.set_size_request(400, -1);
    column_.set_border_width(16);
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_text(text("register"));
    title->get_style_context()->add_class("title");
    column_.pack_start(*title, false, false);

    auto follow = [this](core::Task<bool> sending) { this->follow(std::move(sending)); };
    // Both returns need the spelled-out result type: a form that does not transform gives nullopt,
    // which submit() takes as nothing to send, and otherwise the sender's task is wrapped in the
    // optional.
    customerPage_ = Gtk::manage(new RegisterSubview(
        context_, customer_.propertyHandlers(),
        [this]() -> std::optional<core::Task<bool>> {
            auto form = customer_.tryTransform();
            if (!form) return std::nullopt;
            return sendCustomer_(std::move(*form));
        },
        follow));
    organizationPage_ = Gtk::manage(new RegisterSubview(
        context_, organization_.propertyHandlers(),
        [this]() -> std::optional<core::Task<bool>> {
            auto form = organization_.tryTransform();
            if (!form) return std::nullopt;
            return sendOrganization_(std::move(*form));
        },
        follow));
    auto* customerTab = Gtk::manage(new Gtk::Label());
    customerTab->set_text(text("customer"));
    auto* organizationTab = Gtk::manage(new Gtk::Label());
    organizationTab->set_text(text("organization"));
    tabs_.append_page(*customerPage_, *customerTab);
    tabs_.append_page(*organizationPage_, *organizationTab);
    tabs_.set_size_request(-1, 2750);
    column_.pack_start(tabs_, false, false);
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_.add(column_);
    add(scroll_);
    show_all();
}

void RegisterView::follow(core::Task<bool> sending) {
    LoadingOverlay::change(context_, true);
    // The lambda captures nothing on purpose: the closure dies at the end of this statement, while
    // parameters are moved into the coroutine and last until it finishes.
    [](RegisterView* self, core::Task<bool> sending, std::weak_ptr<bool> alive) -> core::Task<void> {
        std::exception_ptr failure;
        bool registered = false;
        try {
            registered = co_await sending;
        } catch (...) {
            // Kept for later, because showing the failure touches the page and has to wait for the
            // liveness check below.
            failure = std::current_exception();
        }
        auto still = alive.lock();
        if (!still || !*still) co_return;  // the page is gone: nothing of it may be touched
        LoadingOverlay::change(self->context_, false);
        // "ok" keeps its small first letter here.
        if (failure) {
            util::debugLog("An error occurred during registration. " + core::describe(failure));
            self->dialog_.open(text("error"), text("register-failed"), platform::tr("ok"));
        } else if (registered) {
            util::debugLog("Successful registration!");
            routing::AccountActivationRoute{}.push(self->context_);
        } else {
            self->dialog_.open(text("error"), text("register-conflict"), platform::tr("ok"));
        }
    }(this, std::move(sending), context_.liveness());
}

}  // namespace pyrane::ui
