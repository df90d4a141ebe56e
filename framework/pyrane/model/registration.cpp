/*
 * Collects sign-up data and turns it into creation forms, then works out the choices of a birth
 * date. Handlers write into the form's optional fields; tryTransform later reads them, letting the
 * account check run first and the derived checks after it, and gives up at the first required
 * value that is absent. The propertyHandlers overrides begin with their parent's rows, so the
 * order of the push_back calls is the order of the list. The birth-date part keeps three
 * independent choices, and each change ends in settle, which either reports a date or nothing.
 */
#include "pyrane/model/registration.hpp"

#include <glib.h>

#include <cstdio>

#include "pyrane/platform/localization.hpp"
#include "pyrane/util/log.hpp"

namespace pyrane::model {

namespace {

// Logs as a side effect of answering true. Callers chain it with ||, so a chain stops at the first
// missing property and logs that one alone. Only presence is tested: an optional holding false or
// an empty text counts as given.
template <class T>
bool lacks(const std::optional<T>& value, const char* name) {
    if (value) return false;
    BeingTransitionalCreationForm::lackOfPropertyDebugInfo(name);
    return true;
}

// An optional value as its writer puts it, null when absent.
template <class T>
Json opt(const std::optional<T>& v) {
    // The writer runs only on a present value, so it needs no case for absence.
    return v ? codec::Value<T>::write(*v) : Json(nullptr);
}

}  // namespace

// Form has to be named by the caller, while Base is deduced from the argument. That lets this free
// function take the protected Base and User structs without naming them; User inherits the three
// fields read here.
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
    rows.push_back(emailHandler(into(email)));
    rows.push_back(passwordHandler(into(password)));
    // The password is read through a getter each time it is asked for. A copy taken here would
    // freeze the value from the moment the rows were built, usually before anything was typed.
    rows.push_back(repeatPasswordHandler([this] { return password; }, into(repeatPassword)));
    rows.push_back(acceptRulesHandler(into(acceptRules)));
    return rows;
}

std::optional<BeingTransitionalCreationForm::Base> BeingTransitionalCreationForm::tryProvideProperties() const {
    // Both must be present before the comparison below, or two empty optionals would count as
    // equal passwords.
    if (lacks(email, "email") || lacks(password, "password")) return std::nullopt;
    // This compares optionals. The password is known to be set here, so a repetition that was
    // never filled in differs from it and ends here too, without a check of its own.
    if (password != repeatPassword) {
        lackOfPropertyDebugInfo("password != repeatPassword");
        return std::nullopt;
    }
    if (lacks(acceptRules, "acceptRules")) return std::nullopt;
    return Base{*email, *password, *acceptRules};
}

std::vector<PropertyHandler> UserTransitionalCreationForm::propertyHandlers() {
    auto rows = BeingTransitionalCreationForm::propertyHandlers();
    rows.push_back(personNamesHandler(into(firstName), into(lastName)));
    return rows;
}

std::optional<UserTransitionalCreationForm::User> UserTransitionalCreationForm::tryProvideUserProperties() const {
    auto base = tryProvideProperties();
    // A failed base check has already written its debug line, so testing it first avoids a second
    // one for the names.
    if (!base || lacks(firstName, "firstName") || lacks(lastName, "lastName")) return std::nullopt;
    return User{*base, *firstName, *lastName};
}

std::vector<PropertyHandler> CustomerTransitionalCreationForm::propertyHandlers() {
    auto rows = UserTransitionalCreationForm::propertyHandlers();
    rows.push_back(phoneNumberHandler(into(phoneNumber)));
    rows.push_back(plainDescriptionHandler(into(description)));
    rows.push_back(socialMediaHandler());
    // The set arrives by value and is moved into the field, which saves a copy of its texts.
    rows.push_back(workHistoryHandler([this](std::optional<TextSet> v) { workHistory = std::move(v); }));
    rows.push_back(professionHandler(into(profession)));
    rows.push_back(competenciesHandler([this](std::optional<TextSet> v) { competencies = std::move(v); }));
    rows.push_back(sexHandler(into(sex)));
    rows.push_back(birthDateHandler(into(birthDay)));
    rows.push_back(agreeToMarketingHandler(into(agreeToMarketing)));
    return rows;
}

