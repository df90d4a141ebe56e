#pragma once
// A small dialog that edits one text value: the field (Enter submits) and an "ok" button that
// submits the same text. It neither validates nor closes itself on a submit: its caller decides.
// It shows as a question does, a card over the dimmed window on the layer stack; Escape or a
// press beside the card closes it.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/ui/layers/layer_stack.hpp"
#include "pyrane/ui/widget/inputs.hpp"

namespace pyrane::ui {

class ChangeValueDialog {
public:
    // Opens on `layers`, which must outlive the dialog.
    explicit ChangeValueDialog(layers::LayerStack& layers);
    ~ChangeValueDialog();
    ChangeValueDialog(const ChangeValueDialog&) = delete;
    ChangeValueDialog& operator=(const ChangeValueDialog&) = delete;

    // Shows the dialog with `value` in its field.
    void open(const std::string& value, std::function<void(const std::string&)> onSubmit);
    void close();
    bool isOpen() const;
    Gtk::Entry& field() { return field_->entry(); }
    Gtk::Button& ok() { return *ok_; }
    const Gtk::Label& title() const { return title_; }
    Gtk::Box& card() { return card_; }

private:
    void submit(const std::string& text);
    layers::LayerStack* layers_;
    std::optional<layers::LayerId> shown_;
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label title_;
    Gtk::Label content_;  // a question's content row, empty here
    Gtk::Box actions_{Gtk::ORIENTATION_VERTICAL, 12};
    Glib::RefPtr<Gtk::EntryBuffer> controller_ = Gtk::EntryBuffer::create();
    std::unique_ptr<FormTextField> field_;
    std::unique_ptr<SubmitFormButton> ok_;
    std::function<void(const std::string&)> onSubmit_;
};

}  // namespace pyrane::ui
