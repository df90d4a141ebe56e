/*
 * Chooses the input widget for a property by its handler's kind and wires it to that handler's
 * callbacks. Each result pairs a managed widget with an optional validate function, left empty
 * where the form has nothing to check. The text-like kinds share `checked`, which also prefills a
 * stored value. Managed widgets belong to the container they are added to, and the validate
 * functions hold plain pointers to them, so these must not be called once the widget is gone.
 */
#include "pyrane/ui/form/build_editor.hpp"

#include "pyrane/service/security.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/form/editors.hpp"
#include "pyrane/ui/form/fields.hpp"
#include "pyrane/ui/widget/chips.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/inputs.hpp"
#include "pyrane/ui/widget/price.hpp"
#include "pyrane/ui/widget/range_slider.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui::form {

using model::PropertyHandler;
using service::InputValidator;

namespace {

Gtk::Image* iconImage(const PropertyHandler& h) {
    auto* image = Gtk::manage(new Gtk::Image());
    setFormIcon(*image, h.icon, h.iconSize, h.gradientIcon);
    return image;
}

Editor checked(const PropertyHandler& h, bool hidden, CheckedField::Check check) {
    // Noted before `check` is moved into the field, after which it can no longer tell whether a
    // check was given.
    bool checks = static_cast<bool>(check);
    auto* f = Gtk::manage(new CheckedField(h.labelKey, h.icon, hidden, std::move(check), h.onText, h.gradientIcon));
    // Two separate cases leave the field blank: the handler has no source of stored text, or the
    // source has no value.
    if (h.storedText)
        if (auto stored = h.storedText()) f->prefill(*stored);
    Editor e{f, {}};
    // Without a check `validate` stays empty, as for Kind::text, so a caller must test it before
    // calling.
    if (checks) e.validate = [f] { return f->validate(); };
    return e;
}

}  // namespace

Editor buildEditor(const core::Context& context, const PropertyHandler& h) {
    using Kind = PropertyHandler::Kind;
    switch (h.kind) {
        case Kind::text: return checked(h, false, nullptr);
        case Kind::email:
            return checked(h, false, [](const std::string& v) { return InputValidator::validateEmail(v); });
        case Kind::password:
            return checked(h, true, [](const std::string& v) { return InputValidator::validatePassword(v); });
        case Kind::repeatPassword: {
            // Copied out of the handler, so the check does not depend on `h` once this function
            // has returned.
            auto password = h.password;
            // Compared with the password the form holds at the moment of checking.
            return checked(h, true, [password](const std::string& v) {
                // A missing source and a form that holds no password yet both count as an empty
                // password.
                return InputValidator::validateRepeatPassword(password ? password().value_or("") : "", util::trim(v));
            });
        }
        case Kind::personNames: {
            auto* names = Gtk::manage(new PersonName(h.onText, h.onSecondText));
            return {names, [names] { return names->validate(); }};
        }
        case Kind::checkbox: {
            // The handler may hold `box` as a plain pointer because the signal belongs to the box
            // and ends with it.
            auto* box = Gtk::manage(new Gtk::CheckButton(text(h.labelKey)));
            // Only a toggle reports: an untouched box leaves the property absent.
            box->signal_toggled().connect([box, onFlag = h.onFlag] {
                if (onFlag) onFlag(box->get_active());
            });
            return {box, {}};
        }
        case Kind::sex: return {Gtk::manage(new SexSelector(h.onSex)), {}};
        case Kind::birthDate: return {Gtk::manage(new BirthDateInput(h.onDate)), {}};
        case Kind::chips:
            // The callback is copied into the lambda and tested on each call, so a handler without
            // one still gets a working editor. The slider and the price range below do the same.
            return {Gtk::manage(new InputChoiceChips(text(h.labelKey), iconImage(h),
                                                     [on = h.onChips](const std::vector<std::string>& set) {
                                                         if (on) on(set);
                                                     })),
                    {}};
        case Kind::slider:
            return {Gtk::manage(new SingleRangeSlider(iconImage(h), text(h.labelKey), 1, 10000, 1,
                                                      [on = h.onSize](double v) {
                                                          if (on) on(v);
                                                      })),
                    {}};
        case Kind::priceRange:
            // The stored price is fetched once, while the editor is built; a handler without a
            // source starts the picker with no value.
            return {Gtk::manage(new PriceRangePicker(
                        context,
                        [on = h.onPrice](const model::PriceRange& r) {
                            if (on) on(r);
                        },
                        h.storedPrice ? h.storedPrice() : std::nullopt)),
                    {}};
        case Kind::contact: return {Gtk::manage(new ContactEditor(h)), {}};
        case Kind::businessIdentifiers: return {Gtk::manage(new BusinessIdentifiersEditor(h)), {}};
        case Kind::location: {
            auto* editor = Gtk::manage(new LocationEditor(context, h));
            // Its coordinates belong to the host's check; its other fields have none.
            return {editor, [editor] { return editor->validate(); }};
        }
        case Kind::description: return {Gtk::manage(new DescriptionEditor(h)), {}};
        case Kind::parameters: return {Gtk::manage(new ParametersEditor(h)), {}};
        case Kind::placeholder: return {Gtk::manage(new PlaceholderBox()), {}};
    }
    // The switch has no default label, so a compiler can warn about a new kind without a case. A
    // value that matches no case ends here and shows the placeholder.
    return {Gtk::manage(new PlaceholderBox()), {}};
}

}  // namespace pyrane::ui::form
