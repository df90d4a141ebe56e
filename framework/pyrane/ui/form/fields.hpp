#pragma once
// The one-line fields and person rows the form editors are made of: a checked field, the
// first and last name pair, the sex choice and the birth-date choice.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/registration.hpp"

namespace pyrane::ui {

// A one-line field with its check's message under it.
class CheckedField : public Gtk::Box {
public:
    using Check = std::function<std::optional<std::string>(const std::string&)>;
    // `shadedIcon`: the icon painted with the form editors' gradient.
    CheckedField(const std::string& hintKey, const std::string& icon, bool hidden, Check check,
                 std::function<void(std::string)> onChange, bool shadedIcon = false);
    // Shows the check's message; true when the field passes.
    bool validate();
    // Shows a value the form already holds without reporting it back.
    void prefill(const std::string& value);
    // Shows `key`'s message, or hides it when none.
    void showMessage(const std::optional<std::string>& key);
    // Shows a fixed text as the message, untranslated.
    void showFixedMessage(const std::optional<std::string>& shown);
    Gtk::Entry& entry() { return entry_; }
    const Gtk::Label& message() const { return message_; }

private:
    Gtk::Entry entry_;
    Gtk::Label message_;
    Check check_;
    bool quiet_ = false;
};

// Runs every check of a form (each field shows its own message, not just the first). When one
// fails, the first field below `form` that shows a message is scrolled into the view around it
// once laid out, and its entry takes the focus. True when all pass.
bool checkAll(const std::vector<std::function<bool()>>& checks, Gtk::Widget& form);

// First and last name side by side, after a person icon.
class PersonName : public Gtk::Box {
public:
    PersonName(std::function<void(std::string)> onFirst, std::function<void(std::string)> onLast);
    bool validate();
    CheckedField& first() { return first_; }
    CheckedField& last() { return last_; }

private:
    Gtk::Image icon_;
    CheckedField first_, last_;
};

class SexSelector : public Gtk::Box {
public:
    explicit SexSelector(std::function<void(model::Sex)> onChange);
    Gtk::ComboBoxText& choice() { return choice_; }

private:
    Gtk::ComboBoxText choice_;
};

// Day, month and year; only days the chosen month and year have are offered.
class BirthDateInput : public Gtk::Box {
public:
    explicit BirthDateInput(std::function<void(model::DateTime)> onChange);
    Gtk::ComboBoxText& day() { return day_; }
    Gtk::ComboBoxText& month() { return month_; }
    Gtk::ComboBoxText& year() { return year_; }
    const model::BirthDateChoice& choice() const { return choice_; }

private:
    void fillDays();
    void report(std::optional<model::DateTime> date);
    model::BirthDateChoice choice_;
    std::function<void(model::DateTime)> onChange_;
    bool filling_ = false;
    Gtk::ComboBoxText day_, month_, year_;
};

}  // namespace pyrane::ui
