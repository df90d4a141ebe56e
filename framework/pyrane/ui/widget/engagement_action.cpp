/*
 * A button that swaps its prompt for the offer's phone number when clicked. The text lives in
 * holder_: a click emits the new text there, and the listener copies it to the label. The first
 * text is set by hand in the constructor, before the listener is attached.
 */
#include "pyrane/ui/widget/engagement_action.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/widget/display_models.hpp"

namespace pyrane::ui {

namespace {

std::string translate(const std::string& key) { return platform::tr(key); }

}  // namespace

EngagementAction::EngagementAction(const core::Context& parent, const model::Offer& offer)
    : context_(&parent),
      offer_(offer),
      holder_(std::make_shared<bloc::NullableStringCubit>(phoneButtonText(translate))) {
    context_.provide(holder_);
    get_style_context()->add_class("pyrane-engagement-action");
    set_halign(Gtk::ALIGN_START);
    // A fixed box: the text wraps inside it (a number without spaces breaks anywhere).
    text_.set_size_request(120, -1);
    // Keeps the label's natural width tiny, so the requested 120 decides and long text wraps
    // instead of widening the button.
    text_.set_max_width_chars(1);
    text_.set_line_wrap(true);
    text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    text_.set_justify(Gtk::JUSTIFY_CENTER);
    text_.set_xalign(0.5);
    Pango::AttrList attrs;
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    auto larger = Pango::Attribute::create_attr_scale(1.1);
    attrs.insert(bold);
    attrs.insert(larger);
    text_.set_attributes(attrs);
    text_.set_text(holder_->state().value_or(""));
    add(text_);
    auto alive = context_.liveness();
    watching_ = holder_->listen([this, alive](const std::optional<std::string>& state) {
        // Holds only a weak reference, so a late change finds the context gone or its flag cleared
        // and leaves text_ alone.
        auto still = alive.lock();
        if (still && *still) text_.set_text(state.value_or(""));
    });
    signal_clicked().connect([this] { holder_->emit(revealedPhoneText(offer_, translate)); });
}

EngagementAction::~EngagementAction() {
    // Cancelled before the close, so closing holder_ cannot call back into this widget.
    watching_.cancel();
    holder_->close();
}

}  // namespace pyrane::ui
