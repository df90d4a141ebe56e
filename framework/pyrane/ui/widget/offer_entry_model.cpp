/*
 * Works out the numbers, flags and texts that offer cards, offer pages and the home grid show. The
 * functions share no state and do not call one another, so their order does not matter. Missing
 * media, an absent parameter map or zero columns give an ordinary result, not an error.
 */
#include "pyrane/ui/widget/offer_entry_model.hpp"

#include <algorithm>
#include <cmath>

#include "pyrane/util/text.hpp"

namespace pyrane::ui {

bool offerEntrySpread(double windowWidth, bool tile) { return !tile && windowWidth > kOfferSpreadAbove; }

bool removeButtonCentred(double windowWidth) { return windowWidth > kRemoveCentredAbove; }

double removeEntryWidth(double windowWidth) { return std::max(0.0, windowWidth - 64 - 8); }

bool offerHeaderStartAligned(double windowWidth) { return windowWidth >= kHeaderStartFrom; }

int offerThumbnailSize(double windowWidth) {
    // Converting NaN or infinity to int is undefined, so this test must stay ahead of the cast,
    // which cuts the fraction: 1000 / 5.5 gives 181.
    if (!std::isfinite(windowWidth)) return 1;
    return std::max(1, int(windowWidth / 5.5));
}

std::optional<std::string> offerThumbnail(const model::Offer& offer) {
    if (!offer.id || !offer.media || offer.media->items.empty()) return std::nullopt;
    return offer.media->items.front();
}

bool showsNewTag(const model::DateTime& createdAt, std::chrono::system_clock::time_point now) {
    // The comparison is strict: an offer exactly kNewOfferAge old has lost its badge, while one
    // dated ahead of the clock has it.
    return createdAt.utc + kNewOfferAge > now;
}

std::vector<ParameterRow> parameterRows(const std::optional<model::TextMap>& parameters,
                                        const std::function<std::string(std::string_view)>& translate) {
    std::vector<ParameterRow> rows;
    if (!parameters) return rows;
    // An empty key never reaches the translator.
    auto shown = [&](std::string_view text) { return text.empty() ? std::string() : util::capitalize(translate(text)); };
    for (const auto& [key, value] : *parameters) {
        std::string v;
        // Only these exact lower-case spellings count as flags; other values are capitalised but
        // not translated.
        if (value == "true") v = util::capitalize(translate("yes"));
        else if (value == "false") v = util::capitalize(translate("no"));
        else v = util::capitalize(value);
        rows.push_back({shown(key), std::move(v)});
    }
    return rows;
}

int homeGridColumns(double windowWidth) { return windowWidth > 1000 ? 3 : 2; }

GridCell homeGridCell(double width, int columns) {
    columns = std::max(1, columns);
    // There is one gap fewer than columns: 616 across 3 columns gives (616 - 16) / 3 = 200.
    double w = (width - kGridSpacing * (columns - 1)) / columns;
    if (!std::isfinite(w) || w < 0) w = 0;
    return {w, w / kGridCellAspect};
}

std::string layoutSwitchTooltipKey(bool grid) { return std::string("switch-to-") + (grid ? "list" : "grid") + "-view"; }

// A list shorter than its page is at its end without scrolling: 0 >= 300 - 400.
bool atListEnd(double value, double upper, double pageSize) { return value >= upper - pageSize; }

}  // namespace pyrane::ui
