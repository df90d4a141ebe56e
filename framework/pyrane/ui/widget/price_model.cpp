#include "pyrane/ui/widget/price_model.hpp"

#include <cmath>
#include <limits>

#include "pyrane/util/text.hpp"

namespace pyrane::ui {

namespace {
// Handle values come from the slider's own finite range; this only guards the cast.
std::int64_t toInteger(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);  // cut towards zero
}
}  // namespace

const std::vector<std::string>& currencies() {
    static const std::vector<std::string> list{"usd", "eur", "pln"};
    return list;
}

PriceRangePickerModel::PriceRangePickerModel(const std::optional<model::PriceRange>& stored)
    : handles_(kMin, kMax, kStep, kGap, 10000, 20000) {
    if (!stored) return;
    // Through the handles' own rule: ends outside the bounds or closer than the gap are mended
    // as a drag would mend them. The upper end first, so a low stored minimum is not held back.
    handles_.move(RangeHandle::upper, kMax);
    handles_.move(RangeHandle::lower, static_cast<double>(stored->min));
    handles_.move(RangeHandle::upper, static_cast<double>(stored->max));
    currency_ = stored->currency;
}

std::optional<model::PriceRange> PriceRangePickerModel::move(RangeHandle handle, double value) {
    handles_.move(handle, value);
    if (!currency_) return std::nullopt;
    model::PriceRange r;
    r.min = toInteger(handles_.lower());
    r.max = toInteger(handles_.upper());
    r.currency = *currency_;
    return r;
}

std::string priceTagText(const model::Price& price) { return std::to_string(price.amount) + " " + price.currency; }

PriceRangeTagContent priceRangeTagContent(const std::optional<model::PriceRange>& range, const std::string& undisclosed) {
    if (!range) return {false, undisclosed};
    if (range->min == range->max) {
        model::Price p;
        p.amount = range->min;
        p.currency = range->currency;
        return {true, priceTagText(p)};
    }
    return {false, std::to_string(range->min) + "  -  " + std::to_string(range->max) + " " + util::toUpper(range->currency)};
}

}  // namespace pyrane::ui
