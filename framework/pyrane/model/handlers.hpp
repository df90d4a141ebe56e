#pragma once
// Property handlers: each describes one row of a form (which control it needs, its texts and
// icon) and holds the setter of the form property it fills, already wrapped in the conversion
// the row applies (trimming, empty sets made absent, sizes cut to whole numbers). No toolkit
// here: the form builder makes the controls, and tests drive the setters directly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/records.hpp"

namespace pyrane::model {

struct PropertyHandler {
    enum class Kind {
        text,            // a one-line field reporting its trimmed text
        email,           // the same, checked as an e-mail address
        password,        // hidden, checked as a password
        repeatPassword,  // hidden, checked against the form's password
        personNames,     // first and last name side by side
        checkbox,        // reports only after a toggle
        sex,
        birthDate,
        chips,        // a tag entry reporting its set
        slider,       // the size slider
        priceRange,   // the price range picker
        contact,      // the composite editors
        businessIdentifiers,
        location,
        description,
        parameters,
        placeholder,  // a crossed box that never reports
    };
    Kind kind = Kind::text;
    std::string labelKey;
    std::string icon;
    int iconSize = 16;
    bool gradientIcon = false;  // the icon painted with the framework's gradient
    int weight = 10;

    // The setters, each converting the control's value before it reaches the form.
    std::function<void(const std::string&)> onText;        // text kinds; the first name of `personNames`
    std::function<void(const std::string&)> onSecondText;  // the last name of `personNames`
    std::function<void(bool)> onFlag;
    std::function<void(Sex)> onSex;
    std::function<void(DateTime)> onDate;
    std::function<void(const std::vector<std::string>&)> onChips;
    std::function<void(double)> onSize;
    std::function<void(const PriceRange&)> onPrice;
    std::function<void(const Contact&)> onContact;
    std::function<void(const BusinessIdentifiers&)> onIdentifiers;
    std::function<void(const Location&)> onLocation;
    std::function<void(const Description&)> onDescription;
    // The parameters editor reports its live map: the form keeps that very object.
    std::function<void(std::shared_ptr<TextMap>)> onParameters;

    // `repeatPassword`: the form's password at the moment of checking.
    std::function<std::optional<std::string>()> password;
    // What the form holds when the editor is built (an update form's stored value); read once by
    // the editor, never kept here. Empty for creation forms.
    std::function<std::optional<std::string>()> storedText;
    std::function<std::optional<Contact>()> storedContact;
    std::function<std::optional<Location>()> storedLocation;
    std::function<std::optional<Description>()> storedDescription;
    std::function<std::optional<TextMap>()> storedParameters;
    std::function<std::optional<PriceRange>()> storedPrice;

    // Negative, zero or positive as this handler weighs less, the same or more than `other`.
    int compareTo(const PropertyHandler& other) const { return weight - other.weight; }
    // Every handler weighs the same, so sorting keeps the form's order.
    bool operator<(const PropertyHandler& other) const { return compareTo(other) < 0; }
};

// A setter writing a reported value into a form property.
template <class T>
auto into(std::optional<T>& property) {
    return [&property](T v) { property = std::move(v); };
}

using TextSetter = std::function<void(std::string)>;
using SetSetter = std::function<void(std::optional<TextSet>)>;

// A one-line field with an icon and a label key, no check.
PropertyHandler stringHandler(std::string labelKey, std::string icon, TextSetter set);
PropertyHandler titleHandler(TextSetter set);
PropertyHandler categoryHandler(TextSetter set);
PropertyHandler countryHandler(TextSetter set);
PropertyHandler nameHandler(TextSetter set);
PropertyHandler plainDescriptionHandler(TextSetter set);
// Any text: registration does not check phone numbers.
PropertyHandler phoneNumberHandler(TextSetter set);
PropertyHandler professionHandler(TextSetter set);
PropertyHandler emailHandler(TextSetter set);
PropertyHandler passwordHandler(TextSetter set);
PropertyHandler repeatPasswordHandler(std::function<std::optional<std::string>()> password, TextSetter set);
PropertyHandler personNamesHandler(TextSetter first, TextSetter last);
PropertyHandler acceptRulesHandler(std::function<void(bool)> set);
PropertyHandler agreeToMarketingHandler(std::function<void(bool)> set);
// The set as the chips report it, empty included.
PropertyHandler quartersHandler(SetSetter set);
PropertyHandler competenciesHandler(SetSetter set);
// An empty set is reported as absent.
PropertyHandler tagsHandler(SetSetter set);
PropertyHandler workHistoryHandler(SetSetter set);
// 1 to 10000; the slider's value cut to a whole number toward zero.
PropertyHandler sizeHandler(std::function<void(std::optional<std::int64_t>)> set);
PropertyHandler priceRangeHandler(std::function<void(PriceRange)> set);
PropertyHandler sexHandler(std::function<void(Sex)> set);
PropertyHandler birthDateHandler(std::function<void(DateTime)> set);
PropertyHandler socialMediaHandler();
PropertyHandler contactHandler(std::function<void(Contact)> set);
PropertyHandler businessIdentifiersHandler(std::function<void(BusinessIdentifiers)> set);
PropertyHandler locationHandler(std::function<void(Location)> set);
PropertyHandler descriptionHandler(std::function<void(Description)> set);
PropertyHandler parametersHandler(std::function<void(std::shared_ptr<TextMap>)> set);

}  // namespace pyrane::model
