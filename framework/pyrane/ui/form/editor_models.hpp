#pragma once
// The composite editors' update rules without a toolkit: what each editor reports when one of
// its fields changes, and the messages its fields show. The editors feed them field texts.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/model/records.hpp"

namespace pyrane::ui::form {

// Phone and e-mail in a container of their own. A value once accepted is kept until another
// non-blank, valid value replaces it; while either field is invalid nothing is reported.
class ContactEditorModel {
public:
    // Seeds the accepted values and the field texts from what the form holds.
    explicit ContactEditorModel(const std::optional<model::Contact>& stored = std::nullopt);
    std::optional<model::Contact> phoneChanged(const std::string& text);
    std::optional<model::Contact> emailChanged(const std::string& text);
    // The message key each field shows now, none when valid.
    std::optional<std::string> phoneError() const;
    std::optional<std::string> emailError() const;
    const std::string& phoneText() const { return phoneText_; }
    const std::string& emailText() const { return emailText_; }

private:
    std::optional<model::Contact> update();
    std::string phoneText_, emailText_;
    std::optional<std::string> phone_, email_;
};

// Country, tax id and the two optional registry numbers; reports only once the two required
// fields hold text. The messages are fixed English texts.
class BusinessIdentifiersEditorModel {
public:
    enum Field { country, taxId, registryNumber, courtRegisterNumber };
    struct FieldText {
        const char* label;
        const char* hint;
        const char* icon;
    };
    static const std::array<FieldText, 4>& fields();
    std::optional<model::BusinessIdentifiers> changed(Field field, const std::string& text);
    std::optional<std::string> error(Field field) const;

private:
    std::array<std::string, 4> texts_;
};

// A coordinate typed as text: a whole number text read by from_chars that is finite; anything
// else is no number.
std::optional<double> parseCoordinate(std::string_view text);
// The shortest text that reads back as the same number.
std::string coordinateText(double value);
// "invalid-latitude" / "invalid-longitude" for a non-blank text that is no number.
std::optional<std::string> latitudeError(const std::string& text);
std::optional<std::string> longitudeError(const std::string& text);

struct LocationTexts {
    std::string city, region, postalCode, latitude, longitude;
};
// The texts the five fields start with: the stored location's, or empty.
LocationTexts locationTexts(const std::optional<model::Location>& stored);
// The location the five texts make; reported on every change, whatever the checks say.
model::Location updateLocation(const LocationTexts& texts);

// The description area. Reports only when the text really changed (not on caret moves).
class DescriptionEditorModel {
public:
    // A stored description that is one section holding one text element pre-fills the area;
    // any other is left as it is until the user types.
    explicit DescriptionEditorModel(const std::optional<model::Description>& stored = std::nullopt);
    const std::string& initialText() const { return last_; }
    std::optional<model::Description> textChanged(const std::string& text);

private:
    std::string last_;
};

// The vehicle parameters vocabulary and the editor's map: a copy of the stored map at first,
// then the one live map every change goes into. Keys come in the order they were first touched.
class ParametersEditorModel {
public:
    enum class ValueKind { text, integer, flag };
    static std::vector<std::pair<std::string, ValueKind>> parametersTypes();
    explicit ParametersEditorModel(const std::optional<model::TextMap>& stored = std::nullopt);
    // Sets one key as typed and answers the live map.
    std::shared_ptr<model::TextMap> put(const std::string& key, std::string value);
    // A flag row: the new state of its switch.
    std::shared_ptr<model::TextMap> setFlag(const std::string& key, bool on);
    // A flag row's state, from the map (absent and anything but "true" is off).
    bool flag(const std::string& key) const;
    std::optional<std::string> value(const std::string& key) const;
    const std::vector<std::string>& touchOrder() const { return order_; }
    bloc::ParametersCubit& holder() { return cubit_; }

private:
    bloc::ParametersCubit cubit_;
    std::vector<std::string> order_;
};

}  // namespace pyrane::ui::form
