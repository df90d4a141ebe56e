#pragma once
// The framework's basic form inputs: text areas, the form text field, a labelled drop-down, a
// labelled checkbox and the wide submit button. Each reports through its creator's callbacks and
// keeps no model data of its own.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/inputs_model.hpp"

namespace pyrane::ui {

// A borderless multi-line text field over the creator's buffer, filling the height it is given,
// with a hint while it is empty.
class TextArea : public Gtk::Overlay {
public:
    TextArea(Glib::RefPtr<Gtk::TextBuffer> controller, const std::string& hint);
    ~TextArea() override;
    Gtk::TextView& view() { return view_; }
    const Gtk::Label& hint() const { return hint_; }

private:
    Glib::RefPtr<Gtk::TextBuffer> controller_;
    Gtk::ScrolledWindow scroll_;
    Gtk::TextView view_;
    Gtk::Label hint_;
    sigc::connection changed_;
};

// A text area whose box grows by 24 px per line over 80 (90 before the first change), up to a
// bound past which its text scrolls. The growth is animated over 500 ms when the desktop allows
// animations.
class AdaptiveTextArea : public Gtk::Box {
public:
    AdaptiveTextArea(Glib::RefPtr<Gtk::TextBuffer> controller, const std::string& hint);
    ~AdaptiveTextArea() override;
    // The height the box is heading for, and the one it has now.
    double targetHeight() const { return model_.height(); }
    double shownHeight() const { return shown_; }
    TextArea& area() { return area_; }

private:
    void changed();
    void step();
    Glib::RefPtr<Gtk::TextBuffer> controller_;
    AdaptiveTextAreaModel model_;
    TextArea area_;
    double shown_ = 0, from_ = 0;
    core::Duration started_{0};
    core::TimerHandle timer_;
    sigc::connection changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A single-line form field with an outlined border, a hint, a prefix icon and a validator whose
// message shows under it.
class FormTextField : public Gtk::Box {
public:
    using Validator = std::function<std::optional<std::string>(const std::string&)>;
    struct Options {
        Glib::RefPtr<Gtk::EntryBuffer> controller;  // the creator's; else the initial value is used
        Validator validator;
        std::function<void(const std::string&)> onChange;
        std::function<void(const std::string&)> onSubmit;
        std::string initialValue;
        bool obscure = false;
        std::string hint;
        std::optional<Icon> prefixIcon;
        int lines = 1;
    };
    explicit FormTextField(Options options);
    // Runs the validator, shows or hides its message and answers whether the text is valid.
    bool validate();
    Gtk::Entry& entry() { return entry_; }
    const Gtk::Label& error() const { return error_; }
    std::string text() const { return entry_.get_text(); }

private:
    Options options_;
    Gtk::Entry entry_;
    Gtk::Label error_;
};

// The slice of a select that does not depend on its value type.
class SelectOptionBase : public FieldFrameBox {
public:
    // The drop-down's width now applied (none: unbounded, on a line of its own).
    std::optional<double> dropDownWidth() const { return applied_; }
    Gtk::MenuButton& dropDown() { return button_; }
    const Gtk::Label& shown() const { return shown_; }
    // Chooses the item at `index`, as clicking it in the menu does.
    void choose(std::size_t index);
    std::size_t itemCount() const { return items_.size(); }

protected:
    SelectOptionBase(Icon icon, const std::string& title, const std::string& hint,
                     std::vector<std::string> itemLabels, std::optional<std::size_t> selected);
    virtual void chosen(std::size_t index) = 0;

private:
    void place(int available);
    std::string title_;
    Gtk::Box wrap_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label titleLabel_;
    Gtk::MenuButton button_;
    Gtk::Label shown_;
    Gtk::Menu menu_;
    std::vector<std::string> items_;
    std::optional<double> applied_;
    std::unique_ptr<WidthLayout> layout_;
};

// A labelled drop-down over the items' labels and values, in order.
template <class T>
class SelectOption : public SelectOptionBase {
public:
    using Items = std::vector<std::pair<std::string, T>>;
    SelectOption(Icon icon, const std::string& title, const std::string& hint, Items items,
                 std::optional<T> selected, std::function<void(const T&)> onChanged)
        : SelectOptionBase(icon, title, hint, labels(items), indexOf(items, selected)),
          items_(std::move(items)),
          onChanged_(std::move(onChanged)) {}

protected:
    void chosen(std::size_t index) override {
        if (onChanged_ && index < items_.size()) onChanged_(items_[index].second);
    }

private:
    static std::vector<std::string> labels(const Items& items) {
        std::vector<std::string> out;
        for (const auto& [label, value] : items) out.push_back(label);
        return out;
    }
    static std::optional<std::size_t> indexOf(const Items& items, const std::optional<T>& selected) {
        if (!selected) return std::nullopt;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].second == *selected) return i;
        return std::nullopt;
    }
    Items items_;
    std::function<void(const T&)> onChanged_;
};

// A row of a checkbox and its title. Nothing is reported before the first toggle.
class CheckboxInput : public Gtk::CheckButton {
public:
    CheckboxInput(const std::string& title, bool initial, std::function<void(bool)> onChanged);
    bool checked() const { return checked_; }

private:
    bool checked_;
    std::function<void(bool)> onChanged_;
};

// An outlined button whose label box is window width − 500 wide, within 200 to 1200; disabled
// without a callback.
class SubmitFormButton : public Gtk::Button {
public:
    SubmitFormButton(const std::string& label, std::function<void()> onPressed);
    int labelBoxWidth() const { return layout_.applied() < 0 ? -1 : static_cast<int>(submitLabelWidth(layout_.applied())); }
    const Gtk::Label& label() const { return label_; }

private:
    WidthBox box_{Gtk::ORIENTATION_HORIZONTAL, 0, 200};
    Gtk::Label label_;
    WidthLayout layout_;
};

}  // namespace pyrane::ui
