/*
 * Builds the composite editors and wires their widgets to the toolkit-free models. A keystroke
 * travels from an entry's change signal to the model, and what the model returns goes to the
 * form's callback if the handler supplied one. Stored values are put into the widgets without
 * being reported back, either through prefill or by setting the text before the signal is
 * connected. Widget callbacks capture the editor itself, so an editor has to stay at one address
 * and outlive its connections. The last class draws only a crossed box.
 */
#include "pyrane/ui/form/editors.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/coordinates_picker.hpp"
#include "pyrane/ui/widget/inputs.hpp"

namespace pyrane::ui::form {

using model::PropertyHandler;

// The header and the body are packed once, here; derived editors add their controls to body() so
// that they land below the title.
EditorFrame::EditorFrame(const std::string& icon, const std::string& titleKey)
    : FieldFrameBox(Gtk::ORIENTATION_VERTICAL, 8) {
    set_border_width(8);
    icon_.set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    title_.set_text(text(titleKey));
    title_.set_xalign(0);
    header_.pack_start(icon_, false, false);
    header_.pack_start(title_, true, true);
    pack_start(header_, false, false);
    pack_start(body_, false, false);
}

// model_ is declared before the two fields, so it is already seeded when prefill reads its texts.
// The fields get no check of their own (nullptr), because their messages come from the model
// through report().
ContactEditor::ContactEditor(const PropertyHandler& h)
    : EditorFrame(h.icon, h.labelKey),
      onChanged_(h.onContact),
      model_(h.storedContact ? h.storedContact() : std::nullopt),
      phone_("enter-your-phone-number", "call-start-symbolic", false, nullptr,
             [this](std::string v) { report(model_.phoneChanged(v)); }, true),
      email_("enter-your-email", "mail-unread-symbolic", false, nullptr,
             [this](std::string v) { report(model_.emailChanged(v)); }, true) {
    phone_.prefill(model_.phoneText());
    email_.prefill(model_.emailText());
    body().pack_start(phone_, false, false);
    body().pack_start(email_, false, false);
}

// Runs after the model has taken the new text, so both messages reflect the current state. They
// are refreshed even when contact is empty, which is exactly when one of them has an error to
// show.
void ContactEditor::report(std::optional<model::Contact> contact) {
    // The editor's own fields show their messages at once, on every change.
    phone_.showMessage(model_.phoneError());
    email_.showMessage(model_.emailError());
    if (contact && onChanged_) onChanged_(*contact);
}

BusinessIdentifiersEditor::BusinessIdentifiersEditor(const PropertyHandler& h)
    : EditorFrame(h.icon, h.labelKey), onChanged_(h.onIdentifiers) {
    using F = BusinessIdentifiersEditorModel::Field;
    const auto& table = BusinessIdentifiersEditorModel::fields();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The table index doubles as the Field value, and the callback captures it by copy because
        // the loop variable is gone by the time the user types.
        auto f = static_cast<F>(i);
        auto field = std::make_unique<CheckedField>("", table[i].icon, false, nullptr,
                                                    [this, f](std::string v) { changed(f, v); });
        // These texts are fixed, not translated.
        field->entry().set_placeholder_text(table[i].hint);
        auto* label = Gtk::manage(new Gtk::Label(table[i].label));
        label->set_xalign(0);
        body().pack_start(*label, false, false);
        body().pack_start(*field, false, false);
        // Fields are appended in table order, which is what lets field() and changed() index this
        // vector by Field.
        fields_.push_back(std::move(field));
    }
}

// All the messages are refreshed, not just the edited field's. Typing a country first therefore
// shows "Tax ID is required" under the still empty tax field, and nothing is reported until that
// is filled too.
void BusinessIdentifiersEditor::changed(BusinessIdentifiersEditorModel::Field f, const std::string& text) {
    auto ids = model_.changed(f, text);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        fields_[i]->showFixedMessage(model_.error(static_cast<BusinessIdentifiersEditorModel::Field>(i)));
    if (ids && onChanged_) onChanged_(*ids);
}

