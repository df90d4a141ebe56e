/*
 * Puts a text field and an ok button on a question card and shows it on the layer stack. Enter and
 * the button both lead to submit(), which passes the text to the callback of the latest open().
 * shown_ holds the layer's id while the card is up.
 */
#include "pyrane/ui/widget/change_value_dialog.hpp"

#include "pyrane/ui/dialog.hpp"

namespace pyrane::ui {

ChangeValueDialog::ChangeValueDialog(layers::LayerStack& layers) : layers_(&layers) {
    FormTextField::Options options;
    options.controller = controller_;
    options.onSubmit = [this](const std::string& value) { submit(value); };
    field_ = std::make_unique<FormTextField>(std::move(options));
    ok_ = std::make_unique<SubmitFormButton>(text("ok"), [this] { submit(controller_->get_text()); });
    actions_.pack_start(*field_, false, false);
    actions_.pack_start(*ok_, false, false);
    // The field and the button take the place of a question's row of actions.
    layoutQuestion(card_, title_, content_, actions_, text("base-url"), "");
    actions_.set_halign(Gtk::ALIGN_FILL);
    card_.set_size_request(360, -1);
}

ChangeValueDialog::~ChangeValueDialog() { close(); }

void ChangeValueDialog::open(const std::string& value, std::function<void(const std::string&)> onSubmit) {
    controller_->set_text(value);
    onSubmit_ = std::move(onSubmit);
    // When already open, only the text and the callback are replaced; the card is not pushed
    // twice.
    if (!isOpen()) shown_ = layers_->push(card_, questionLayer(), [this] { shown_.reset(); });
    field_->entry().grab_focus();
}

void ChangeValueDialog::close() {
    if (!shown_) return;
    // The id is copied and shown_ reset first, so the state is settled before the stack's closing
    // callback can run.
    auto id = *shown_;
    shown_.reset();
    layers_->close(id);
}

bool ChangeValueDialog::isOpen() const { return shown_ && layers_->isOpen(*shown_); }

void ChangeValueDialog::submit(const std::string& value) {
    if (onSubmit_) onSubmit_(value);
}

}  // namespace pyrane::ui
