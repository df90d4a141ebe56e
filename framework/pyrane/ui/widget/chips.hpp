#pragma once
// Chip controls: the free-text tag entry and the single choice among fixed values.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pyrane/ui/widget/chips_model.hpp"
#include "pyrane/ui/widget/decorations.hpp"

namespace pyrane::ui {

// Chips in a wrapping flow, the entry always last. A space ends a chip, Enter submits the whole
// text as one, Backspace in an empty entry removes the last chip, a chip's close icon removes it.
class SimpleChipsInput : public Gtk::FlowBox {
public:
    using Added = std::function<void(const std::vector<std::string>& chips, const std::string& added)>;
    using Deleted = std::function<void(const std::vector<std::string>& chips, const std::string& removed, std::size_t index)>;
    SimpleChipsInput(Added onAdded, Deleted onDeleted);
    Gtk::Entry& entry() { return entry_; }
    const std::vector<std::string>& chips() const { return model_.chips(); }
    // The close button of the chip at `index` (null past the end).
    Gtk::Button* closeButton(std::size_t index);

private:
    void textChanged();
    void apply(const ChipEntryModel::Change& change);
    void removeChip(std::size_t index);
    void deleted(const ChipEntryModel::Deleted& d);
    ChipEntryModel model_;
    Added onAdded_;
    Deleted onDeleted_;
    Gtk::Entry entry_;
    std::vector<Gtk::Widget*> chipViews_;
    std::vector<Gtk::Button*> closeButtons_;
    bool settingText_ = false;
};

// A labelled tag entry inside the form-field frame; reports the set of chips (entry order, each
// text once) after every change but the first while nothing has been entered.
class InputChoiceChips : public FieldFrameBox {
public:
    using Changed = std::function<void(const std::vector<std::string>& set)>;
    InputChoiceChips(const std::string& label, Gtk::Widget* icon, Changed onChange);
    SimpleChipsInput& input() { return input_; }
    bool pristine() const { return reporter_.pristine(); }

private:
    void changed(const std::vector<std::string>& chips);
    ChipReporter reporter_;
    Changed onChange_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label label_;
    SimpleChipsInput input_;
};

// Fixed values as toggle chips, at most one selected; tapping the selected one selects nothing.
template <class T>
class SingleChoiceChips : public FieldFrameBox {
public:
    SingleChoiceChips(std::vector<T> values, std::optional<T> initial, std::function<std::string(const T&)> label,
                      std::function<void(const std::optional<T>&)> onSelected, Gtk::Widget* icon,
                      const std::string& title)
        : FieldFrameBox(Gtk::ORIENTATION_VERTICAL), values_(std::move(values)), selected_(std::move(initial)),
          onSelected_(std::move(onSelected)) {
        flow_.set_selection_mode(Gtk::SELECTION_NONE);
        flow_.set_column_spacing(8);
        flow_.set_row_spacing(8);
        flow_.set_max_children_per_line(64);
        if (icon) header_.pack_start(*icon, false, false);
        title_.set_text(title);
        header_.pack_start(title_, false, false);
        flow_.add(header_);
        for (std::size_t i = 0; i < values_.size(); ++i) {
            auto* chip = Gtk::manage(new Gtk::ToggleButton(label ? label(values_[i]) : std::string()));
            chip->get_style_context()->add_class("pyrane-chip");
            chip->signal_toggled().connect([this, i] { toggled(i); });
            chips_.push_back(chip);
            flow_.add(*chip);
        }
        sync();
        pack_start(flow_, true, true);
        set_hexpand(true);
    }
    const std::optional<T>& selected() const { return selected_; }
    std::vector<Gtk::ToggleButton*> chips() const { return chips_; }

private:
    void toggled(std::size_t i) {
        if (syncing_) return;
        if (chips_[i]->get_active())
            selected_ = values_[i];
        else if (selected_ && *selected_ == values_[i])
            selected_.reset();
        sync();
        if (onSelected_) onSelected_(selected_);
    }
    void sync() {
        syncing_ = true;
        for (std::size_t i = 0; i < values_.size(); ++i) chips_[i]->set_active(selected_ && *selected_ == values_[i]);
        syncing_ = false;
    }
    std::vector<T> values_;
    std::optional<T> selected_;
    std::function<void(const std::optional<T>&)> onSelected_;
    Gtk::FlowBox flow_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label title_;
    std::vector<Gtk::ToggleButton*> chips_;
    bool syncing_ = false;
};

}  // namespace pyrane::ui