// The coordinate checks are handed to their fields but run only from validate(). Typing a bad
// latitude still reports a location, one without a latitude, and shows no message until the host
// checks the form.
LocationEditor::LocationEditor(const core::Context& context, const PropertyHandler& h)
    : EditorFrame(h.icon, h.labelKey),
      onChanged_(h.onLocation),
      city_("city", "go-home-symbolic", false, nullptr, [this](std::string) { updateLocation(); }),
      region_("region", "find-location-symbolic", false, nullptr, [this](std::string) { updateLocation(); }),
      postalCode_("postal-code", "mail-send-symbolic", false, nullptr, [this](std::string) { updateLocation(); }),
      latitude_("latitude", "find-location-symbolic", false, latitudeError, [this](std::string) { updateLocation(); }),
      longitude_("longitude", "find-location-symbolic", false, longitudeError,
                 [this](std::string) { updateLocation(); }) {
    // prefill keeps the change callbacks quiet, so loading five texts one after another does not
    // report half-filled locations.
    auto texts = locationTexts(h.storedLocation ? h.storedLocation() : std::nullopt);
    city_.prefill(texts.city);
    region_.prefill(texts.region);
    postalCode_.prefill(texts.postalCode);
    latitude_.prefill(texts.latitude);
    longitude_.prefill(texts.longitude);
    cityRow_.set_homogeneous(true);
    cityRow_.pack_start(city_, true, true);
    cityRow_.pack_start(region_, true, true);
    body().pack_start(cityRow_, false, false);
    body().pack_start(postalCode_, false, false);
    coordinates_.set_border_width(6);
    // The two fields and the button take one line where they fit and wrap in a narrow window.
    coordinatesRow_.append(latitude_, true);
    coordinatesRow_.append(longitude_, true);
    pick_ = Gtk::manage(new PickCoordinatesButton(context, [this](GeoPoint p) { setPoint(p.latitude, p.longitude); }));
    pick_->set_valign(Gtk::ALIGN_START);
    coordinatesRow_.append(*pick_, false);
    coordinates_.pack_start(coordinatesRow_, false, false);
    body().pack_start(coordinates_, false, false);
}

// Latitude is checked into a variable first and longitude stands on the left of &&, so both checks
// run and both messages can show at once.
bool LocationEditor::validate() {
    bool lat = latitude_.validate();
    return longitude_.validate() && lat;
}

// Each entry whose text changes reports through updateLocation, so the first report can pair the
// new latitude with the old longitude; the second then carries the full point.
void LocationEditor::setPoint(double lat, double lon) {
    latitude_.entry().set_text(coordinateText(lat));
    longitude_.entry().set_text(coordinateText(lon));
}

// Reads all five entries anew, whichever one changed, since the form takes a whole location. The
// initializer must follow the member order of LocationTexts, as all five are strings and a swap
// would still compile.
void LocationEditor::updateLocation() {
    LocationTexts t{city_.entry().get_text(), region_.entry().get_text(), postalCode_.entry().get_text(),
                    latitude_.entry().get_text(), longitude_.entry().get_text()};
    // The form:: prefix is needed, because this method's own name hides the free function.
    if (onChanged_) onChanged_(form::updateLocation(t));
}

DescriptionEditor::DescriptionEditor(const PropertyHandler& h)
    : EditorFrame(h.icon, h.labelKey),
      onChanged_(h.onDescription),
      model_(h.storedDescription ? h.storedDescription() : std::nullopt),
      controller_(Gtk::TextBuffer::create()) {
    // The text is set before the handler is connected, so pre-filling does not count as an edit.
    controller_->set_text(model_.initialText());
    auto* area = Gtk::manage(new AdaptiveTextArea(controller_, text("enter-description")));
    body().pack_start(*area, false, false);
    observed_ = controller_->signal_changed().connect([this] {
        auto d = model_.textChanged(controller_->get_text());
        if (d && onChanged_) onChanged_(*d);
    });
}

// The buffer is reference-counted and controller() hands it out, so it may outlive the editor. Its
// handler captures this and has to be cut off first.
DescriptionEditor::~DescriptionEditor() { observed_.disconnect(); }

