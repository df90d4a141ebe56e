/*
 * Declares the data passed between the REST service and the screens, and ties each enumeration to
 * its JSON texts. An optional member is one that may be absent, which stays distinct from an empty
 * text, an empty set or zero. JSON is read into a wire record through its static fromJson, and a
 * mapper then copies that record into the model the screens use; the model inherits toJson, so it
 * writes the same JSON. Creation answers go through a template that wraps any wire record together
 * with the steps still to be done. The two helper macros are undefined again after their last use,
 * so they do not leak into files that include this one.
 */
#pragma once
// The records the framework exchanges with its REST service: value records, the wire records (Dtos)
// of every resource, the models the screens use, and the enumerations with their JSON values.
#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pyrane/model/codec.hpp"

namespace pyrane::model {

enum class Status { active, archived };
enum class IssueStatus { open, inProgress, resolved, closed };
enum class Priority { low, medium, high, critical };
enum class EngagementStatus { pending, approved, rejected, canceled, completed };
enum class LanguageLevel { a1, a2, b1, b2, c1, c2 };
enum class OperatorRole { owner, moderator };
enum class Sex { male, female };

// Specializes EnumInfo with the enumeration's name and its pairs of value and JSON text. A new
// enumerator needs a pair here too, otherwise the table has no text for it. The static members are
// constexpr and so implicitly inline, which lets several source files include this header without
// duplicate definitions.
#define PYRANE_ENUM(E, ...)                                                     \
    template <>                                                                \
    struct EnumInfo<E> {                                                       \
        static constexpr const char* name = #E;                                \
        static constexpr std::pair<E, const char*> values[] = {__VA_ARGS__};    \
    };
// The texts are spelled out because they do not follow from the enumerators: `inProgress` is
// "IN_PROGRESS", not "INPROGRESS". Enumerators may be reordered without changing the JSON.
PYRANE_ENUM(Status, {Status::active, "ACTIVE"}, {Status::archived, "ARCHIVED"})
PYRANE_ENUM(IssueStatus, {IssueStatus::open, "OPEN"}, {IssueStatus::inProgress, "IN_PROGRESS"},
            {IssueStatus::resolved, "RESOLVED"}, {IssueStatus::closed, "CLOSED"})
PYRANE_ENUM(Priority, {Priority::low, "LOW"}, {Priority::medium, "MEDIUM"}, {Priority::high, "HIGH"},
            {Priority::critical, "CRITICAL"})
PYRANE_ENUM(EngagementStatus, {EngagementStatus::pending, "PENDING"}, {EngagementStatus::approved, "APPROVED"},
            {EngagementStatus::rejected, "REJECTED"}, {EngagementStatus::canceled, "CANCELED"},
            {EngagementStatus::completed, "COMPLETED"})
PYRANE_ENUM(LanguageLevel, {LanguageLevel::a1, "A1"}, {LanguageLevel::a2, "A2"}, {LanguageLevel::b1, "B1"},
            {LanguageLevel::b2, "B2"}, {LanguageLevel::c1, "C1"}, {LanguageLevel::c2, "C2"})
PYRANE_ENUM(OperatorRole, {OperatorRole::owner, "OWNER"}, {OperatorRole::moderator, "MODERATOR"})
PYRANE_ENUM(Sex, {Sex::male, "MALE"}, {Sex::female, "FEMALE"})
#undef PYRANE_ENUM

#define PYRANE_RECORD(R)                 \
    static R fromJson(const Json& json); \
    Json toJson() const;                 \
    bool operator==(const R&) const = default;

struct SocialMedia {
    std::optional<std::string> website, facebook, instagram, linkedIn, github;
    // Only declares the conversions; records.cpp defines them. The defaulted operator== compares
    // all members, so an absent website differs from an empty one.
    PYRANE_RECORD(SocialMedia)
};
struct BusinessIdentifiers {
    std::string country;
    std::string taxId;
    std::optional<std::string> nationalBusinessRegistryNumber, nationalCourtRegisterNumber;
    PYRANE_RECORD(BusinessIdentifiers)
};
struct Contact {
    std::optional<std::string> phone, email;
    PYRANE_RECORD(Contact)
};
struct Location {
    std::optional<std::string> city, region, postalCode;
    std::optional<double> latitude, longitude;
    PYRANE_RECORD(Location)
};
struct PriceRange {
    std::int64_t min = 0, max = 0;
    std::string currency;
    PYRANE_RECORD(PriceRange)
};
struct Price {
    std::int64_t amount = 0;
    std::string currency;
    Json toJson() const { return Json{{"amount", amount}, {"currency", currency}}; }
};
struct EngagementTarget {
    std::string id;
    std::int64_t amount = 0;
    PYRANE_RECORD(EngagementTarget)
};

struct AnchorDescriptionElement {
    // The default lets an element built in code carry its kind into the JSON. It must stay equal
    // to the name DescriptionElement::fromJson compares with, or the element would be read back as
    // unknown; the same holds for the other three kinds below.
    std::string type = "anchor";
    std::string url;
    std::optional<std::string> label;
    PYRANE_RECORD(AnchorDescriptionElement)
};
struct ImageDescriptionElement {
    std::string type = "image";
    std::string imageUrl;
    std::optional<std::string> caption;
    PYRANE_RECORD(ImageDescriptionElement)
};
struct ListDescriptionElement {
    std::string type = "list";
    std::vector<std::string> items;
    PYRANE_RECORD(ListDescriptionElement)
};
struct TextDescriptionElement {
    std::string type = "text";
    std::string text;
    bool bold = false, italic = false, underline = false;
    PYRANE_RECORD(TextDescriptionElement)
};
// An element of a kind this reader does not know (a newer server's): it shows nothing and is
// written back as it came, so an update keeps it.
struct UnknownDescriptionElement {
    // The whole element as received, its "type" included.
    Json json;
    bool operator==(const UnknownDescriptionElement&) const = default;
};
// One element of a description; reading dispatches on "type".
struct DescriptionElement {
    // A default-constructed element is an anchor with an empty url, since the first alternative is
    // the one created. A new kind needs its alternative here and its branch in fromJson.
    std::variant<AnchorDescriptionElement, ImageDescriptionElement, ListDescriptionElement, TextDescriptionElement,
                 UnknownDescriptionElement>
        kind;
    PYRANE_RECORD(DescriptionElement)
};
struct DescriptionSection {
    // The sort key alone: two sections with the same `order` rank as equal under operator< even
    // when operator== tells them apart, so std::sort may put them either way round.
    std::int64_t order = 0;
    std::optional<std::string> title;
    std::vector<DescriptionElement> content;
    PYRANE_RECORD(DescriptionSection)
    // Sections order by `order`.
    bool operator<(const DescriptionSection& o) const { return order < o.order; }
};
struct Description {
    std::vector<DescriptionSection> sections;
    // Counts sections, not their content: one section without elements already makes the
    // description non-empty.
    bool isEmpty() const { return sections.empty(); }
    PYRANE_RECORD(Description)
};

struct OrganizationDto {
    std::string id;
    std::string imageUrl;
    std::string name;
    std::optional<std::string> description, category;
    std::optional<std::int64_t> size;
    std::optional<SocialMedia> socialMedia;
    std::optional<TextSet> offices, competencies;
    std::string country;
    bool verified = false;
    PYRANE_RECORD(OrganizationDto)
};
struct CustomerDto {
    std::string id;
    std::optional<std::string> imageUrl;
    std::string firstName, lastName;
    std::optional<std::string> description;
    std::optional<SocialMedia> socialMedia;
    std::optional<TextSet> workHistory;
    std::optional<std::string> position;
    std::optional<std::int64_t> yearsOfExperience;
    std::optional<TextSet> categories, skills;
    std::optional<TextMap> employmentTypeAndSalary;
    std::optional<TextSet> locations;
    std::optional<LanguageLevel> englishLevel;
    std::optional<Sex> sex;
    PYRANE_RECORD(CustomerDto)
};
struct OperatorDto {
    std::string id;
    std::optional<std::string> imageUrl;
    std::string companyId;
    OperatorRole role = OperatorRole::owner;
    std::string firstName, lastName;
    std::optional<std::string> description;
    PYRANE_RECORD(OperatorDto)
};
struct OfferDto {
    std::optional<std::string> id;
    TextSet subtypes;
    std::string title;
    Description description;
    std::optional<std::string> category, ownerId;
    std::optional<PriceRange> price;
    std::optional<Location> location;
    std::optional<Contact> contact;
    DateTime createdAt;
    std::optional<DateTime> updatedAt, expiresAt;
    Status status = Status::active;
    std::optional<TextSet> media, tags;
    std::int64_t views = 0;
    std::optional<TextMap> parameters;
    bool banned = false;
    PYRANE_RECORD(OfferDto)
};
struct EngagementDto {
    std::optional<std::string> id;
    std::vector<EngagementTarget> targets;
    std::optional<std::string> creatorId;
    std::optional<TextSet> files, tags;
    std::optional<std::string> notes;
    DateTime createdAt;
    std::optional<DateTime> updatedAt;
    EngagementStatus status = EngagementStatus::pending;
    std::optional<TextMap> metadata;
    bool banned = false;
    PYRANE_RECORD(EngagementDto)
};
struct IssueDto {
    std::optional<std::string> id;
    std::optional<std::string> senderId;
    std::string description;
    std::optional<TextSet> media;
    IssueStatus status = IssueStatus::open;
    std::optional<Priority> priority;
    std::optional<std::string> appVersion;
    std::optional<DateTime> dateCreated;
    PYRANE_RECORD(IssueDto)
};
// Terms and privacy policy share one codec and are their own models.
struct Legal {
    std::optional<std::string> id;
    TextMap text;
    DateTime lastUpdate;
    PYRANE_RECORD(Legal)
};
using Terms = Legal;
using PrivacyPolicy = Legal;

// The models: the Dto's fields under the same names, writing the same JSON.
struct Organization : OrganizationDto {};
struct Customer : CustomerDto {
    std::string displayName() const { return firstName + " " + lastName; }
};
struct Operator : OperatorDto {
    std::string displayName() const { return firstName + " " + lastName; }
};
// Adds no members, so the inherited operator== compares everything. The inherited fromJson still
// returns an OfferDto, which is why a mapper is needed to get an Offer; the other models work the
// same way.
struct Offer : OfferDto {};
struct Engagement : EngagementDto {};
struct Issue : IssueDto {};

// Steps of a creation intent; only "file-upload" is known.
struct FileUploadIntentStep {
    std::string type = "file-upload";
    std::int64_t maxFileSize = 0, maxFilesAmount = 0, maxTotalSize = 0;
    TextSet allowedMediaTypes;
    std::optional<TextSet> uploadedMedia;
    PYRANE_RECORD(FileUploadIntentStep)
};
struct IntentStep {
    FileUploadIntentStep step;
    // Fails with "Unknown type: " and the type for any kind but "file-upload".
    static IntentStep fromJson(const Json& json);
    // Writes the step without a wrapper, so its "type" sits at the top level, where fromJson looks
    // for it.
    Json toJson() const { return step.toJson(); }
    // CreateIntentDto relies on this to find repeated steps. It compares all the step's fields, so
    // two upload steps with different size limits are both kept.
    bool operator==(const IntentStep&) const = default;
};

// A creation intent as the server answers a creation.
template <class Dto>
struct CreateIntentDto {
    std::optional<std::string> id;
    std::optional<Dto> object;
    std::optional<std::vector<IntentStep>> remainingSteps;

