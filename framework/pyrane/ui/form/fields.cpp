/*
 * Provides the single checked text field and the small inputs built around it, along with the
 * check a form runs on submit. Typing passes the trimmed text to the field's callback, while
 * validate() runs the field's check and shows or hides the message below the entry. checkAll runs
 * the host's checks and then finds the first field to correct by looking for a visible message, so
 * message visibility is the state that links the two. The date input keeps its three lists in step
 * with a separate choice object.
 */
#include "pyrane/ui/form/fields.hpp"

#include <algorithm>

#include "pyrane/platform/localization.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

using service::InputValidator;

CheckedField::CheckedField(const std::string& hintKey, const std::string& icon, bool hidden, Check check,
                           std::function<void(std::string)> onChange, bool shadedIcon)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), check_(std::move(check)) {
    entry_.set_placeholder_text(text(hintKey));
    setFormIcon(entry_, icon, 16, shadedIcon);
    entry_.set_visibility(!hidden);
    // quiet_ is read at each signal and not at connection time, which is how prefill silences the
    // callback for a single set_text.
    entry_.signal_changed().connect([this, onChange = std::move(onChange)] {
        if (onChange && !quiet_) onChange(util::trim(std::string(entry_.get_text())));
    });
    message_.get_style_context()->add_class("error");
    message_.set_xalign(0);
    // Keeps show_all() on a parent from revealing the empty message; only showFixedMessage decides
    // whether it is visible.
    message_.set_no_show_all(true);
    pack_start(entry_, false, false);
    pack_start(message_, false, false);
}

// The check gets the text as typed, untrimmed, unlike the change callback. A field without a check
// passes, and any message it was showing is hidden.
bool CheckedField::validate() {
    auto key = check_ ? check_(std::string(entry_.get_text())) : std::nullopt;
    showMessage(key);
    return !key;
}

void CheckedField::prefill(const std::string& value) {
    quiet_ = true;
    entry_.set_text(value);
    quiet_ = false;
}

// Takes a key and translates it; showFixedMessage takes text that is ready to show.
void CheckedField::showMessage(const std::optional<std::string>& key) {
    showFixedMessage(key ? std::optional<std::string>(text(*key)) : std::nullopt);
}

void CheckedField::showFixedMessage(const std::optional<std::string>& shown) {
    message_.set_text(shown.value_or(""));
    message_.set_visible(shown.has_value());
}

namespace {

// The first field, in the order it is shown, whose message is up.
CheckedField* firstFailing(Gtk::Widget& root) {
    // A hidden branch is skipped whole, since a message inside it could be neither seen nor given
    // focus.
    if (!root.get_visible()) return nullptr;
    // The message's own visible flag marks a failed field, so the checks must have run before this
    // search.
    if (auto* field = dynamic_cast<CheckedField*>(&root); field && field->message().get_visible()) return field;
    auto* container = dynamic_cast<Gtk::Container*>(&root);
    if (!container) return nullptr;
    for (auto* child : container->get_children())
        if (auto* found = firstFailing(*child)) return found;
    return nullptr;
}

// Moves the nearest scrolling view around `target` just enough to show all of it, with a margin.
void scrollToShow(Gtk::Widget& target) {
    Gtk::Widget* up = target.get_parent();
    while (up && !dynamic_cast<Gtk::ScrolledWindow*>(up)) up = up->get_parent();
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(up);
    if (!scroller) return;
    // A scrolled window puts a child that cannot scroll by itself into a viewport; with any other
    // arrangement the offsets below would not apply.
    auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller->get_child());
    if (!viewport || !viewport->get_child()) return;
    int x = 0, y = 0;
    // Measured against the viewport's content and not the window, so y is on the same scale as the
    // adjustment's value.
    if (!target.translate_coordinates(*viewport->get_child(), 0, 0, x, y)) return;
    constexpr int kMargin = 16;
    auto adjustment = scroller->get_vadjustment();
    double top = y - kMargin, bottom = y + target.get_allocated_height() + kMargin;
    double value = adjustment->get_value(), page = adjustment->get_page_size();
    // With y 500, height 60, value 0 and page 400, top is 484 and bottom 576, so the view moves to
    // min(484, 176) = 176. For a field 500 high, bottom is 1016 and min(484, 616) keeps its top in
    // view. A field already in view moves nothing.
    if (top < value) adjustment->set_value(top);
    else if (bottom > value + page) adjustment->set_value(std::min(top, bottom - page));
}

// A scroll waiting for the frame that lays out the messages just shown.
struct PendingScroll {
    GtkWidget* target = nullptr;  // cleared when the field goes first
    gulong handler = 0;
    static void afterPaint(GdkFrameClock* clock, gpointer data) {
        auto* self = static_cast<PendingScroll*>(data);
        // Disconnected at once, because after-paint fires on each frame and this object is deleted
        // below.
        g_signal_handler_disconnect(clock, self->handler);
        if (self->target) {
            // The weak pointer must be removed before the delete, or the widget's later
            // destruction would write null into freed memory.
            g_object_remove_weak_pointer(G_OBJECT(self->target), reinterpret_cast<gpointer*>(&self->target));
            scrollToShow(*Glib::wrap(self->target));
        }
        delete self;
    }
};

