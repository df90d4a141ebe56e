#pragma once
// The offer card's and the offer sections' rules, free of GTK: how the card's groups sit at a
// window width, its thumbnail, the "new" badge, the parameter table's texts, the home grid's
// columns and cells, and the one-fetch-at-a-time gate of the paged lists.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// Row-form cards spread their title group and price apart in windows wider than this.
inline constexpr double kOfferSpreadAbove = 680;
// The remove button sits centred beside its entry in windows wider than this, else at the top.
inline constexpr double kRemoveCentredAbove = 720;
// The offer header's groups start at the left from this width on, else they are centred.
inline constexpr double kHeaderStartFrom = 500;
// An offer is new for this long after its creation.
inline constexpr std::chrono::seconds kNewOfferAge{172800};

bool offerEntrySpread(double windowWidth, bool tile);
bool removeButtonCentred(double windowWidth);
// The box of an entry beside its remove button: the window less 64 and 8, never below 0.
double removeEntryWidth(double windowWidth);
bool offerHeaderStartAligned(double windowWidth);
// The thumbnail's side: a fifth and a half of the window, at least 1 (a picture needs a pixel).
int offerThumbnailSize(double windowWidth);
// The card's picture: the first media source of an offer that has an id; none otherwise.
std::optional<std::string> offerThumbnail(const model::Offer& offer);
bool showsNewTag(const model::DateTime& createdAt, std::chrono::system_clock::time_point now);

// The wall clock the offer header reads for the "new" badge; provided on a context above the
// pages (tests fix it), else the system's.
struct OfferClock {
    std::function<std::chrono::system_clock::time_point()> now;
};

struct ParameterRow {
    std::string name, value;
    bool operator==(const ParameterRow&) const = default;
};
// One row per entry in map order: the key translated and capitalised, and the value ("true" and
// "false" read as the translated "yes" and "no") capitalised. Empty texts stay empty.
std::vector<ParameterRow> parameterRows(const std::optional<model::TextMap>& parameters,
                                        const std::function<std::string(std::string_view)>& translate);

// Grid columns of the home page: 3 in windows wider than 1000, else 2.
int homeGridColumns(double windowWidth);
inline constexpr double kGridSpacing = 8;
inline constexpr double kGridCellAspect = 0.85;  // width / height
struct GridCell {
    double width = 0, height = 0;
};
// A cell of `columns` across `width` with the grid's spacing between them, never below 0.
GridCell homeGridCell(double width, int columns);
// "switch-to-list-view" in grid mode, "switch-to-grid-view" in list mode.
std::string layoutSwitchTooltipKey(bool grid);
// The end of a scrolled list is reached once the position is at least upper - page size.
bool atListEnd(double value, double upper, double pageSize);

// Lets one fetch run at a time: a trigger while one is pending is dropped, not queued.
class SingleFlight {
public:
    bool tryStart() {
        if (busy_) return false;
        busy_ = true;
        return true;
    }
    void finish() { busy_ = false; }
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
};

}  // namespace pyrane::ui
