#pragma once
// The forms the framework sends: account creation forms posted by registration, the issue form
// built from feedback, and a plain JSON form for resources whose form editors live elsewhere.
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/records.hpp"

namespace pyrane::model {

struct JsonForm {
    Json json = Json::object();
    Json toJson() const { return json; }
};

struct IssueCreationForm {
    std::string description;
    Priority priority = Priority::low;
    std::string appVersion;
    std::string type = "issue";
    Json toJson() const;
};

struct CustomerCreationForm {
    std::string email, password;
    bool acceptRules = false;
    std::string firstName, lastName;
    std::optional<std::string> phoneNumber, description;
    std::optional<SocialMedia> socialMedia;
    std::optional<TextSet> workHistory;
    std::optional<std::string> profession;
    std::optional<TextSet> categories, competencies, locations;
    std::optional<LanguageLevel> englishLevel;
    std::optional<Sex> sex;
    std::optional<DateTime> birthDay;  // written as local date and time without zone
    bool agreeToMarketing = false;
    std::string type = "customer";
    static CustomerCreationForm fromJson(const Json& json);
    Json toJson() const;
};

struct OrganizationCreationForm {
    std::string email, password;
    bool acceptRules = false;
    std::string name;
    std::optional<std::string> description, category;
    std::optional<std::int64_t> size;
    std::optional<std::string> phoneNumber;
    std::optional<SocialMedia> socialMedia;
    std::optional<std::vector<BusinessIdentifiers>> businessIdentifiers;
    std::optional<TextSet> offices, competencies;
    std::string country;
    bool agreeToMarketing = false;
    std::string type = "organization";
    static OrganizationCreationForm fromJson(const Json& json);
    Json toJson() const;
};

struct OperatorCreationForm {
    std::string email, password;
    bool acceptRules = false;
    std::string firstName, lastName;
    std::optional<std::string> description;
    OperatorRole role = OperatorRole::owner;
    std::optional<SocialMedia> socialMedia;
    std::optional<std::string> phoneNumber;
    std::string country;
    bool agreeToMarketing = false;
    std::string type = "operator";
    static OperatorCreationForm fromJson(const Json& json);
    Json toJson() const;
};

}  // namespace pyrane::model
