// The offer card's and the offer page's rules without a display: where the groups sit at a width,
// the thumbnail, the "new" badge, the parameter texts, the home grid and the paging gate.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "pyrane/ui/widget/offer_entry_model.hpp"

using namespace pyrane;
using namespace pyrane::ui;

namespace {
// An empty media list leaves o.media unset rather than holding an empty set, so the "no media"
// case below tests the missing value.
model::Offer offerWith(std::optional<std::string> id, std::vector<std::string> media) {
    model::Offer o;
    o.id = std::move(id);
    if (!media.empty()) {
        model::TextSet set;
        for (auto& m : media) set.insert(m);
        o.media = set;
    }
    return o;
}
}  // namespace

TEST(FrameworkOfferRules, WhereTheGroupsSitAtAWidth) {
    struct Case {
        const char* what;
        bool got, expected;
    };
    // Every rule is evaluated while the table is built; the loop only compares and names the
    // failing row. Bounds are probed from both sides, so a change between > and >= shows up: 680
    // still centres and 681 spreads, while 499 centres and 500 already starts.
    for (const Case& c : std::vector<Case>{
             {"row form at 700 spreads", offerEntrySpread(700, false), true},
             {"tile form at 700 centres", offerEntrySpread(700, true), false},
             {"row form at 680 centres", offerEntrySpread(680, false), false},
             {"row form at 681 spreads", offerEntrySpread(681, false), true},
             {"remove button centred at 721", removeButtonCentred(721), true},
             {"remove button at the top at 720", removeButtonCentred(720), false},
             {"header starts at 500", offerHeaderStartAligned(500), true},
             {"header centred at 499", offerHeaderStartAligned(499), false},
             {"2 grid columns at 1000", homeGridColumns(1000) == 2, true},
             {"3 grid columns at 1001", homeGridColumns(1001) == 3, true},
         })
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FrameworkOfferRules, WidthFormulasClampInNarrowWindows) {
    struct Case {
        const char* what;
        double got, expected;
    };
    // The entry width is the room less 72, so 800 gives 728, and anything narrower than 72 stops
    // at 0 instead of going negative. A thumbnail never drops below 1, even when the width is NaN.
    // Two cells of 400 leave 8 of the 808 over, and a cell's height is its width divided by 0.85.
    for (const Case& c : std::vector<Case>{
             {"entry beside the remove button at 800", removeEntryWidth(800), 728},
             {"entry beside the remove button at 72", removeEntryWidth(72), 0},
             {"entry beside the remove button at 1", removeEntryWidth(1), 0},
             {"thumbnail at 1100", double(offerThumbnailSize(1100)), 200},
             {"thumbnail at 1", double(offerThumbnailSize(1)), 1},
             {"thumbnail at no width", double(offerThumbnailSize(std::nan(""))), 1},
             {"grid cell of 2 in 808", homeGridCell(808, 2).width, 400},
             {"grid cell height of 2 in 808", homeGridCell(808, 2).height, 400 / 0.85},
             {"grid cell of 3 in 10", homeGridCell(10, 3).width, 0},
             {"grid cell height of 3 in 10", homeGridCell(10, 3).height, 0},
         })
        EXPECT_DOUBLE_EQ(c.got, c.expected) << c.what;
}

TEST(FrameworkOfferRules, ThumbnailIsTheFirstMediaOfAnOfferWithAnId) {
    EXPECT_EQ(offerThumbnail(offerWith("o1", {"a", "b", "c"})), "a");
    EXPECT_EQ(offerThumbnail(offerWith("o1", {})), std::nullopt);
    // Media alone is not enough: without an id the offer has no thumbnail.
    EXPECT_EQ(offerThumbnail(offerWith(std::nullopt, {"a"})), std::nullopt);
}

TEST(FrameworkOfferRules, NewBadgeUnderFortyEightHours) {
    // A fixed noon keeps the result independent of the machine's clock: 47 hours earlier is 13:00
    // on 8 May, 48 hours earlier is 12:00 that day.
    auto now = std::chrono::sys_days{std::chrono::year{2026} / 5 / 10} + std::chrono::hours(12);
    auto created = [&](std::chrono::hours ago) {
        model::DateTime t;
        // A negative age puts the creation time after now. The cast only refines whole hours to
        // microseconds, so the 48-hour case stays exactly equal.
        t.utc = std::chrono::time_point_cast<std::chrono::microseconds>(now - ago);
        return t;
    };
    EXPECT_TRUE(showsNewTag(created(std::chrono::hours(47)), now));
    EXPECT_FALSE(showsNewTag(created(std::chrono::hours(49)), now));
    EXPECT_FALSE(showsNewTag(created(std::chrono::hours(48)), now));  // not after: equal
    EXPECT_TRUE(showsNewTag(created(std::chrono::hours(-24)), now));  // a clock behind the server's
}

TEST(FrameworkOfferRules, ParameterRowsTranslateAndCapitalise) {
    // Unknown keys come back unchanged, so "abs" can only become "Abs" through the capitalising
    // step. The upper-case "SILNIK" shows that the remaining letters are lowered too.
    auto translate = [](std::string_view key) -> std::string {
        if (key == "yes") return "tak";
        if (key == "no") return "nie";
        if (key == "engine") return "SILNIK";
        return std::string(key);
    };
    // "true" and "false" pass through the keys "yes" and "no" before capitalising, giving "Tak"
    // and "Nie". The empty key and the empty value check that capitalising copes with no first
    // letter and that such rows are kept.
    model::TextMap map{{"engine", "XYZ"}, {"abs", "true"}, {"turbo", "false"}, {"", "v"}, {"colour", ""}};
    // Rows come in the map's order, which is the order the entries were made.
    std::vector<ParameterRow> expected{
        {"Silnik", "Xyz"}, {"Abs", "Tak"}, {"Turbo", "Nie"}, {"", "V"}, {"Colour", ""}};
    EXPECT_EQ(parameterRows(map, translate), expected);
    EXPECT_TRUE(parameterRows(std::nullopt, translate).empty());
    EXPECT_TRUE(parameterRows(model::TextMap{}, translate).empty());
}

TEST(FrameworkOfferRules, LayoutSwitchAndListEnd) {
    EXPECT_EQ(layoutSwitchTooltipKey(false), "switch-to-grid-view");
    EXPECT_EQ(layoutSwitchTooltipKey(true), "switch-to-list-view");
    // The end is reached once position plus view covers the content: 500 + 500 meets 1000, while
    // 499.5 falls half a unit short and no tolerance is applied.
    EXPECT_TRUE(atListEnd(500, 1000, 500));
    EXPECT_FALSE(atListEnd(499.5, 1000, 500));
    EXPECT_TRUE(atListEnd(0, 300, 500));  // content shorter than the view
}

TEST(FrameworkOfferRules, OneFetchAtATime) {
    SingleFlight gate;
    EXPECT_TRUE(gate.tryStart());
    // A refused start leaves the gate held, so only finish() lets the next one through.
    EXPECT_FALSE(gate.tryStart());
    EXPECT_TRUE(gate.busy());
    gate.finish();
    EXPECT_TRUE(gate.tryStart());
}
