#include "pyrane/ui/widget/change_value_dialog.hpp"

#include "pyrane/ui/dialog.hpp"

namespace pyrane::ui {

ChangeValueDialog::ChangeValueDialog() {
    styleDialogLayer(*this, card_);
    title_.set_text(text("base-url"));
    title_.get_style_context()->add_class("title");
    FormTextField::Options options;
    options.controller = controller_;
    options.onSubmit = [this](const std::string& value) { submit(value); };
    field_ = std::make_unique<FormTextField>(std::move(options));
    ok_ = std::make_unique<SubmitFormButton>(text("ok"), [this] { submit(controller_->get_text()); });
    card_.pack_start(title_, false, false);
    card_.pack_start(*field_, false, false);
    card_.pack_start(*ok_, false, false);
    add(card_);
    card_.show_all();
}

void ChangeValueDialog::open(const std::string& value, std::function<void(const std::string&)> onSubmit) {
    controller_->set_text(value);
    onSubmit_ = std::move(onSubmit);
    show();
    field_->entry().grab_focus();
}

void ChangeValueDialog::submit(const std::string& value) {
    if (onSubmit_) onSubmit_(value);
}

}  // namespace pyrane::ui