// Only the account fields, the two names and the marketing answer are required. The other fields
// are handed over as optionals, so an empty one stays empty in the result.
std::optional<CustomerCreationForm> CustomerTransitionalCreationForm::tryTransform() const {
    auto user = tryProvideUserProperties();
    if (!user || lacks(agreeToMarketing, "agreeToMarketing")) return std::nullopt;
    // Passing the whole User works because withBase reads just the inherited account fields; the
    // names are copied separately below.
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

// Nothing is validated here, so a half-filled form can be written as well. It includes
// repeatPassword, which tryTransform compares but does not carry over.
Json CustomerTransitionalCreationForm::toJson() const {
    Json j = Json::object();
    j["email"] = opt(email);
    j["password"] = opt(password);
    j["repeatPassword"] = opt(repeatPassword);
    j["acceptRules"] = opt(acceptRules);
    j["firstName"] = opt(firstName);
    j["lastName"] = opt(lastName);
    j["phoneNumber"] = opt(phoneNumber);
    j["description"] = opt(description);
    j["socialMedia"] = opt(socialMedia);
    j["workHistory"] = opt(workHistory);
    j["profession"] = opt(profession);
    j["yearsOfExperience"] = nullptr;
    j["categories"] = nullptr;
    j["competencies"] = opt(competencies);
    j["locations"] = nullptr;
    j["englishLevel"] = nullptr;
    j["sex"] = opt(sex);
    // The date is written by isoLocal and not through opt, unlike the other filled fields.
    j["birthDay"] = birthDay ? Json(birthDay->isoLocal()) : Json(nullptr);
    j["agreeToMarketing"] = opt(agreeToMarketing);
    return j;
}

Json OrganizationTransitionalCreationForm::toJson() const {
    Json j = Json::object();
    j["email"] = opt(email);
    j["password"] = opt(password);
    j["repeatPassword"] = opt(repeatPassword);
    j["acceptRules"] = opt(acceptRules);
    j["name"] = opt(name);
    j["description"] = opt(description);
    j["category"] = opt(category);
    j["size"] = opt(size);
    j["phoneNumber"] = opt(phoneNumber);
    j["socialMedia"] = opt(socialMedia);
    j["businessIdentifiers"] = opt(businessIdentifiers);
    j["quarters"] = opt(quarters);
    j["competencies"] = opt(competencies);
    j["country"] = opt(country);
    j["agreeToMarketing"] = opt(agreeToMarketing);
    return j;
}

std::vector<PropertyHandler> OrganizationTransitionalCreationForm::propertyHandlers() {
    auto rows = BeingTransitionalCreationForm::propertyHandlers();
    rows.push_back(nameHandler(into(name)));
    rows.push_back(plainDescriptionHandler(into(description)));
    rows.push_back(categoryHandler(into(category)));
    rows.push_back(sizeHandler([this](std::optional<std::int64_t> v) { size = v; }));
    rows.push_back(phoneNumberHandler(into(phoneNumber)));
    rows.push_back(socialMediaHandler());
    // The editor reports one record; the form sends it as a set of one.
    rows.push_back(businessIdentifiersHandler(
        [this](BusinessIdentifiers v) { businessIdentifiers = std::vector<BusinessIdentifiers>{std::move(v)}; }));
    rows.push_back(quartersHandler([this](std::optional<TextSet> v) { quarters = std::move(v); }));
    rows.push_back(competenciesHandler([this](std::optional<TextSet> v) { competencies = std::move(v); }));
    rows.push_back(countryHandler(into(country)));
    rows.push_back(agreeToMarketingHandler(into(agreeToMarketing)));
    return rows;
}

// Besides the account fields, a name, a country and a marketing answer are needed. Once the checks
// have passed, those three can be dereferenced; the rest are copied as optionals.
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
    // The value changes its name here: the creation form calls it offices, while toJson keeps the
    // key quarters.
    f.offices = quarters;
    f.competencies = competencies;
    f.country = *country;
    f.agreeToMarketing = *agreeToMarketing;
    return f;
}

std::function<int()> DateTimeUtils::currentYear = [] {
    GDateTime* now = g_date_time_new_now_local();
    int year = g_date_time_get_year(now);
    // The GDateTime came with a reference owned by this function, so it is released once the year
    // has been read.
    g_date_time_unref(now);
    return year;
};

std::vector<int> DateTimeUtils::years() {
    // An empty clock function falls back to 1970, which leaves a list of that single year. With a
    // clock answering 2024 the list has 55 entries.
    int current = currentYear ? currentYear() : 1970;
    std::vector<int> out;
    for (int y = current; y >= 1970; --y) out.push_back(y);
    return out;
}

// The list counts from 0 while daysIn and daysForMount count months from 1: "march" is at index 2
// but is month 3.
std::vector<std::string> DateTimeUtils::mounts() {
    std::vector<std::string> names;
    for (const char* key : {"january", "february", "march", "april", "may", "june", "july", "august", "september",
                            "october", "november", "december"})
        names.push_back(platform::tr(key));
    return names;
}

// No year is known here, so February gets 31 days as well; daysIn gives the exact count.
std::vector<int> DateTimeUtils::daysForMount(int month) {
    int n = month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
    std::vector<int> out;
    for (int d = 1; d <= n; ++d) out.push_back(d);
    return out;
}

int DateTimeUtils::daysIn(int month, int year) {
    // GLib requires a valid month. Answering 0 instead makes offeredDays return an empty list for
    // such a month.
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

// The day is checked before completeness, so an impossible one is cleared even while the year is
// open: day 30 with month 2 goes at once. Day 29 with month 2 stays until, say, 2023 is chosen;
// then 28 days are offered and the day is reset. Month and year are kept, so choosing day 28 next
// reports 2023-02-28.
std::optional<DateTime> BirthDateChoice::settle() {
    auto offered = offeredDays();
    // The offered days run from 1 without gaps, so the size of the list is also the last valid
    // day.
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
