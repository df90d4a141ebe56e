#include "pyrane/ui/view/sign_in/register.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/ui/shells.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

using model::PropertyHandler;
using service::InputValidator;

CheckedField::CheckedField(const std::string& hintKey, const std::string& icon, bool hidden, Check check,
                           std::function<void(std::string)> onChange)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), check_(std::move(check)) {
    entry_.set_placeholder_text(text(hintKey));
    if (!icon.empty()) entry_.set_icon_from_icon_name(icon);
    entry_.set_visibility(!hidden);
    entry_.signal_changed().connect([this, onChange = std::move(onChange)] {
        if (onChange) onChange(util::trim(std::string(entry_.get_text())));
    });
    message_.get_style_context()->add_class("error");
    message_.set_xalign(0);
    message_.set_no_show_all(true);
    pack_start(entry_, false, false);
    pack_start(message_, false, false);
}

bool CheckedField::validate() {
    auto key = check_ ? check_(std::string(entry_.get_text())) : std::nullopt;
    message_.set_text(key ? text(*key) : "");
    message_.set_visible(key.has_value());
    return !key;
}

PersonName::PersonName(std::function<void(std::string)> onFirst, std::function<void(std::string)> onLast)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8),
      first_("name", "", false, [](const std::string& v) { return InputValidator::validateFirstname(v); },
             std::move(onFirst)),
      last_("lastname", "", false, [](const std::string& v) { return InputValidator::validateLastname(v); },
            std::move(onLast)) {
    icon_.set_from_icon_name("avatar-default-symbolic", Gtk::ICON_SIZE_BUTTON);
    icon_.set_valign(Gtk::ALIGN_START);
    pack_start(icon_, false, false);
    pack_start(first_, true, true);
    pack_start(last_, true, true);
}

bool PersonName::validate() {
    bool first = first_.validate();
    return last_.validate() && first;
}

SexSelector::SexSelector(std::function<void(model::Sex)> onChange) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text("who-are-you"));
    pack_start(*label, false, false);
    choice_.set_tooltip_text(platform::tr("select-option"));
    choice_.append("male", text("male"));
    choice_.append("female", text("female"));
    choice_.signal_changed().connect([this, onChange = std::move(onChange)] {
        auto id = choice_.get_active_id();
        if (id.empty() || !onChange) return;
        onChange(id == "male" ? model::Sex::male : model::Sex::female);
    });
    pack_start(choice_, true, true);
}

BirthDateInput::BirthDateInput(std::function<void(model::DateTime)> onChange)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), onChange_(std::move(onChange)) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(platform::tr("date-of-birth"));
    pack_start(*label, false, false);
    day_.set_tooltip_text(platform::tr("day"));
    month_.set_tooltip_text(platform::tr("month"));
    year_.set_tooltip_text(platform::tr("year"));
    fillDays();
    auto months = model::DateTimeUtils::mounts();
    for (std::size_t m = 0; m < months.size(); ++m) month_.append(std::to_string(m + 1), platform::tr(months[m]));
    for (int y : model::DateTimeUtils::years()) year_.append(std::to_string(y), std::to_string(y));
    auto number = [](Gtk::ComboBoxText& box) { return std::stoi(std::string(box.get_active_id())); };
    day_.signal_changed().connect([this, number] {
        if (filling_ || day_.get_active_id().empty()) return;
        report(choice_.chooseDay(number(day_)));
    });
    month_.signal_changed().connect([this, number] {
        if (month_.get_active_id().empty()) return;
        auto date = choice_.chooseMonth(number(month_));
        fillDays();
        report(date);
    });
    year_.signal_changed().connect([this, number] {
        if (year_.get_active_id().empty()) return;
        auto date = choice_.chooseYear(number(year_));
        fillDays();
        report(date);
    });
    pack_start(day_, true, true);
    pack_start(month_, true, true);
    pack_start(year_, true, true);
}

// The day list follows the month and year; a day the choice cleared shows as unchosen.
void BirthDateInput::fillDays() {
    filling_ = true;
    day_.remove_all();
    for (int d : choice_.offeredDays()) day_.append(std::to_string(d), std::to_string(d));
    if (choice_.day) day_.set_active_id(std::to_string(*choice_.day));
    filling_ = false;
}

void BirthDateInput::report(std::optional<model::DateTime> date) {
    if (date && onChange_) onChange_(*date);
}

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

RegisterSubview::RegisterSubview(const core::Context& context, std::vector<PropertyHandler> handlers, Submit submit,
                                 std::function<void(core::Task<bool>)> onSent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10),
      handlers_(std::move(handlers)),
      submit_(std::move(submit)),
      onSent_(std::move(onSent)) {
    set_border_width(8);
    for (const auto& h : handlers_) {
        Gtk::Widget* row = build(h);
        rows_.push_back(row);
        if (row) pack_start(*row, false, false);
    }
    register_.set_label(text("register-button"));
    register_.signal_clicked().connect([this] { this->submit(); });
    pack_start(register_, false, false);
    pack_start(*Gtk::manage(new AlreadyRegistered(context)), false, false);
}

Gtk::Widget* RegisterSubview::build(const PropertyHandler& h) {
    using Kind = PropertyHandler::Kind;
    auto field = [this](CheckedField* f) {
        checks_.push_back([f] { return f->validate(); });
        return f;
    };
    switch (h.kind) {
        case Kind::text:
            return Gtk::manage(new CheckedField(h.labelKey, h.icon, false, nullptr, h.onText));
        case Kind::email:
            return field(Gtk::manage(new CheckedField(
                h.labelKey, h.icon, false, [](const std::string& v) { return InputValidator::validateEmail(v); },
                h.onText)));
        case Kind::password:
            return field(Gtk::manage(new CheckedField(
                h.labelKey, h.icon, true, [](const std::string& v) { return InputValidator::validatePassword(v); },
                h.onText)));
        case Kind::repeatPassword: {
            auto password = h.password;
            return field(Gtk::manage(new CheckedField(
                h.labelKey, h.icon, true,
                [password](const std::string& v) {
                    return InputValidator::validateRepeatPassword(password().value_or(""), util::trim(v));
                },
                h.onText)));
        }
        case Kind::personNames: {
            auto* names = Gtk::manage(new PersonName(h.onText, h.onSecondText));
            checks_.push_back([names] { return names->validate(); });
            return names;
        }
        case Kind::checkbox: {
            auto* box = Gtk::manage(new Gtk::CheckButton(text(h.labelKey)));
            // Only a toggle reports: an untouched box leaves the property absent.
            box->signal_toggled().connect([box, onFlag = h.onFlag] {
                if (onFlag) onFlag(box->get_active());
            });
            return box;
        }
        case Kind::sex: return Gtk::manage(new SexSelector(h.onSex));
        case Kind::birthDate: return Gtk::manage(new BirthDateInput(h.onDate));
        case Kind::chips:
        case Kind::slider:
        case Kind::composite:
        case Kind::placeholder: return nullptr;
    }
    return nullptr;
}

bool RegisterSubview::validate() {
    bool ok = true;
    for (auto& check : checks_) ok = check() && ok;
    return ok;
}

void RegisterSubview::submit() {
    if (!validate()) return;
    auto sending = submit_();
    if (!sending) return;  // a required value is missing: only the debug log says which
    onSent_(std::move(*sending));
}

namespace {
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
    [](RegisterView* self, core::Task<bool> sending, std::weak_ptr<bool> alive) -> core::Task<void> {
        std::exception_ptr failure;
        bool registered = false;
        try {
            registered = co_await sending;
        } catch (...) {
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