// Messages just made visible change the layout, and positions are right only after the next frame.
// The scroll is therefore put off to after-paint, with the field held weakly in case it is
// destroyed in between.
void scrollToShowOnceLaidOut(Gtk::Widget& target) {
    auto clock = target.get_frame_clock();
    if (!clock) return;  // not on screen: nothing to scroll
    auto* pending = new PendingScroll;
    pending->target = GTK_WIDGET(target.gobj());
    g_object_add_weak_pointer(G_OBJECT(pending->target), reinterpret_cast<gpointer*>(&pending->target));
    pending->handler = g_signal_connect(clock->gobj(), "after-paint", G_CALLBACK(PendingScroll::afterPaint), pending);
    // Asks for a frame, so the handler runs even if nothing else needs drawing.
    gdk_frame_clock_request_phase(clock->gobj(), GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

}  // namespace

bool checkAll(const std::vector<std::function<bool()>>& checks, Gtk::Widget& form) {
    bool ok = true;
    // check() stands left of && so that it runs even after a failure, and all failing fields show
    // their messages in one go.
    for (const auto& check : checks) ok = check() && ok;
    if (ok) return true;
    // A check may fail without any visible field message; the form is then still refused, but
    // focus and scroll stay where they are.
    if (auto* field = firstFailing(form)) {
        field->entry().grab_focus();
        scrollToShowOnceLaidOut(*field);
    }
    return false;
}

PersonName::PersonName(std::function<void(std::string)> onFirst, std::function<void(std::string)> onLast)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8),
      first_("name", "", false, [](const std::string& v) { return InputValidator::validateFirstname(v); },
             std::move(onFirst)),
      last_("lastname", "", false, [](const std::string& v) { return InputValidator::validateLastname(v); },
            std::move(onLast)) {
    setFormIcon(icon_, "avatar-default-symbolic", 16, true);
    icon_.set_valign(Gtk::ALIGN_START);
    pack_start(icon_, false, false);
    pack_start(first_, true, true);
    pack_start(last_, true, true);
}

// Both names are checked before the results are combined, so a bad first name does not hide the
// message for the last.
bool PersonName::validate() {
    bool first = first_.validate();
    return last_.validate() && first;
}

SexSelector::SexSelector(std::function<void(model::Sex)> onChange) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text("who-are-you"));
    pack_start(*label, false, false);
    choice_.set_tooltip_text(platform::tr("select-option"));
    choice_.append("male", text("male"));
    choice_.append("female", text("female"));
    choice_.signal_changed().connect([this, onChange = std::move(onChange)] {
        auto id = choice_.get_active_id();
        // The id is empty while nothing is chosen. The ids are fixed words apart from the
        // translated labels, so the comparison below holds in any language.
        if (id.empty() || !onChange) return;
        onChange(id == "male" ? model::Sex::male : model::Sex::female);
    });
    pack_start(choice_, true, true);
}

BirthDateInput::BirthDateInput(std::function<void(model::DateTime)> onChange)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), onChange_(std::move(onChange)) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(platform::tr("date-of-birth"));
    pack_start(*label, false, false);
    day_.set_tooltip_text(platform::tr("day"));
    month_.set_tooltip_text(platform::tr("month"));
    year_.set_tooltip_text(platform::tr("year"));
    fillDays();
    auto months = model::DateTimeUtils::mounts();
    // The ids count from 1 while the list index counts from 0, so the first month has id "1".
    for (std::size_t m = 0; m < months.size(); ++m) month_.append(std::to_string(m + 1), months[m]);
    for (int y : model::DateTimeUtils::years()) year_.append(std::to_string(y), std::to_string(y));
    // stoi throws on an empty text, so each handler tests the active id before calling this.
    auto number = [](Gtk::ComboBoxText& box) { return std::stoi(std::string(box.get_active_id())); };
    day_.signal_changed().connect([this, number] {
        if (filling_ || day_.get_active_id().empty()) return;
        report(choice_.chooseDay(number(day_)));
    });
    month_.signal_changed().connect([this, number] {
        if (month_.get_active_id().empty()) return;
        // The choice takes the month before fillDays runs, because the days offered are read from
        // it. The date is reported last, once the list matches.
        auto date = choice_.chooseMonth(number(month_));
        fillDays();
        report(date);
    });
    year_.signal_changed().connect([this, number] {
        if (year_.get_active_id().empty()) return;
        auto date = choice_.chooseYear(number(year_));
        fillDays();
        report(date);
    });
    pack_start(day_, true, true);
    pack_start(month_, true, true);
    pack_start(year_, true, true);
}

// The day list follows the month and year; a day the choice cleared shows as unchosen.
void BirthDateInput::fillDays() {
    // Clearing the list and selecting a day both fire the day signal. Without this flag a refill
    // would be taken for the user choosing a day.
    filling_ = true;
    day_.remove_all();
    for (int d : choice_.offeredDays()) day_.append(std::to_string(d), std::to_string(d));
    if (choice_.day) day_.set_active_id(std::to_string(*choice_.day));
    filling_ = false;
}

void BirthDateInput::report(std::optional<model::DateTime> date) {
    if (date && onChange_) onChange_(*date);
}

}  // namespace pyrane::ui
