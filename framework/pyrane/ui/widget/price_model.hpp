#pragma once
// The price range picker's rules and the price tags' texts, without the toolkit.
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/records.hpp"
#include "pyrane/ui/widget/range_slider_model.hpp"

namespace pyrane::ui {

// The offered currencies, in order.
const std::vector<std::string>& currencies();

class PriceRangePickerModel {
public:
    static constexpr double kMin = 100, kMax = 100000, kStep = 100, kGap = 500;
    // Starts from `stored` (an update form's price) when given: the handles at its ends, kept
    // within the bounds and the gap, and its currency; else from 10000 to 20000 in "eur".
    explicit PriceRangePickerModel(const std::optional<model::PriceRange>& stored = std::nullopt);

    // A handle moved: stores both values and answers the range to report (none while no
    // currency is chosen).
    std::optional<model::PriceRange> move(RangeHandle handle, double value);
    // A currency chosen (or deselected): stored only; the next handle move reports it.
    void chooseCurrency(std::optional<std::string> currency) { currency_ = std::move(currency); }

    const RangeHandles& handles() const { return handles_; }
    const std::optional<std::string>& currency() const { return currency_; }

private:
    RangeHandles handles_;
    std::optional<std::string> currency_ = std::string("eur");
};

// "100 eur": the amount, a space, the currency as stored.
std::string priceTagText(const model::Price& price);

// What the range tag shows: a plain price tag for min = max, else the badge's text.
struct PriceRangeTagContent {
    bool plain = false;
    std::string text;
};
// `undisclosed` is the text shown for no range (already translated).
PriceRangeTagContent priceRangeTagContent(const std::optional<model::PriceRange>& range, const std::string& undisclosed);

}  // namespace pyrane::ui
