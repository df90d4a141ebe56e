#pragma once
// The registration forms: mutable records filled row by row while the user types, then turned
// into the creation form that registration posts. No toolkit here: each row is described by a
// property handler, and the form builder makes the controls for it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/forms.hpp"
#include "pyrane/model/handlers.hpp"

namespace pyrane::model {

// The account base: e-mail, password, its repetition and the rules' acceptance.
class BeingTransitionalCreationForm {
public:
    virtual ~BeingTransitionalCreationForm() = default;
    // New handlers bound to this form object; the form must outlive them.
    virtual std::vector<PropertyHandler> propertyHandlers();

    std::optional<std::string> email, password, repeatPassword;
    std::optional<bool> acceptRules;

    // "» " and the missing property's name in the debug log; nothing reaches the user.
    static void lackOfPropertyDebugInfo(const std::string& name);

protected:
    struct Base {
        std::string email, password;
        bool acceptRules;
    };
    std::optional<Base> tryProvideProperties() const;
};

class UserTransitionalCreationForm : public BeingTransitionalCreationForm {
public:
    std::vector<PropertyHandler> propertyHandlers() override;
    std::optional<std::string> firstName, lastName;

protected:
    struct User : Base {
        std::string firstName, lastName;
    };
    std::optional<User> tryProvideUserProperties() const;
};

class CustomerTransitionalCreationForm : public UserTransitionalCreationForm {
public:
    std::vector<PropertyHandler> propertyHandlers() override;
    // None when a required value is missing or the passwords differ (with a debug line).
    std::optional<CustomerCreationForm> tryTransform() const;
    // The form as it stands, every key present; the lists no editor fills are written as null.
    Json toJson() const;

    std::optional<std::string> phoneNumber, description, profession;
    std::optional<SocialMedia> socialMedia;
    std::optional<TextSet> workHistory, competencies, categories, locations;
    std::optional<std::int64_t> yearsOfExperience;
    std::optional<LanguageLevel> englishLevel;
    std::optional<Sex> sex;
    std::optional<DateTime> birthDay;
    std::optional<bool> agreeToMarketing;
};

class OrganizationTransitionalCreationForm : public BeingTransitionalCreationForm {
public:
    std::vector<PropertyHandler> propertyHandlers() override;
    std::optional<OrganizationCreationForm> tryTransform() const;
    Json toJson() const;

    std::optional<std::string> name, description, category, phoneNumber, country;
    std::optional<std::int64_t> size;
    std::optional<SocialMedia> socialMedia;
    std::optional<std::vector<BusinessIdentifiers>> businessIdentifiers;
    std::optional<TextSet> quarters, competencies;
    std::optional<bool> agreeToMarketing;
};

// The lists behind the birth-date input.
struct DateTimeUtils {
    // The current local year (from `currentYear`) down to 1970, newest first.
    static std::vector<int> years();
    // The translated names of "january" to "december", translated again on each read.
    static std::vector<std::string> mounts();
    // The clock `years` reads; the local year unless a test replaces it.
    static std::function<int()> currentYear;
    // 1 to 30 for April, June, September and November, 1 to 31 otherwise.
    static std::vector<int> daysForMount(int month);
    // The days that month really has in that year (February 29 only in leap years).
    static int daysIn(int month, int year);
};

// The three choices of the birth-date input. Only real dates are offered: a choice that makes
// the chosen day impossible clears the day, and a date is reported only when all three are set.
class BirthDateChoice {
public:
    // The days to offer: those of the chosen month (and year, when chosen); 1 to 31 before a month.
    std::vector<int> offeredDays() const;
    // Each answers the date to report (local midnight), or none.
    std::optional<DateTime> chooseDay(int day);
    std::optional<DateTime> chooseMonth(int month);
    std::optional<DateTime> chooseYear(int year);
    std::optional<int> day, month, year;

private:
    std::optional<DateTime> settle();
};

}  // namespace pyrane::model
