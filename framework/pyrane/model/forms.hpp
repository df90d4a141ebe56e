#pragma once
// The forms the framework sends: account creation forms posted by registration, the issue form
// built from feedback, and a plain JSON form for resources whose form editors live elsewhere.
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/handlers.hpp"
#include "pyrane/model/records.hpp"

namespace pyrane::model {

struct JsonForm {
    Json json = Json::object();
    Json toJson() const { return json; }
};

// An offer as its creator sends it; the server answers with a creation intent.
struct OfferCreationForm {
    std::string title;
    Description description;
    std::optional<std::string> category;
    std::optional<PriceRange> price;
    std::optional<Location> location;
    std::optional<Contact> contact;
    std::optional<TextSet> media, tags;
    std::optional<TextMap> parameters;
    std::string type = "offer";
    static OfferCreationForm fromJson(const Json& json);
    Json toJson() const;
};

// The changed offer as its owner sends it (a PATCH).
struct OfferUpdateForm {
    std::optional<std::string> title;
    std::optional<Description> description;
    std::optional<std::string> category;
    std::optional<PriceRange> price;
    std::optional<Location> location;
    std::optional<Contact> contact;
    std::optional<Status> status;
    std::optional<TextSet> media, tags;
    std::optional<TextMap> parameters;
    Json toJson() const;
};

// The offer forms while they are filled in. Pictures are uploaded in a later step of the
// creation, so the creation form always writes "media" as null.
struct OfferTransitionalCreationForm {
    std::optional<std::string> title;
    std::optional<Description> description;
    std::optional<std::string> category;
    std::optional<PriceRange> price;
    std::optional<Location> location;
    std::optional<Contact> contact;
    std::optional<TextSet> tags;
    std::optional<TextMap> parameters;
    Json toJson() const;
    // New handlers bound to this form object, in the order the page shows them; the form must
    // outlive them. Editors start empty.
    std::vector<PropertyHandler> propertyHandlers();
    // None while the title or the description is missing (no debug line: the page says why).
    std::optional<OfferCreationForm> tryTransform() const;
    // "/offers/" and the id as one path segment.
    static std::string successEndpoint(const std::optional<std::string>& id);
};

// Filled from the offer being changed; written exactly as the update form. Its editors start
// from what it holds, so a first change keeps the rest of a stored value.
struct OfferTransitionalUpdateForm : OfferUpdateForm {
    static OfferTransitionalUpdateForm from(const OfferDto& offer);
    std::vector<PropertyHandler> propertyHandlers();
    // Every property as it stands: what no editor touched goes back as loaded.
    std::optional<OfferUpdateForm> tryTransform() const { return OfferUpdateForm(*this); }
    static std::string successEndpoint(const std::optional<std::string>& id) {
        return OfferTransitionalCreationForm::successEndpoint(id);
    }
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
