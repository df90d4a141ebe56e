/*
 * Defines how the records become JSON and how JSON becomes records. Plain records are described by
 * a table that ties JSON keys to members, and the same table serves both reading and writing, so
 * the two directions cannot drift apart. Two types are written by hand because they must look at
 * "type" before they know what to read: description elements and intent steps. They treat an
 * unfamiliar type differently: an element is kept as raw JSON, while a step makes the read fail
 * with DecodeError.
 */
#include "pyrane/model/records.hpp"

#include "pyrane/util/log.hpp"

namespace pyrane::model {

using codec::field;
using codec::fieldOrEmpty;
using codec::Table;

// Defines fromJson and toJson for one record, matching the declarations PYRANE_RECORD makes in the
// header. The variadic part is needed because the field list contains commas. The table is a
// function-local static: it is built once, on first use, so a record can be read during another
// file's static initialization without depending on the order of files. Pasting the record's name
// into the function's name lets all the tables share one unnamed namespace, and `#R` hands the
// record's name to the reader as text.
#define PYRANE_CODEC(R, ...)                                                   \
    namespace {                                                                \
    const Table<R>& table##R() {                                               \
        static const Table<R> t = {__VA_ARGS__};                               \
        return t;                                                              \
    }                                                                          \
    }                                                                          \
    R R::fromJson(const Json& json) { return codec::read(json, table##R(), #R); } \
    Json R::toJson() const { return codec::write(*this, table##R()); }

// Each entry pairs a JSON key with the member it fills. The quoted key is the spelling used on the
// wire, so a member can be renamed freely while a changed key breaks the exchange with the server.
// A member without an entry is neither read nor written, although operator== still compares it; a
// new member therefore needs its entry here as well as its declaration in the header.
PYRANE_CODEC(SocialMedia, field("website", &SocialMedia::website), field("facebook", &SocialMedia::facebook),
             field("instagram", &SocialMedia::instagram), field("linkedIn", &SocialMedia::linkedIn),
             field("github", &SocialMedia::github))
PYRANE_CODEC(BusinessIdentifiers, field("country", &BusinessIdentifiers::country),
             field("taxId", &BusinessIdentifiers::taxId),
             field("nationalBusinessRegistryNumber", &BusinessIdentifiers::nationalBusinessRegistryNumber),
             field("nationalCourtRegisterNumber", &BusinessIdentifiers::nationalCourtRegisterNumber))
PYRANE_CODEC(Contact, field("phone", &Contact::phone), field("email", &Contact::email))
PYRANE_CODEC(Location, field("city", &Location::city), field("region", &Location::region),
             field("postalCode", &Location::postalCode), field("latitude", &Location::latitude),
             field("longitude", &Location::longitude))
PYRANE_CODEC(PriceRange, field("min", &PriceRange::min), field("max", &PriceRange::max),
             field("currency", &PriceRange::currency))
PYRANE_CODEC(EngagementTarget, field("id", &EngagementTarget::id), field("amount", &EngagementTarget::amount))
PYRANE_CODEC(AnchorDescriptionElement, fieldOrEmpty("type", &AnchorDescriptionElement::type),
             field("url", &AnchorDescriptionElement::url), field("label", &AnchorDescriptionElement::label))
PYRANE_CODEC(ImageDescriptionElement, fieldOrEmpty("type", &ImageDescriptionElement::type),
             field("imageUrl", &ImageDescriptionElement::imageUrl), field("caption", &ImageDescriptionElement::caption))
PYRANE_CODEC(ListDescriptionElement, fieldOrEmpty("type", &ListDescriptionElement::type),
             field("items", &ListDescriptionElement::items))
PYRANE_CODEC(TextDescriptionElement, fieldOrEmpty("type", &TextDescriptionElement::type),
             field("text", &TextDescriptionElement::text),
             // Servers leave a flag out when it is off; every flag is still written.
             fieldOrEmpty("bold", &TextDescriptionElement::bold),
             fieldOrEmpty("italic", &TextDescriptionElement::italic),
             fieldOrEmpty("underline", &TextDescriptionElement::underline))
PYRANE_CODEC(DescriptionSection, field("order", &DescriptionSection::order), field("title", &DescriptionSection::title),
             field("content", &DescriptionSection::content))
PYRANE_CODEC(Description, field("sections", &Description::sections))
PYRANE_CODEC(OrganizationDto, field("id", &OrganizationDto::id), field("imageUrl", &OrganizationDto::imageUrl),
             field("name", &OrganizationDto::name), field("description", &OrganizationDto::description),
             field("category", &OrganizationDto::category), field("size", &OrganizationDto::size),
             field("socialMedia", &OrganizationDto::socialMedia), field("offices", &OrganizationDto::offices),
             field("competencies", &OrganizationDto::competencies), field("country", &OrganizationDto::country),
             field("verified", &OrganizationDto::verified))
PYRANE_CODEC(CustomerDto, field("id", &CustomerDto::id), field("imageUrl", &CustomerDto::imageUrl),
             field("firstName", &CustomerDto::firstName), field("lastName", &CustomerDto::lastName),
             field("description", &CustomerDto::description), field("socialMedia", &CustomerDto::socialMedia),
             field("workHistory", &CustomerDto::workHistory), field("position", &CustomerDto::position),
             field("yearsOfExperience", &CustomerDto::yearsOfExperience),
             field("categories", &CustomerDto::categories), field("skills", &CustomerDto::skills),
             field("employmentTypeAndSalary", &CustomerDto::employmentTypeAndSalary),
             field("locations", &CustomerDto::locations), field("englishLevel", &CustomerDto::englishLevel),
             field("sex", &CustomerDto::sex))
PYRANE_CODEC(OperatorDto, field("id", &OperatorDto::id), field("imageUrl", &OperatorDto::imageUrl),
             field("companyId", &OperatorDto::companyId), field("role", &OperatorDto::role),
             field("firstName", &OperatorDto::firstName), field("lastName", &OperatorDto::lastName),
             field("description", &OperatorDto::description))
PYRANE_CODEC(OfferDto, field("id", &OfferDto::id), fieldOrEmpty("subtypes", &OfferDto::subtypes),
             field("title", &OfferDto::title), field("description", &OfferDto::description),
             field("category", &OfferDto::category), field("ownerId", &OfferDto::ownerId),
             field("price", &OfferDto::price), field("location", &OfferDto::location),
             field("contact", &OfferDto::contact), field("createdAt", &OfferDto::createdAt),
             field("updatedAt", &OfferDto::updatedAt), field("expiresAt", &OfferDto::expiresAt),
             field("status", &OfferDto::status), field("media", &OfferDto::media), field("tags", &OfferDto::tags),
             field("views", &OfferDto::views), field("parameters", &OfferDto::parameters),
             field("banned", &OfferDto::banned))
PYRANE_CODEC(EngagementDto, field("id", &EngagementDto::id), field("targets", &EngagementDto::targets),
             field("creatorId", &EngagementDto::creatorId), field("files", &EngagementDto::files),
             field("tags", &EngagementDto::tags), field("notes", &EngagementDto::notes),
             field("createdAt", &EngagementDto::createdAt), field("updatedAt", &EngagementDto::updatedAt),
             field("status", &EngagementDto::status), field("metadata", &EngagementDto::metadata),
             field("banned", &EngagementDto::banned))
PYRANE_CODEC(IssueDto, field("id", &IssueDto::id), field("senderId", &IssueDto::senderId),
             field("description", &IssueDto::description), field("media", &IssueDto::media),
             field("status", &IssueDto::status), field("priority", &IssueDto::priority),
             field("appVersion", &IssueDto::appVersion), field("dateCreated", &IssueDto::dateCreated))
PYRANE_CODEC(Legal, field("id", &Legal::id), field("text", &Legal::text), field("lastUpdate", &Legal::lastUpdate))
PYRANE_CODEC(FileUploadIntentStep, field("type", &FileUploadIntentStep::type),
             field("maxFileSize", &FileUploadIntentStep::maxFileSize),
             field("maxFilesAmount", &FileUploadIntentStep::maxFilesAmount),
             field("maxTotalSize", &FileUploadIntentStep::maxTotalSize),
             field("allowedMediaTypes", &FileUploadIntentStep::allowedMediaTypes),
             field("uploadedMedia", &FileUploadIntentStep::uploadedMedia))
#undef PYRANE_CODEC

DescriptionElement DescriptionElement::fromJson(const Json& json) {
    // Everything below looks up keys, so a list, a text or a null is refused first; unlike an
    // unknown type, it is an error and not an element to keep.
    if (!json.is_object()) throw DecodeError("a description element must be a JSON object");
    auto type = json.find("type");
    // A missing "type", or one that is not a text, becomes an empty text. That matches none of the
    // names below, so an element such as {"type": 5} is kept as unknown instead of failing.
    std::string t = type != json.end() && type->is_string() ? type->get<std::string>() : "";
    // The whole object is passed on, "type" included, because each element has its own entry for
    // it. Errors from these readers are not caught here: a known type with bad content is
    // reported, not turned into an unknown element.
    if (t == "anchor") return {AnchorDescriptionElement::fromJson(json)};
    if (t == "image") return {ImageDescriptionElement::fromJson(json)};
    if (t == "list") return {ListDescriptionElement::fromJson(json)};
    if (t == "text") return {TextDescriptionElement::fromJson(json)};
    // One element a newer server added must not fail its offer, and with it every list the offer is in.
    util::debugLog("Skipped a description element of unknown type \"" + t + "\"");
    // Holds a copy of the complete object, so keys this reader has no member for survive until
    // toJson returns them.
    return {UnknownDescriptionElement{json}};
}

Json DescriptionElement::toJson() const {
    return std::visit(
        [](const auto& e) -> Json {
            // The choice must be made at compile time: UnknownDescriptionElement has no toJson, so
            // an ordinary `if` would not compile. decay_t strips the const reference from `e`
            // before the types are compared. Another alternative in the variant needs a toJson, or
            // a branch of its own here.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, UnknownDescriptionElement>) return e.json;
            else return e.toJson();
        },
        kind);
}

IntentStep IntentStep::fromJson(const Json& json) {
    if (!json.is_object()) throw DecodeError("an intent step must be a JSON object");
    // `json` is const, and operator[] on a const object needs the key to exist; hence the check
    // with contains. A missing "type" is handed to the text reader as a null value.
    auto type = codec::Value<std::string>::read(json.contains("type") ? json["type"] : Json(), "type");
    // IntentStep holds just a FileUploadIntentStep, so there is no place to keep a step of another
    // kind. Supporting a second kind means changing that member as well as this test.
    if (type != "file-upload") throw DecodeError("Unknown type: " + type);
    return {FileUploadIntentStep::fromJson(json)};
}

}  // namespace pyrane::model
