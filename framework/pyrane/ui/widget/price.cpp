/*
 * Builds the currency chips, the price range picker and the two price tags on top of the rules in
 * the price model. In the picker, a slider drag goes through the model, which answers a range to
 * report, while a chip choice is only stored there until the next drag. The tags are filled once
 * in their constructors and have no way to update, so a changed price needs a new tag.
 */
#include "pyrane/ui/widget/price.hpp"

#include "pyrane/ui/dialog.hpp"

namespace pyrane::ui {

CurrencyPicker::CurrencyPicker(const core::Context& parent, Changed onChanged, std::optional<std::string> initial)
    : context_(&parent), onChanged_(std::move(onChanged)), currency_(std::move(initial)) {
    // The list is a pending value that completes at once.
    auto pending = core::Task<std::optional<std::vector<std::string>>>::fromValue(currencies());
    // The builder's lambda uses chips_, currency_ and onChanged_ through this. list_ is declared
    // after them, so it is destroyed first and cannot outlive what it reads.
    list_ = std::make_unique<FutureDataBuilder<std::vector<std::string>>>(
        context_, pending, [this](const core::Context&, const std::vector<std::string>& codes) -> Gtk::Widget* {
            // Starting from currency_ rather than the initial argument means that chips built
            // again would show the latest choice.
            chips_ = Gtk::manage(new SingleChoiceChips<std::string>(
                codes, currency_, [](const std::string& code) { return code; },
                [this](const std::optional<std::string>& chosen) {
                    // The listener runs before currency_ changes, so it must use its argument:
                    // currency() still answers the previous choice here.
                    if (onChanged_) onChanged_(chosen);
                    currency_ = chosen;
                },
                shadedIcon(Icon::monetization, Gradients::currency()), text("select-currency")));
            return chips_;
        });
    pack_start(*list_, true, true);
}

// The slider and the currency picker are initialised from model_, so model_ must stay declared
// before both.
PriceRangePicker::PriceRangePicker(const core::Context& parent, std::function<void(const model::PriceRange&)> onChange,
                                   const std::optional<model::PriceRange>& stored)
    : FieldFrameBox(Gtk::ORIENTATION_VERTICAL, 8), model_(stored), onChange_(std::move(onChange)),
      slider_(model_.handles(),
              [this](RangeHandle handle, double value) {
                  // The slider and the model hold separate handles. They start equal and take the
                  // same raw value on every drag, which keeps them in step. The model is moved
                  // even when there is no listener.
                  if (auto range = model_.move(handle, value); range && onChange_) onChange_(*range);
              }),
      currencyPicker_(parent, [this](const std::optional<std::string>& c) { model_.chooseCurrency(c); },
                      model_.currency()) {
    title_.set_text(text("price"));
    title_.set_xalign(0);
    pack_start(title_, false, false);
    pack_start(slider_, false, false);
    pack_start(currencyPicker_, false, false);
}

PriceTag::PriceTag(const model::Price& price) {
    set_text(priceTagText(price));
    set_xalign(0);
}

PriceRangeTag::PriceRangeTag(const std::optional<model::PriceRange>& range) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6) {
    installControlStyle();
    auto content = priceRangeTagContent(range, text("undisclosed"));
    text_ = content.text;
    // Plain is set only for a present range whose ends are equal, so range can be dereferenced
    // without a test. A range of 500 to 500 in "eur" shows "500 eur".
    if (content.plain) {
        model::Price p;
        p.amount = range->min;
        p.currency = range->currency;
        pack_start(*Gtk::manage(new PriceTag(p)), false, false);
        return;
    }
    get_style_context()->add_class("pyrane-price-badge");
    set_halign(Gtk::ALIGN_START);
    pack_start(*Gtk::manage(new IconView(Icon::money, 16, 0xFFFFFFFF)), false, false);
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(content.text);
    // Bold is an attribute over plain text, not markup, so characters such as & or < in the text
    // need no escaping.
    Pango::AttrList attrs;
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    attrs.insert(bold);
    label->set_attributes(attrs);
    pack_start(*label, false, false);
}

}  // namespace pyrane::ui
