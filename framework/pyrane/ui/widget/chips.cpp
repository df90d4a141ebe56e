/*
 * Draws the chip entry and keeps its widgets in step with ChipEntryModel, which decides what
 * becomes a chip. Typing and Enter go through the model to apply(), which adds the chip's view,
 * corrects the entry and then tells the owner. Backspace and the close icons remove from the model
 * first, then call removeChip() and deleted(). InputChoiceChips wraps this input in a labelled
 * frame and passes each list through a reporter that removes duplicates.
 */
#include "pyrane/ui/widget/chips.hpp"

#include <gdk/gdkkeysyms.h>

namespace pyrane::ui {

SimpleChipsInput::SimpleChipsInput(Added onAdded, Deleted onDeleted)
    : onAdded_(std::move(onAdded)), onDeleted_(std::move(onDeleted)) {
    installControlStyle();
    set_selection_mode(Gtk::SELECTION_NONE);
    set_column_spacing(6);
    set_row_spacing(6);
    set_max_children_per_line(256);
    set_homogeneous(false);
    entry_.set_has_frame(false);
    entry_.set_width_chars(8);
    entry_.set_hexpand(true);
    entry_.signal_changed().connect([this] { textChanged(); });
    entry_.signal_activate().connect([this] { apply(model_.onSubmit(entry_.get_text().raw())); });
    // Before the entry's own handler, so an empty entry's Backspace reaches the chips; a key
    // release is left alone.
    entry_.signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            if (event->keyval != GDK_KEY_BackSpace) return false;
            // Nothing comes back while the entry has text or no chip is left; the key then goes on
            // to the entry as usual.
            if (auto d = model_.onBackspace(entry_.get_text().raw())) {
                removeChip(d->index);
                deleted(*d);
                return true;
            }
            return false;
        },
        false);
    add(entry_);
}

Gtk::Button* SimpleChipsInput::closeButton(std::size_t index) {
    return index < closeButtons_.size() ? closeButtons_[index] : nullptr;
}

void SimpleChipsInput::textChanged() {
    // apply() sets the entry's text itself, which emits the same signal; without this guard the
    // correction would be taken for typing.
    if (settingText_) return;
    apply(model_.onTextChanged(entry_.get_text().raw()));
}

// The owner is called last, when views, model and entry already agree. For "red " the change holds
// an empty entry text and the added chip "red".
void SimpleChipsInput::apply(const ChipEntryModel::Change& change) {
    if (change.added) {
        auto* chip = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
        chip->get_style_context()->add_class("pyrane-chip");
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(change.added->text);  // plain text, whatever was typed
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->set_max_width_chars(40);
        auto* close = Gtk::manage(new Gtk::Button());
        close->set_relief(Gtk::RELIEF_NONE);
        close->set_image_from_icon_name(iconName(Icon::close), Gtk::ICON_SIZE_MENU);
        close->set_focus_on_click(false);
        // The chip is looked up by its widget because positions shift: after "a" goes from a, b,
        // c, the chip "c" is at 1, not 2.
        close->signal_clicked().connect([this, chip] {
            for (std::size_t i = 0; i < chipViews_.size(); ++i)
                if (chipViews_[i] == chip) {
                    if (auto d = model_.removeAt(i)) {
                        removeChip(i);
                        deleted(*d);
                    }
                    return;
                }
        });
        chip->pack_start(*label, false, false);
        chip->pack_start(*close, false, false);
        chip->show_all();
        auto* entryHolder = dynamic_cast<Gtk::FlowBoxChild*>(entry_.get_parent());
        // With two chips the entry sits at 2, so the new chip goes to 2 and the entry moves to 3.
        // Without a wrapper, -1 appends.
        insert(*chip, entryHolder ? entryHolder->get_index() : -1);  // just before the entry
        chipViews_.push_back(chip);
        closeButtons_.push_back(close);
    }
    if (change.entryText) {
        // Cleared after the change that ended the chip; the caret goes to the end of what stays.
        settingText_ = true;
        entry_.set_text(*change.entryText);
        entry_.set_position(-1);
        settingText_ = false;
    }
    if (change.added && onAdded_) onAdded_(model_.chips(), change.added->text);
}

// Both lists shrink at once, so their indexes match the model's again before the owner is told;
// only the widget's destruction waits.
void SimpleChipsInput::removeChip(std::size_t index) {
    if (index >= chipViews_.size()) return;
    Gtk::Widget* view = chipViews_[index];
    chipViews_.erase(chipViews_.begin() + static_cast<std::ptrdiff_t>(index));
    closeButtons_.erase(closeButtons_.begin() + static_cast<std::ptrdiff_t>(index));
    // The flow box wraps each child; the wrapper goes with it, after the click that may be
    // running inside it. The extra reference keeps it valid should the input go first.
    if (auto* holder = view->get_parent()) {
        GtkWidget* w = GTK_WIDGET(holder->gobj());
        g_object_ref(w);
        gtk_widget_hide(w);
        Glib::signal_idle().connect_once([w] {
            gtk_widget_destroy(w);
            g_object_unref(w);
        });
    }
    entry_.grab_focus();
}

// The owner gets the list after the removal, while the index is the place the chip had before it.
void SimpleChipsInput::deleted(const ChipEntryModel::Deleted& d) {
    if (onDeleted_) onDeleted_(model_.chips(), d.chip, d.index);
}

InputChoiceChips::InputChoiceChips(const std::string& label, Gtk::Widget* icon, Changed onChange)
    : FieldFrameBox(Gtk::ORIENTATION_VERTICAL, 6), onChange_(std::move(onChange)),
      input_([this](const std::vector<std::string>& chips, const std::string&) { changed(chips); },
             [this](const std::vector<std::string>& chips, const std::string&, std::size_t) { changed(chips); }) {
    if (icon) header_.pack_start(*icon, false, false);
    label_.set_text(label);
    label_.set_xalign(0);
    header_.pack_start(label_, false, false);
    pack_start(header_, false, false);
    pack_start(input_, true, true);
}

// No set comes back for an empty list before the first chip, so the owner is not called then.
// Later an empty set is reported like any other.
void InputChoiceChips::changed(const std::vector<std::string>& chips) {
    auto set = reporter_.onChips(chips);
    if (!set) return;
    queue_draw();
    if (onChange_) onChange_(*set);
}

}  // namespace pyrane::ui
