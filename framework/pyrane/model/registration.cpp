#include "pyrane/model/registration.hpp"

#include <glib.h>

#include <cstdio>

#include "pyrane/util/log.hpp"

namespace pyrane::model {

namespace {

using Kind = PropertyHandler::Kind;

PropertyHandler row(Kind kind, std::string label, std::string icon) {
    PropertyHandler h;
    h.kind = kind;
    h.labelKey = std::move(label);
    h.icon = std::move(icon);
    return h;
}

PropertyHandler textRow(Kind kind, std::string label, std::string icon, std::optional<std::string>& into) {
    PropertyHandler h = row(kind, std::move(label), std::move(icon));
    h.onText = [&into](std::string v) { into = std::move(v); };
    return h;
}

PropertyHandler flagRow(std::string title, std::optional<bool>& into) {
    PropertyHandler h = row(Kind::checkbox, std::move(title), "");
    h.onFlag = [&into](bool v) { into = v; };
    return h;
}

template <class T>
bool lacks(const std::optional<T>& value, const char* name) {
    if (value) return false;
    BeingTransitionalCreationForm::lackOfPropertyDebugInfo(name);
    return true;
}

}  // namespace

template <class Form, class Base>
Form withBase(const Base& base) {
    Form f;
    f.email = base.email;
    f.password = base.password;
    f.acceptRules = base.acceptRules;
    return f;
}

void BeingTransitionalCreationForm::lackOfPropertyDebugInfo(const std::string& name) {
    util::debugLog("\xC2\xBB " + name);
}

std::vector<PropertyHandler> BeingTransitionalCreationForm::propertyHandlers() {
    std::vector<PropertyHandler> rows;
    rows.push_back(textRow(Kind::email, "enter-your-email", "mail-unread-symbolic", email));
    rows.push_back(textRow(Kind::password, "enter-your-password", "changes-prevent-symbolic", password));
    auto repeat = textRow(Kind::repeatPassword, "re-enter-your-password", "view-refresh-symbolic", repeatPassword);
    repeat.password = [this] { return password; };
    rows.push_back(std::move(repeat));
    rows.push_back(flagRow("accept-rules", acceptRules));
    return rows;
}

std::optional<BeingTransitionalCreationForm::Base> BeingTransitionalCreationForm::tryProvideProperties() const {
    if (lacks(email, "email") || lacks(password, "password")) return std::nullopt;
    if (password != repeatPassword) {
        lackOfPropertyDebugInfo("password != repeatPassword");
        return std::nullopt;
    }
    if (lacks(acceptRules, "acceptRules")) return std::nullopt;
    return Base{*email, *password, *acceptRules};
}

std::vector<PropertyHandler> UserTransitionalCreationForm::propertyHandlers() {
    auto rows = BeingTransitionalCreationForm::propertyHandlers();
    PropertyHandler names = row(Kind::personNames, "name", "avatar-default-symbolic");
    names.onText = [this](std::string v) { firstName = std::move(v); };
    names.onSecondText = [this](std::string v) { lastName = std::move(v); };
    rows.push_back(std::move(names));
    return rows;
}

std::optional<UserTransitionalCreationForm::User> UserTransitionalCreationForm::tryProvideUserProperties() const {
    auto base = tryProvideProperties();
    if (!base || lacks(firstName, "firstName") || lacks(lastName, "lastName")) return std::nullopt;
    return User{*base, *firstName, *lastName};
}

std::vector<PropertyHandler> CustomerTransitionalCreationForm::propertyHandlers() {
    auto rows = UserTransitionalCreationForm::propertyHandlers();
    rows.push_back(textRow(Kind::text, "phone", "call-start-symbolic", phoneNumber));
    rows.push_back(textRow(Kind::text, "description", "accessories-text-editor-symbolic", description));
    rows.push_back(row(Kind::placeholder, "social-media", ""));
    rows.push_back(row(Kind::chips, "work-history", "document-open-recent-symbolic"));
    rows.push_back(textRow(Kind::text, "profession", "applications-engineering-symbolic", profession));
    rows.push_back(row(Kind::chips, "competencies", "starred-symbolic"));
    PropertyHandler sexRow = row(Kind::sex, "who-are-you", "");
    sexRow.onSex = [this](Sex v) { sex = v; };
    rows.push_back(std::move(sexRow));
    PropertyHandler birth = row(Kind::birthDate, "date-of-birth", "");
    birth.onDate = [this](DateTime v) { birthDay = v; };
    rows.push_back(std::move(birth));
    rows.push_back(flagRow("agree-to-marketing", agreeToMarketing));
    return rows;
}

std::optional<CustomerCreationForm> CustomerTransitionalCreationForm::tryTransform() const {
    auto user = tryProvideUserProperties();
    if (!user || lacks(agreeToMarketing, "agreeToMarketing")) return std::nullopt;
    auto f = withBase<CustomerCreationForm>(*user);
    f.firstName = user->firstName;
    f.lastName = user->lastName;
    f.phoneNumber = phoneNumber;
    f.description = description;
    f.socialMedia = socialMedia;
    f.workHistory = workHistory;
    f.profession = profession;
    f.competencies = competencies;
    f.sex = sex;
    f.birthDay = birthDay;
    f.agreeToMarketing = *agreeToMarketing;
    return f;  // categories, locations and the English level are never carried
}

std::vector<PropertyHandler> OrganizationTransitionalCreationForm::propertyHandlers() {
    auto rows = BeingTransitionalCreationForm::propertyHandlers();
    rows.push_back(textRow(Kind::text, "name", "contact-new-symbolic", name));
    rows.push_back(textRow(Kind::text, "description", "accessories-text-editor-symbolic", description));
    rows.push_back(textRow(Kind::text, "category", "folder-symbolic", category));
    rows.push_back(row(Kind::slider, "size", "zoom-fit-best-symbolic"));
    rows.push_back(textRow(Kind::text, "phone", "call-start-symbolic", phoneNumber));
    rows.push_back(row(Kind::placeholder, "social-media", ""));
    rows.push_back(row(Kind::composite, "business-identifiers", ""));
    rows.push_back(row(Kind::chips, "quarters", "go-home-symbolic"));
    rows.push_back(row(Kind::chips, "competencies", "starred-symbolic"));
    rows.push_back(textRow(Kind::text, "country", "network-workgroup-symbolic", country));
    rows.push_back(flagRow("agree-to-marketing", agreeToMarketing));
    return rows;
}

std::optional<OrganizationCreationForm> OrganizationTransitionalCreationForm::tryTransform() const {
    auto base = tryProvideProperties();
    if (!base || lacks(name, "name") || lacks(country, "country") || lacks(agreeToMarketing, "agreeToMarketing"))
        return std::nullopt;
    auto f = withBase<OrganizationCreationForm>(*base);
    f.name = *name;
    f.description = description;
    f.category = category;
    f.size = size;
    f.phoneNumber = phoneNumber;
    f.socialMedia = socialMedia;
    f.businessIdentifiers = businessIdentifiers;
    f.offices = quarters;
    f.competencies = competencies;
    f.country = *country;
    f.agreeToMarketing = *agreeToMarketing;
    return f;
}

std::vector<int> DateTimeUtils::years() {
    GDateTime* now = g_date_time_new_now_local();
    int current = g_date_time_get_year(now);
    g_date_time_unref(now);
    std::vector<int> out;
    for (int y = current; y >= 1970; --y) out.push_back(y);
    return out;
}

std::vector<std::string> DateTimeUtils::mounts() {
    return {"january", "february", "march",     "april",   "may",      "june",
            "july",    "august",   "september", "october", "november", "december"};
}

std::vector<int> DateTimeUtils::daysForMount(int month) {
    int n = month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
    std::vector<int> out;
    for (int d = 1; d <= n; ++d) out.push_back(d);
    return out;
}

int DateTimeUtils::daysIn(int month, int year) {
    if (month < 1 || month > 12) return 0;
    return g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year));
}

std::vector<int> BirthDateChoice::offeredDays() const {
    if (!month) return DateTimeUtils::daysForMount(1);
    // Before a year is chosen, February offers its 29th: some year has it.
    int n = year ? DateTimeUtils::daysIn(*month, *year) : DateTimeUtils::daysIn(*month, 2000);
    std::vector<int> out;
    for (int d = 1; d <= n; ++d) out.push_back(d);
    return out;
}

std::optional<DateTime> BirthDateChoice::chooseDay(int d) {
    day = d;
    return settle();
}
std::optional<DateTime> BirthDateChoice::chooseMonth(int m) {
    month = m;
    return settle();
}
std::optional<DateTime> BirthDateChoice::chooseYear(int y) {
    year = y;
    return settle();
}

std::optional<DateTime> BirthDateChoice::settle() {
    auto offered = offeredDays();
    if (day && (*day < 1 || *day > static_cast<int>(offered.size()))) {
        day.reset();  // that month has no such day: the choice is undone, nothing is reported
        return std::nullopt;
    }
    if (!day || !month || !year) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00", *year, *month, *day);
    return DateTime::parse(text);  // no zone: local midnight
}

}  // namespace pyrane::model
