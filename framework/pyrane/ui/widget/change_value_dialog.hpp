#pragma once
// A small dialog that edits one text value: the field (Enter submits) and an "ok" button that
// submits the same text. It neither validates nor closes itself: its caller decides.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "pyrane/ui/widget/inputs.hpp"

namespace pyrane::ui {

class ChangeValueDialog : public Gtk::EventBox {
public:
    ChangeValueDialog();
    // Shows the dialog with `value` in its field.
    void open(const std::string& value, std::function<void(const std::string&)> onSubmit);
    Gtk::Entry& field() { return field_->entry(); }
    Gtk::Button& ok() { return *ok_; }
    const Gtk::Label& title() const { return title_; }

private:
    void submit(const std::string& text);
    Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 12};
    Gtk::Label title_;
    Glib::RefPtr<Gtk::EntryBuffer> controller_ = Gtk::EntryBuffer::create();
    std::unique_ptr<FormTextField> field_;
    std::unique_ptr<SubmitFormButton> ok_;
    std::function<void(const std::string&)> onSubmit_;
};

}  // namespace pyrane::ui
