/*
 * Turns field texts into the records a form holds, with no widget involved. An editor passes in a
 * changed text; the model stores it, checks what it must, and returns a whole new record, or an
 * empty optional when there is nothing to report. The contact, identifiers and description models
 * remember earlier texts between calls, while the location functions keep no state and work from
 * all five texts at once. The parameters model differs: it hands out one shared map and goes on
 * changing it.
 */
#include "pyrane/ui/form/editor_models.hpp"

#include <charconv>
#include <cmath>

#include "pyrane/service/security.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui::form {

using service::InputValidator;

namespace {

bool blank(const std::string& text) { return util::trim(text).empty(); }

// Yields the trimmed text, so " 12 " becomes "12", while a text of spaces alone becomes no value
// at all.
std::optional<std::string> nonEmpty(const std::string& text) {
    auto t = util::trim(text);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace

// Seeds two pairs of members. The texts matter because a change to one field also checks the
// other; the accepted values let a stored phone or e-mail survive when its field is cleared.
ContactEditorModel::ContactEditorModel(const std::optional<model::Contact>& stored) {
    if (!stored) return;
    phone_ = stored->phone;
    email_ = stored->email;
    phoneText_ = stored->phone.value_or("");
    emailText_ = stored->email.value_or("");
}

std::optional<std::string> ContactEditorModel::phoneError() const {
    // Neither field is required here, so blank text is no error and never reaches the validator.
    if (blank(phoneText_)) return std::nullopt;
    return InputValidator::validatePhoneNumber(phoneText_);
}

std::optional<std::string> ContactEditorModel::emailError() const {
    if (blank(emailText_)) return std::nullopt;
    return InputValidator::validateEmail(emailText_);
}

std::optional<model::Contact> ContactEditorModel::phoneChanged(const std::string& text) {
    phoneText_ = text;
    return update();
}

std::optional<model::Contact> ContactEditorModel::emailChanged(const std::string& text) {
    emailText_ = text;
    return update();
}

// Example: phone_ holds A and the phone field is cleared. The blank text passes the check,
// nonEmpty yields nothing, and the returned contact still carries A.
std::optional<model::Contact> ContactEditorModel::update() {
    // Both fields are checked, as the editor's own container validates as a whole.
    if (phoneError() || emailError()) return std::nullopt;
    // Both fields are taken: a value typed while the other field was invalid is what the field
    // shows, so it is what the form must hold once the editor is valid again.
    if (auto v = nonEmpty(phoneText_)) phone_ = v;
    if (auto v = nonEmpty(emailText_)) email_ = v;
    return model::Contact{phone_, email_};
}

// The rows stand in the order of the Field enum, because the editor casts a row's index to a
// Field. Reordering one without the other would store texts under the wrong identifier.
const std::array<BusinessIdentifiersEditorModel::FieldText, 4>& BusinessIdentifiersEditorModel::fields() {
    static const std::array<FieldText, 4> table{{
        {"Country", "Enter country code or name", "network-workgroup-symbolic"},
        {"Tax ID", "Enter tax identification number", "document-properties-symbolic"},
        {"National Business Registry Number", "Enter business registry number (optional)",
         "x-office-document-symbolic"},
        {"National Court Register Number", "Enter court register number (optional)", "emblem-documents-symbolic"},
    }};
    return table;
}

// Only the two required fields can fail; the registry numbers give no message whatever they hold.
std::optional<std::string> BusinessIdentifiersEditorModel::error(Field field) const {
    if (field == country && blank(texts_[country])) return std::string("Country is required");
    if (field == taxId && blank(texts_[taxId])) return std::string("Tax ID is required");
    return std::nullopt;
}

// The text is stored before the checks, so it is kept even when nothing is returned. Typing the
// tax ID first returns nothing; entering the country afterwards returns both.
std::optional<model::BusinessIdentifiers> BusinessIdentifiersEditorModel::changed(Field field,
                                                                                  const std::string& text) {
    texts_[field] = text;
    if (error(country) || error(taxId)) return std::nullopt;
    model::BusinessIdentifiers ids;
    ids.country = util::trim(texts_[country]);
    ids.taxId = util::trim(texts_[taxId]);
    ids.nationalBusinessRegistryNumber = nonEmpty(texts_[registryNumber]);
    ids.nationalCourtRegisterNumber = nonEmpty(texts_[courtRegisterNumber]);
    return ids;
}

std::optional<double> parseCoordinate(std::string_view text) {
    // The string owns the trimmed characters, which must stay alive while ptr and end point into
    // them.
    std::string t = util::trim(text);
    if (t.empty()) return std::nullopt;
    double value = 0;
    const char* end = t.data() + t.size();
    auto [ptr, ec] = std::from_chars(t.data(), end, value);
    // from_chars stops at the first character it cannot use, so "52.1x" and "52,1" both leave ptr
    // short of end and are refused. It also reads "inf" and "nan", which the isfinite test turns
    // away.
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// to_chars ignores the locale and writes a decimal point, which parseCoordinate can read back:
// 52.50 gives "52.5". It adds no terminating null, so the string is cut at ptr.
std::string coordinateText(double value) {
    char buffer[64];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return {};
    return std::string(buffer, ptr);
}

std::optional<std::string> latitudeError(const std::string& text) {
    if (blank(text) || parseCoordinate(text)) return std::nullopt;
    return std::string("invalid-latitude");
}

std::optional<std::string> longitudeError(const std::string& text) {
    if (blank(text) || parseCoordinate(text)) return std::nullopt;
    return std::string("invalid-longitude");
}

LocationTexts locationTexts(const std::optional<model::Location>& stored) {
    LocationTexts t;
    if (!stored) return t;
    t.city = stored->city.value_or("");
    t.region = stored->region.value_or("");
    t.postalCode = stored->postalCode.value_or("");
    // An absent coordinate leaves its text empty instead of showing 0, which would be a real
    // coordinate.
    if (stored->latitude) t.latitude = coordinateText(*stored->latitude);
    if (stored->longitude) t.longitude = coordinateText(*stored->longitude);
    return t;
}

// An unreadable coordinate becomes absent just as a blank one does: "abc" as latitude gives a
// location without one, and only latitudeError tells the two cases apart.
model::Location updateLocation(const LocationTexts& t) {
    model::Location l;
    l.city = nonEmpty(t.city);
    l.region = nonEmpty(t.region);
    l.postalCode = nonEmpty(t.postalCode);
    l.latitude = parseCoordinate(t.latitude);
    l.longitude = parseCoordinate(t.longitude);
    return l;
}

DescriptionEditorModel::DescriptionEditorModel(const std::optional<model::Description>& stored) {
    // The size tests run from left to right, so index 0 is read only once it is known to exist.
    if (!stored || stored->sections.size() != 1 || stored->sections[0].content.size() != 1) return;
    if (auto* text = std::get_if<model::TextDescriptionElement>(&stored->sections[0].content[0].kind))
        last_ = text->text;
}

// last_ keeps the raw text, while the record gets an empty text for blanks. Going from no text to
// two spaces therefore counts as a change.
std::optional<model::Description> DescriptionEditorModel::textChanged(const std::string& text) {
    if (text == last_) return std::nullopt;  // a caret move or a selection
    last_ = text;
    model::TextDescriptionElement element;
    element.text = blank(text) ? std::string() : text;
    model::DescriptionSection section;
    section.order = 0;
    section.content.push_back(model::DescriptionElement{element});
    model::Description d;
    d.sections.push_back(std::move(section));
    return d;
}

std::vector<std::pair<std::string, ParametersEditorModel::ValueKind>> ParametersEditorModel::parametersTypes() {
    using K = ValueKind;
    return {{"brand", K::text},          {"model", K::text},
            {"version", K::text},        {"doors-amount", K::integer},
            {"seats-amount", K::integer}, {"year-production", K::integer},
            {"generation", K::text},     {"fuel-type", K::text},
            {"power", K::text},          {"body-type", K::text},
            {"color-type", K::text},     {"drive", K::text},
            {"country-of-origin", K::text}, {"mileage", K::text},
            {"condition", K::text},      {"registered-in", K::text},
            {"registration-number", K::flag}, {"serviced-at-aso", K::flag},
            {"engine-displacement", K::text}, {"gearbox", K::text}};
}

ParametersEditorModel::ParametersEditorModel(const std::optional<model::TextMap>& stored)
    : cubit_(stored.value_or(model::TextMap{})) {
    for (const auto& [key, value] : *cubit_.state()) order_.push_back(key);
}

std::shared_ptr<model::TextMap> ParametersEditorModel::put(const std::string& key, std::string value) {
    // The key is looked up before the write, since afterwards it would be found and never enter
    // order_. Putting "power" twice lists it once.
    if (!cubit_.state()->contains(key)) order_.push_back(key);
    cubit_.put(key, std::move(value));
    // The holder emits its one map only once; the editor reads it back after every put.
    return cubit_.state();
}

std::shared_ptr<model::TextMap> ParametersEditorModel::setFlag(const std::string& key, bool on) {
    return put(key, on ? "true" : "false");
}

// An empty optional never equals a string, so an absent key reads as off without a test of its
// own.
bool ParametersEditorModel::flag(const std::string& key) const { return value(key) == "true"; }

std::optional<std::string> ParametersEditorModel::value(const std::string& key) const {
    auto it = cubit_.state()->find(key);
    if (it == cubit_.state()->end()) return std::nullopt;
    return it->second;
}

}  // namespace pyrane::ui::form
