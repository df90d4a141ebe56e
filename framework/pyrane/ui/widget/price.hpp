#pragma once
// Price entry and display: the currency choice, the price range picker and the price tags.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/ui/widget/chips.hpp"
#include "pyrane/ui/widget/price_model.hpp"
#include "pyrane/ui/widget/range_slider.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

// The currencies as single-choice chips, once their list has come.
class CurrencyPicker : public Gtk::Box {
public:
    using Changed = std::function<void(const std::optional<std::string>&)>;
    CurrencyPicker(const core::Context& parent, Changed onChanged, std::optional<std::string> initial);
    const std::optional<std::string>& currency() const { return currency_; }
    // The chips, once shown (null while the list is pending).
    SingleChoiceChips<std::string>* chips() const { return chips_; }

private:
    core::Context context_;
    Changed onChanged_;
    std::optional<std::string> currency_;
    SingleChoiceChips<std::string>* chips_ = nullptr;
    std::unique_ptr<FutureDataBuilder<std::vector<std::string>>> list_;
};

// The title, a two-handle slider from 100 to 100000 in steps of 100, and the currency choice.
class PriceRangePicker : public FieldFrameBox {
public:
    // `stored`: the price the form already holds, shown without being reported back.
    PriceRangePicker(const core::Context& parent, std::function<void(const model::PriceRange&)> onChange,
                     const std::optional<model::PriceRange>& stored = std::nullopt);
    RangeSlider& slider() { return slider_; }
    CurrencyPicker& currencies() { return currencyPicker_; }
    const PriceRangePickerModel& model() const { return model_; }

private:
    PriceRangePickerModel model_;
    std::function<void(const model::PriceRange&)> onChange_;
    Gtk::Label title_;
    RangeSlider slider_;
    CurrencyPicker currencyPicker_;
};

class PriceTag : public Gtk::Label {
public:
    explicit PriceTag(const model::Price& price);
};

// A plain price tag when the range is one amount, else a dark badge with a money icon.
class PriceRangeTag : public Gtk::Box {
public:
    explicit PriceRangeTag(const std::optional<model::PriceRange>& range);
    std::string shownText() const { return text_; }

private:
    std::string text_;
};

}  // namespace pyrane::ui