ParametersEditor::ParametersEditor(const PropertyHandler& h)
    : FieldFrameBox(Gtk::ORIENTATION_VERTICAL, 6),
      onChanged_(h.onParameters),
      model_(h.storedParameters ? h.storedParameters() : std::nullopt) {
    set_border_width(8);
    title_.set_markup("<b>" + Glib::Markup::escape_text(text("parameters")) + "</b>");
    title_.set_xalign(0);
    pack_start(title_, false, false);
    for (const auto& [key, kind] : ParametersEditorModel::parametersTypes()) {
        auto row = std::make_unique<Row>();
        row->key = key;
        // The callbacks below keep this raw pointer. It stays valid when rows_ grows, because the
        // vector moves the unique_ptrs and not the rows they own.
        Row* r = row.get();
        if (kind == ParametersEditorModel::ValueKind::flag) {
            auto* events = Gtk::manage(new Gtk::EventBox());
            auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
            auto* label = Gtk::manage(new Gtk::Label(text(key)));
            label->set_xalign(0);
            r->toggle = Gtk::manage(new Gtk::Switch());
            r->flag = std::make_unique<bloc::BooleanCubit>(model_.flag(key));
            r->toggle->set_active(r->flag->state());
            r->toggle->property_active().signal_changed().connect([this, r] {
                // The comparison ends the echo: when setFlag moves the switch itself, the row's
                // state already matches and nothing more happens.
                if (r->toggle->get_active() != r->flag->state()) setFlag(*r, r->toggle->get_active());
            });
            // A tap on the row beside the switch flips it too; the switch handles its own taps.
            events->signal_button_release_event().connect([this, r](GdkEventButton*) {
                setFlag(*r, !r->flag->state());
                return true;
            });
            // A label has no window of its own to receive button events, hence the event box
            // around it.
            events->add(*label);
            line->pack_start(*events, true, true);
            line->pack_start(*r->toggle, false, false);
            pack_start(*line, false, false);
        } else {
            // The name stays beside the field once the hint gives way to a value.
            auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
            auto* label = Gtk::manage(new Gtk::Label(text(key)));
            label->set_xalign(0);
            label->set_line_wrap(true);
            label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
            label->set_width_chars(12);
            label->set_max_width_chars(18);
            // Integer parameters share this branch with text ones, and both go into the map as
            // text.
            r->entry = Gtk::manage(new Gtk::Entry());
            r->entry->set_placeholder_text(text(key));
            r->entry->set_width_chars(8);  // a narrow window still fits the name and the field
            // Set before the signal is connected, so showing a stored value does not put the key
            // again or report it.
            r->entry->set_text(model_.value(key).value_or(""));
            r->entry->signal_changed().connect([this, r] {
                auto map = model_.put(r->key, r->entry->get_text());  // exactly as typed
                if (onChanged_) onChanged_(map);
            });
            label->set_mnemonic_widget(*r->entry);
            line->pack_start(*label, false, false);
            line->pack_start(*r->entry, true, true);
            pack_start(*line, false, false);
        }
        rows_.push_back(std::move(row));
    }
}

// The row's state must change before the switch does. For a tap beside a switch that is off,
// emit(true) comes first, then set_active(true) fires the switch's handler, which finds both equal
// and returns, leaving one put and one report.
void ParametersEditor::setFlag(Row& row, bool on) {
    row.flag->emit(on);
    if (row.toggle->get_active() != on) row.toggle->set_active(on);
    auto map = model_.setFlag(row.key, on);
    if (onChanged_) onChanged_(map);
}

// Null for an unknown key and also for a flag row, which has no entry; flagSwitch likewise gives
// null for a field row.
Gtk::Entry* ParametersEditor::entry(const std::string& key) {
    for (auto& r : rows_)
        if (r->key == key) return r->entry;
    return nullptr;
}

Gtk::Switch* ParametersEditor::flagSwitch(const std::string& key) {
    for (auto& r : rows_)
        if (r->key == key) return r->toggle;
    return nullptr;
}

PlaceholderBox::PlaceholderBox() { set_hexpand(true); }

void PlaceholderBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
    // A minimum of 1 lets a tight container shrink the box, while the natural size applies where
    // there is room.
    minimum = 1;
    natural = 400;
}

void PlaceholderBox::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = 1;
    natural = 400;
}

bool PlaceholderBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = get_allocated_width(), h = get_allocated_height();
    cr->set_source_rgba(0.45, 0.45, 0.5, 1);
    cr->set_line_width(1);
    cr->rectangle(0.5, 0.5, w - 1, h - 1);
    cr->move_to(0, 0);
    cr->line_to(w, h);
    cr->move_to(w, 0);
    cr->line_to(0, h);
    cr->stroke();
    return true;
}

}  // namespace pyrane::ui::form
