/*
 * Builds the rows of an input form as PropertyHandler values: a kind, a label key, an icon and the
 * callbacks that carry an edit to the caller's setter. The public functions choose the labels and
 * icons, and the helpers above them adapt the setters: text is trimmed, chips become a set, sizes
 * become whole numbers. Nothing here keeps an edited value, so whatever a setter refers to must
 * live as long as the handler.
 */
#include "pyrane/model/handlers.hpp"

#include <cmath>

#include "pyrane/util/text.hpp"

namespace pyrane::model {

namespace {

using Kind = PropertyHandler::Kind;

// Sets only the looks; the callbacks stay as a new PropertyHandler has them until the caller fills
// in those that fit the kind.
PropertyHandler row(Kind kind, std::string label, std::string icon, int iconSize = 16, bool gradient = false) {
    PropertyHandler h;
    h.kind = kind;
    h.labelKey = std::move(label);
    h.icon = std::move(icon);
    h.iconSize = iconSize;
    h.gradientIcon = gradient;
    return h;
}

// Text rows report their text trimmed; an emptied field reports "", not absent.
PropertyHandler textRow(Kind kind, std::string label, std::string icon, TextSetter set, bool gradient = false) {
    PropertyHandler h = row(kind, std::move(label), std::move(icon), 16, gradient);
    // The setter is tested at each call, so onText can be called even when no setter was given.
    h.onText = [set = std::move(set)](const std::string& v) {
        if (set) set(util::trim(v));
    };
    return h;
}

PropertyHandler flagRow(std::string title, std::function<void(bool)> set) {
    PropertyHandler h = row(Kind::checkbox, std::move(title), "");
    // Stored without a wrapper: an empty `set` leaves onFlag itself empty, unlike onText of a text
    // row.
    h.onFlag = std::move(set);
    return h;
}

// `emptyIsAbsent` decides what removing the last chip reports: nullopt, which a form writes as
// null, or an empty set, which it writes as [].
PropertyHandler chipsRow(std::string label, std::string icon, int iconSize, bool emptyIsAbsent, SetSetter set) {
    PropertyHandler h = row(Kind::chips, std::move(label), std::move(icon), iconSize);
    h.onChips = [emptyIsAbsent, set = std::move(set)](const std::vector<std::string>& chips) {
        TextSet s;
        // Repeated chips collapse here: "a", "b", "a" reports "a", "b".
        for (const auto& c : chips) s.insert(c);
        if (!set) return;
        if (s.empty() && emptyIsAbsent)
            set(std::nullopt);
        else
            set(std::move(s));
    };
    return h;
}

// Adapts a setter taking its value by copy to a callback taking a reference, and makes an empty
// setter do nothing. T is deduced from the setter, so callers need not name it.
template <class T>
std::function<void(const T&)> pass(std::function<void(T)> set) {
    return [set = std::move(set)](const T& v) {
        if (set) set(v);
    };
}

}  // namespace

// The general single-line row; the named text rows below differ from it only in label and icon, so
// trimming and the "" for an emptied field hold for them too.
PropertyHandler stringHandler(std::string labelKey, std::string icon, TextSetter set) {
    return textRow(Kind::text, std::move(labelKey), std::move(icon), std::move(set));
}
PropertyHandler titleHandler(TextSetter set) { return stringHandler("title", "insert-text-symbolic", std::move(set)); }
PropertyHandler categoryHandler(TextSetter set) { return stringHandler("category", "folder-symbolic", std::move(set)); }
PropertyHandler countryHandler(TextSetter set) {
    return stringHandler("country", "network-workgroup-symbolic", std::move(set));
}
PropertyHandler nameHandler(TextSetter set) { return stringHandler("name", "contact-new-symbolic", std::move(set)); }
PropertyHandler plainDescriptionHandler(TextSetter set) {
    return stringHandler("description", "accessories-text-editor-symbolic", std::move(set));
}
PropertyHandler phoneNumberHandler(TextSetter set) {
    return stringHandler("phone", "call-start-symbolic", std::move(set));
}
PropertyHandler professionHandler(TextSetter set) {
    return stringHandler("profession", "applications-engineering-symbolic", std::move(set));
}
PropertyHandler emailHandler(TextSetter set) {
    return textRow(Kind::email, "enter-your-email", "mail-unread-symbolic", std::move(set), true);
}
// The password is trimmed like any other text: " abc " reaches the setter as "abc".
PropertyHandler passwordHandler(TextSetter set) {
    return textRow(Kind::password, "enter-your-password", "changes-prevent-symbolic", std::move(set), true);
}
// `password` is a function, not a text, so the row can ask for the first password as it stands at
// that moment instead of a copy from when the form was built.
PropertyHandler repeatPasswordHandler(std::function<std::optional<std::string>()> password, TextSetter set) {
    auto h = textRow(Kind::repeatPassword, "re-enter-your-password", "view-refresh-symbolic", std::move(set), true);
    h.password = std::move(password);
    return h;
}
// One row with two inputs: onText carries the first name and onSecondText the last. Each setter is
// tested by itself, so either may be empty.
PropertyHandler personNamesHandler(TextSetter first, TextSetter last) {
    PropertyHandler h = row(Kind::personNames, "name", "avatar-default-symbolic", 16, true);
    h.onText = [first = std::move(first)](const std::string& v) {
        if (first) first(util::trim(v));
    };
    h.onSecondText = [last = std::move(last)](const std::string& v) {
        if (last) last(util::trim(v));
    };
    return h;
}
PropertyHandler acceptRulesHandler(std::function<void(bool)> set) { return flagRow("accept-rules", std::move(set)); }
PropertyHandler agreeToMarketingHandler(std::function<void(bool)> set) {
    return flagRow("agree-to-marketing", std::move(set));
}
// Clearing all quarters, or all competencies below, reports an empty set; tags and work history
// report nullopt instead.
PropertyHandler quartersHandler(SetSetter set) {
    return chipsRow("quarters", "go-home-symbolic", 16, false, std::move(set));
}
PropertyHandler competenciesHandler(SetSetter set) {
    return chipsRow("competencies", "starred-symbolic", 20, false, std::move(set));
}
PropertyHandler tagsHandler(SetSetter set) { return chipsRow("tags", "bookmark-new-symbolic", 20, true, std::move(set)); }
PropertyHandler workHistoryHandler(SetSetter set) {
    return chipsRow("work-history", "document-open-recent-symbolic", 16, true, std::move(set));
}
PropertyHandler sizeHandler(std::function<void(std::optional<std::int64_t>)> set) {
    PropertyHandler h = row(Kind::slider, "size", "zoom-fit-best-symbolic", 16, true);
    h.onSize = [set = std::move(set)](double v) {
        // The fraction is cut, so 12.9 reports 12. NaN and infinity are dropped without a call,
        // since converting them to an integer is undefined; the setter's last value then stands.
        // Nullopt is never reported, although the setter could take it.
        if (set && std::isfinite(v)) set(static_cast<std::int64_t>(std::trunc(v)));
    };
    return h;
}
PropertyHandler priceRangeHandler(std::function<void(PriceRange)> set) {
    PropertyHandler h = row(Kind::priceRange, "price", "");
    h.onPrice = pass(std::move(set));
    return h;
}
PropertyHandler sexHandler(std::function<void(Sex)> set) {
    PropertyHandler h = row(Kind::sex, "who-are-you", "");
    // Passed on as given, like the birth date and the parameters below: without a setter the
    // callback is empty.
    h.onSex = std::move(set);
    return h;
}
PropertyHandler birthDateHandler(std::function<void(DateTime)> set) {
    PropertyHandler h = row(Kind::birthDate, "date-of-birth", "");
    h.onDate = std::move(set);
    return h;
}
// Takes no setter and fills in no callback, so this row reports no edits.
PropertyHandler socialMediaHandler() { return row(Kind::placeholder, "social-media", ""); }
PropertyHandler contactHandler(std::function<void(Contact)> set) {
    PropertyHandler h = row(Kind::contact, "contact", "contact-new-symbolic");
    h.onContact = pass(std::move(set));
    return h;
}
// Reports one record per call, while the organization form holds a list of them; the caller's
// setter has to place it in that list.
PropertyHandler businessIdentifiersHandler(std::function<void(BusinessIdentifiers)> set) {
    PropertyHandler h = row(Kind::businessIdentifiers, "business_identifiers", "x-office-address-book-symbolic");
    h.onIdentifiers = pass(std::move(set));
    return h;
}
PropertyHandler locationHandler(std::function<void(Location)> set) {
    PropertyHandler h = row(Kind::location, "location", "mark-location-symbolic");
    h.onLocation = pass(std::move(set));
    return h;
}
PropertyHandler descriptionHandler(std::function<void(Description)> set) {
    PropertyHandler h = row(Kind::description, "description", "accessories-text-editor-symbolic");
    h.onDescription = pass(std::move(set));
    return h;
}
PropertyHandler parametersHandler(std::function<void(std::shared_ptr<TextMap>)> set) {
    PropertyHandler h = row(Kind::parameters, "parameters", "");
    // The setter receives a shared pointer, so a map it keeps is the same object the row's side
    // holds, and later changes show through both.
    h.onParameters = std::move(set);
    return h;
}

}  // namespace pyrane::model