    static CreateIntentDto fromJson(const Json& json) {
        // Each Dto the template is used with gets its own table, built at the first read.
        static const codec::Table<CreateIntentDto> table = {codec::field("id", &CreateIntentDto::id),
                                                            codec::field("object", &CreateIntentDto::object),
                                                            codec::field("remainingSteps", &CreateIntentDto::remainingSteps)};
        auto intent = codec::read(json, table, "a creation intent");
        // The steps are a set: a repeated step is held once, where it first came.
        if (intent.remainingSteps) {
            // Steps A, B, A become A, B. A vector with a linear search keeps the order of arrival
            // and needs only operator==, as IntentStep defines no ordering. A step is moved after
            // its search has ended and is not looked at again in the old list.
            std::vector<IntentStep> unique;
            for (auto& s : *intent.remainingSteps)
                if (std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(std::move(s));
            // Replaces the list only when there was one: an empty list stays empty and an absent
            // one stays absent.
            intent.remainingSteps = std::move(unique);
        }
        return intent;
    }
    Json toJson() const {
        // All three keys are always written, with null for an absent value, so the object has the
        // same shape whatever the intent holds.
        Json j = Json::object();
        j["id"] = id ? Json(*id) : Json(nullptr);
        j["object"] = object ? object->toJson() : Json(nullptr);
        j["remainingSteps"] = remainingSteps ? codec::Value<std::vector<IntentStep>>::write(*remainingSteps) : Json(nullptr);
        return j;
    }
};
using OfferCreateIntentDto = CreateIntentDto<OfferDto>;
using EngagementCreateIntentDto = CreateIntentDto<EngagementDto>;
using IssueCreateIntentDto = CreateIntentDto<IssueDto>;
using OrganizationCreateIntentDto = CreateIntentDto<OrganizationDto>;
using CustomerCreateIntentDto = CreateIntentDto<CustomerDto>;
using OperatorCreateIntentDto = CreateIntentDto<OperatorDto>;

#undef PYRANE_RECORD

// Mappers copy every field of the Dto into the model.
template <class Dto, class Model>
struct CopyMapper {
    // The braces initialize the model's base part with a copy of `dto`. This relies on the model
    // being an aggregate: giving it a constructor of its own would break this line unless that
    // constructor accepts the Dto. Members added to a model would get their default values here,
    // not data from the Dto.
    Model map(const Dto& dto) const { return Model{dto}; }
};
struct OrganizationMapper : CopyMapper<OrganizationDto, Organization> {};
struct CustomerMapper : CopyMapper<CustomerDto, Customer> {};
struct OperatorMapper : CopyMapper<OperatorDto, Operator> {};
struct OfferMapper : CopyMapper<OfferDto, Offer> {};
struct EngagementMapper : CopyMapper<EngagementDto, Engagement> {};
template <class T>
struct IdentityMapper {
    // Returns a copy, for a record that serves as its own model, as Legal does.
    T map(const T& value) const { return value; }
};

}  // namespace pyrane::model
