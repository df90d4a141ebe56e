/*
 * Maps the account, offer and issue forms to and from JSON. Most forms have one table of keys and
 * members, which codec::read walks to fill a fresh record and codec::write walks to build an
 * object, so both directions stay in step. Whether a key is required follows from the member's
 * type in the header, not from the table. The customer's birth date, the transitional form's media
 * and the issue form depart from this scheme.
 */
#include "pyrane/model/forms.hpp"

namespace pyrane::model {

using codec::field;
using codec::Table;

namespace {

// A form's "type" reads as its own kind when absent or null.
template <class R>
codec::Field<R> typeField(const char* kind) {
    // The member is a plain string, so the reader from field() would throw on an absent or null
    // key. The wrapper handles those two cases first and leaves the rest to that reader: a number
    // still fails, and a text other than `kind` is kept as it is.
    auto f = field("type", &R::type);
    auto read = f.read;
    f.read = [read, kind](R& r, const Json* v) {
        if (!v || v->is_null()) r.type = kind;
        else read(r, v);
    };
    return f;
}

// Fields are read in table order and the first failure ends the read, so an empty object is
// reported as "email" missing. The two consent flags are plain bools: leaving one out is an error,
// not false.
const Table<CustomerCreationForm>& customerTable() {
    using F = CustomerCreationForm;
    // Built on the first call and shared from then on; the fields hold no form data, only keys and
    // member pointers.
    static const Table<F> t = {
        field("email", &F::email),           field("password", &F::password),       field("acceptRules", &F::acceptRules),
        field("firstName", &F::firstName),   field("lastName", &F::lastName),       field("phoneNumber", &F::phoneNumber),
        field("description", &F::description), field("socialMedia", &F::socialMedia), field("workHistory", &F::workHistory),
        field("profession", &F::profession), field("categories", &F::categories),   field("competencies", &F::competencies),
        field("locations", &F::locations),   field("englishLevel", &F::englishLevel), field("sex", &F::sex),
        field("birthDay", &F::birthDay),     field("agreeToMarketing", &F::agreeToMarketing), typeField<F>("customer")};
    return t;
}

const Table<OrganizationCreationForm>& organizationTable() {
    using F = OrganizationCreationForm;
    // `size` is read as an integer, so 12.7 arrives as 12. Each element of "businessIdentifiers"
    // must be an object, and one bad element fails the whole form.
    static const Table<F> t = {
        field("email", &F::email),         field("password", &F::password),     field("acceptRules", &F::acceptRules),
        field("name", &F::name),           field("description", &F::description), field("category", &F::category),
        field("size", &F::size),           field("phoneNumber", &F::phoneNumber), field("socialMedia", &F::socialMedia),
        field("businessIdentifiers", &F::businessIdentifiers), field("offices", &F::offices),
        field("competencies", &F::competencies), field("country", &F::country),
        field("agreeToMarketing", &F::agreeToMarketing), typeField<F>("organization")};
    return t;
}

const Table<OperatorCreationForm>& operatorTable() {
    using F = OperatorCreationForm;
    // `role` is a plain enum and therefore required: the default of owner in the struct serves
    // forms built in code, while JSON without the key fails with a list of the supported roles.
    static const Table<F> t = {
        field("email", &F::email),         field("password", &F::password),       field("acceptRules", &F::acceptRules),
        field("firstName", &F::firstName), field("lastName", &F::lastName),       field("description", &F::description),
        field("role", &F::role),           field("socialMedia", &F::socialMedia), field("phoneNumber", &F::phoneNumber),
        field("country", &F::country),     field("agreeToMarketing", &F::agreeToMarketing), typeField<F>("operator")};
    return t;
}

const Table<OfferCreationForm>& offerCreationTable() {
    using F = OfferCreationForm;
    static const Table<F> t = {
        field("title", &F::title),         field("description", &F::description), field("category", &F::category),
        field("price", &F::price),         field("location", &F::location),       field("contact", &F::contact),
        field("media", &F::media),         field("tags", &F::tags),               field("parameters", &F::parameters),
        typeField<F>("offer")};
    return t;
}

// Every member is optional, and an unset one is written as null instead of being left out, so the
// body carries all ten keys each time. The transitional update form inherits this writer.
const Table<OfferUpdateForm>& offerUpdateTable() {
    using F = OfferUpdateForm;
    static const Table<F> t = {
        field("title", &F::title),       field("description", &F::description), field("category", &F::category),
        field("price", &F::price),       field("location", &F::location),       field("contact", &F::contact),
        field("status", &F::status),     field("media", &F::media),             field("tags", &F::tags),
        field("parameters", &F::parameters)};
    return t;
}

const Table<OfferTransitionalCreationForm>& offerTransitionalTable() {
    using F = OfferTransitionalCreationForm;
    // The "media" entry has no member behind it and an empty read function, so this table can only
    // be used for writing; codec::read would throw on calling that function. An unset title or
    // description goes out as null here, unlike in the final creation form.
    static const Table<F> t = {
        field("title", &F::title),       field("description", &F::description), field("category", &F::category),
        field("price", &F::price),       field("location", &F::location),       field("contact", &F::contact),
        {"media", nullptr, [](const F&, Json& out) { out["media"] = nullptr; }},
        field("tags", &F::tags),         field("parameters", &F::parameters)};
    return t;
}

}  // namespace

OfferCreationForm OfferCreationForm::fromJson(const Json& json) {
    // Keys that are not in the table are ignored; the last argument only names the record when the
    // JSON is no object.
    return codec::read(json, offerCreationTable(), "an offer creation form");
}
Json OfferCreationForm::toJson() const { return codec::write(*this, offerCreationTable()); }
Json OfferUpdateForm::toJson() const { return codec::write(*this, offerUpdateTable()); }
Json OfferTransitionalCreationForm::toJson() const { return codec::write(*this, offerTransitionalTable()); }

Json IssueCreationForm::toJson() const {
    // Written by hand, as this form is only sent and never read; a key added to the struct must be
    // added here too.
    return Json{{"description", description}, {"priority", enumJson(priority)}, {"appVersion", appVersion}, {"type", type}};
}

CustomerCreationForm CustomerCreationForm::fromJson(const Json& json) {
    return codec::read(json, customerTable(), "a customer creation form");
}
Json CustomerCreationForm::toJson() const {
    // The table writes the date in UTC, so it is replaced afterwards. At UTC+2, midnight on 1 May
    // 1990 would go out as "1990-04-30T22:00:00.000Z", the day before; the replacement is
    // "1990-05-01T00:00:00.000", which DateTime::parse reads back as local time.
    auto j = codec::write(*this, customerTable());
    j["birthDay"] = birthDay ? Json(birthDay->isoLocal()) : Json(nullptr);  // account forms write local time
    return j;
}

OrganizationCreationForm OrganizationCreationForm::fromJson(const Json& json) {
    return codec::read(json, organizationTable(), "an organization creation form");
}
Json OrganizationCreationForm::toJson() const { return codec::write(*this, organizationTable()); }

OperatorCreationForm OperatorCreationForm::fromJson(const Json& json) {
    return codec::read(json, operatorTable(), "an operator creation form");
}
Json OperatorCreationForm::toJson() const { return codec::write(*this, operatorTable()); }

}  // namespace pyrane::model
