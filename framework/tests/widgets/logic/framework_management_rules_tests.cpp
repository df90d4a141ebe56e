// The management area's rules without a display: the shell's widths and tiles, the pie chart's
// hit test, the issue cards' texts and colours, the paging gate and the picture viewer's zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "pyrane/model/codec.hpp"
#include "pyrane/module/management/management_model.hpp"

using namespace pyrane;
using namespace pyrane::module::management;

// The breakpoint is inclusive: 600 already uses the rail. The rail is 56 wide when closed and 400
// when opened, and the animation takes 500 ms between the two.
TEST(ManagementShellRules, BreakpointRailWidthsAndClamps) {
    EXPECT_FALSE(usesRail(599));
    EXPECT_TRUE(usesRail(600));
    EXPECT_EQ(railTargetWidth(false), 56);
    EXPECT_EQ(railTargetWidth(true), 400);
    EXPECT_EQ(railWidthAt(56, 400, 0), 56);
    // Half way through, 56 + (400 - 56) / 2 = 228.
    EXPECT_EQ(railWidthAt(56, 400, 250), 228);
    EXPECT_EQ(railWidthAt(56, 400, 500), 400);
    // A late frame must not overshoot: any time past the end gives the target, here in the closing
    // direction.
    EXPECT_EQ(railWidthAt(400, 56, 10'000), 56);
    // The tiles switch while the rail is still moving, strictly above a width of 200, so the
    // labels don't wait for the full 400.
    EXPECT_FALSE(tilesOpened(200));
    EXPECT_TRUE(tilesOpened(201));
    // The page's room beside the rail never goes below 0, whatever the window.
    EXPECT_EQ(contentWidth(1000, 400), 600);
    EXPECT_EQ(contentWidth(300, 400), 0);
    EXPECT_EQ(contentWidth(1, 56), 0);
    // The first colour wins when present and the second is the fallback. Either way the alpha byte
    // is replaced with 0x80.
    EXPECT_EQ(dividerColour(0xFF79747E, 0xFF000000), 0x8079747Eu);
    EXPECT_EQ(dividerColour(std::nullopt, 0xFF1D1B20), 0x801D1B20u);
    // The colour bytes 21, 96 and F3 are 33, 150 and 243. The opacity comes from the second
    // argument, not from the colour's own FF.
    EXPECT_EQ(cssColour(0xFF2196F3, 0.2), "rgba(33,150,243,0.200)");
}

TEST(ManagementShellRules, TilesInOrderAndWhatEachDoes) {
    auto labels = [](bool opened) {
        std::vector<std::string> out;
        // Flattens each tile to one string, "|" for a divider and "#" before a heading, so kind,
        // label and order are compared together.
        for (const auto& t : managementTiles(opened))
            out.push_back(t.kind == TileSpec::Kind::divider ? "|" : t.kind == TileSpec::Kind::heading ? "#" + t.label : t.label);
        return out;
    };
    // Closed, the rail drops the dividers and the heading and keeps the same four tiles in the
    // same order.
    EXPECT_EQ(labels(true), (std::vector<std::string>{"dashboard", "|", "issues", "data", "|", "#analytics", "statistics"}));
    EXPECT_EQ(labels(false), (std::vector<std::string>{"dashboard", "issues", "data", "statistics"}));
    // Navigating and closing the drawer are independent: "data" closes it without going anywhere,
    // while "issues" and "statistics" navigate and leave it open.
    struct Case {
        TileAction action;
        std::optional<std::string> location;
        bool closes;
    } cases[] = {{TileAction::dashboard, "/management/dashboard", true},
                 {TileAction::issues, "/management/issues", false},
                 {TileAction::data, std::nullopt, true},
                 {TileAction::statistics, "/management/statistics", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(tileLocation(c.action), c.location);
        EXPECT_EQ(tileClosesDrawer(c.action), c.closes);
    }
    // Only "data" is shown as written.
    for (const auto& t : managementTiles(true))
        if (t.kind == TileSpec::Kind::tile) EXPECT_EQ(t.literal, t.label == "data");
}

// Each section is an arc around a hole, with a ring 50 thick, or 60 when touched. A hit needs both
// the angle and the distance to fall inside, so the result depends on what was touched before.
TEST(ManagementPieChart, SectionsRunFromTheStartAndHitTestsByAngleAndRadius) {
    PieChartModel chart(dashboardSections());
    // 40, 30, 15 and 15 of 100, clockwise from twelve o'clock.
    EXPECT_DOUBLE_EQ(chart.arc(0).startDegrees, -90);
    // 40 of 100 is 144 degrees, so the second section starts at -90 + 144 = 54. The last one ends
    // at 270, a full turn from the start.
    EXPECT_DOUBLE_EQ(chart.arc(0).sweepDegrees, 144);
    EXPECT_DOUBLE_EQ(chart.arc(1).startDegrees, 54);
    EXPECT_DOUBLE_EQ(chart.arc(3).startDegrees + chart.arc(3).sweepDegrees, 270);
    // Turns an angle and a distance into offsets from the chart's centre. Since -90 degrees is
    // twelve o'clock, y grows downwards.
    auto at = [](double degrees, double distance) {
        double r = degrees * std::numbers::pi / 180;
        return std::pair{distance * std::cos(r), distance * std::sin(r)};
    };
    struct Case {
        const char* what;
        std::size_t section;
        double distance;
        int touchedBefore;
        int expected;
    } cases[] = {
        {"inside an untouched ring", 1, kPieHole + 45, -1, 1},
        {"past an untouched ring's 50", 1, kPieHole + 55, -1, -1},
        {"inside the touched ring's 60", 2, kPieHole + 55, 2, 2},
        {"past the touched ring", 2, kPieHole + 65, 2, -1},
        {"another section while one is touched keeps 50", 3, kPieHole + 55, 2, -1},
        {"in the hole", 0, kPieHole - 1, -1, -1},
        {"first section", 0, kPieHole + 10, -1, 0},
        {"last section", 3, kPieHole + 49, 0, 3},
    };
    for (const auto& c : cases) {
        // A fresh chart for each row, so a touch from the previous one can't thicken a ring here.
        PieChartModel m(dashboardSections());
        if (c.touchedBefore >= 0) {
            // 10 past the hole lies inside a ring of either thickness, so this first touch surely
            // lands.
            auto [x, y] = at(m.arc(c.touchedBefore).middleDegrees(), kPieHole + 10);
            m.touch(x, y);
            ASSERT_EQ(m.touched(), c.touchedBefore) << c.what;
        }
        auto [x, y] = at(m.arc(c.section).middleDegrees(), c.distance);
        EXPECT_EQ(m.hitTest(x, y), c.expected) << c.what;
        // Touching outside every ring clears the touched section, so `touched()` must match the
        // hit test even when that is -1.
        m.touch(x, y);
        EXPECT_EQ(m.touched(), c.expected) << c.what;
        // The cast keeps the comparison signed, because `expected` may be -1.
        EXPECT_EQ(m.ringThickness(c.section), c.expected == static_cast<int>(c.section) ? 60 : 50) << c.what;
    }
    auto [x, y] = at(chart.arc(0).middleDegrees(), kPieHole + 20);
    // `touch` reports whether the touched section changed, and `release` does the same: true the
    // first time, false when nothing was touched.
    EXPECT_TRUE(chart.touch(x, y));
    EXPECT_EQ(chart.labelSize(0), 25);
    EXPECT_EQ(chart.labelSize(1), 16);
    // Half of the 150 ms move: the newly touched ring half way from 50 to 60.
    EXPECT_DOUBLE_EQ(chart.ringThicknessAt(0, -1, 0.5), 55);
    // Half way from 16 to 25 is 20.5. A fraction past 1 is held at the end value, as the next line
    // shows with 2.
    EXPECT_DOUBLE_EQ(chart.labelSizeAt(0, -1, 0.5), 20.5);
    EXPECT_DOUBLE_EQ(chart.ringThicknessAt(0, -1, 2), 60);
    EXPECT_TRUE(chart.release());
    EXPECT_EQ(chart.touched(), -1);
    EXPECT_FALSE(chart.release());
    // NaN must not slip through the range comparisons and land in a section.
    EXPECT_EQ(chart.hitTest(NAN, 0), -1);
}

TEST(ManagementIssueRules, ChipsFilesCounterAndGrid) {
    struct Chip {
        model::IssueStatus status;
        const char* name;
        std::uint32_t colour;
    } chips[] = {{model::IssueStatus::open, "open", kStatusBlue},
                 {model::IssueStatus::inProgress, "inProgress", kStatusOrange},
                 {model::IssueStatus::resolved, "resolved", kStatusGreen},
                 {model::IssueStatus::closed, "closed", kStatusGrey}};
    for (const auto& c : chips) {
        EXPECT_EQ(statusName(c.status), c.name);
        EXPECT_EQ(statusColour(c.name), c.colour) << c.name;
    }
    // The lookup ignores case, and a name it doesn't know gets the same grey as a closed issue.
    EXPECT_EQ(statusColour("INPROGRESS"), kStatusOrange);
    EXPECT_EQ(statusColour("unknown"), kStatusGrey);
    EXPECT_EQ(priorityName(model::Priority::medium), "medium");
    EXPECT_EQ(filesText(1), "1 file");
    EXPECT_EQ(filesText(3), "3 files");
    // The index counts from 0 and the text from 1. A single picture gets no counter.
    EXPECT_EQ(mediaCounter(0, 1), std::nullopt);
    EXPECT_EQ(mediaCounter(0, 3), "1 / 3");
    EXPECT_EQ(mediaCounter(2, 3), "3 / 3");
    // Cells are at most 200 wide with gaps of 8. 408 fits exactly two (200 + 8 + 200); one pixel
    // more needs a third column, and each cell shrinks to (409 - 16) / 3 = 131. A width of zero or
    // below still gives one column, which avoids a division by zero.
    struct Grid {
        double width;
        int columns;
        double cell;
    } grids[] = {{200, 1, 200}, {408, 2, 200}, {409, 3, (409.0 - 16) / 3}, {0, 1, 0}, {-5, 1, 0}};
    for (const auto& g : grids) {
        auto cells = mediaGridCells(g.width);
        EXPECT_EQ(cells.columns, g.columns) << g.width;
        EXPECT_DOUBLE_EQ(cells.cell, g.cell) << g.width;
        EXPECT_LE(cells.cell, 200);
    }
}

TEST(ManagementIssueRules, DatesThroughTheLocaleFarPastAndFuture) {
    auto date = model::DateTime::parse("2024-03-05T12:00:00Z");
    EXPECT_EQ(issueDate(date, "en_US"), "Mar 5, 2024");
    EXPECT_EQ(issueDate(date, "de_DE"), "5. März 2024");
    // For this locale and the two extreme years just the year is looked for, which leaves the rest
    // of the wording to the locale data.
    EXPECT_NE(issueDate(date, "pl_PL").find("2024"), std::string::npos);
    EXPECT_NE(issueDate(model::DateTime::parse("0100-01-01T12:00:00Z"), "en_US").find("100"), std::string::npos);
    EXPECT_NE(issueDate(model::DateTime::parse("9999-12-31T00:00:00Z"), "en_US").find("9999"), std::string::npos);
}

// The scheme is matched without regard to case and needs its "//", so "http:relative" is refused.
// A plain name without a scheme counts as an asset, but empty text does not.
TEST(ManagementIssueRules, OnlyWebAndAssetPictureSourcesAreFetched) {
    struct Case {
        const char* source;
        bool fetched;
    } cases[] = {{"https://cdn.example/a.png", true}, {"http://127.0.0.1:8080/a.png", true},
                 {"HTTPS://cdn.example/a.png", true}, {"asset-1234", true},
                 {"file:///etc/passwd", false},        {"ftp://host/a.png", false},
                 {"javascript:alert(1)", false},       {"data:image/png;base64,AAAA", false},
                 {"http:relative", false},             {"", false}};
    for (const auto& c : cases) EXPECT_EQ(fetchablePictureSource(c.source), c.fetched) << c.source;
}

TEST(ManagementIssueRules, ListAppendsAndPagesOneAtATime) {
    EXPECT_EQ(listUpdate(20, 40, false).rebuild, false);
    // 20 cards are shown and 40 are loaded, so building starts at index 20 and the existing cards
    // stay.
    EXPECT_EQ(listUpdate(20, 40, false).appendFrom, 20u);
    EXPECT_TRUE(listUpdate(20, 40, true).rebuild);
    EXPECT_TRUE(listUpdate(20, 5, false).rebuild);  // the list shrank elsewhere
    // The end counts as reached once the first and third numbers together come within the second:
    // 500 + 500 against 1000, whereas 499 falls one short.
    EXPECT_TRUE(PagingGate::atEnd(500, 1000, 500));
    EXPECT_TRUE(PagingGate::atEnd(600, 1000, 500));
    EXPECT_FALSE(PagingGate::atEnd(499, 1000, 500));
    PagingGate gate;
    EXPECT_TRUE(gate.begin());
    EXPECT_FALSE(gate.begin());  // a second end-of-list while the first is pending
    // Until `end()` is called the gate stays shut, so a load that fails must call it too, or
    // paging stops for good.
    gate.end();
    EXPECT_TRUE(gate.begin());
}

TEST(ManagementPictureViewer, ZoomKeepsThePointAndPanStaysInside) {
    PanZoom z;
    // The 800 x 400 picture is scaled by the smaller of 400 / 800 and 300 / 400, so the width
    // fills the box.
    z.setBox(400, 300, 800, 400);  // contained: 400 x 200
    EXPECT_DOUBLE_EQ(z.fitWidth(), 400);
    EXPECT_DOUBLE_EQ(z.fitHeight(), 200);
    z.panBy(50, 50);  // whole picture in view: nothing to pan
    EXPECT_DOUBLE_EQ(z.offsetX(), 0);
    // The point lies 100 right of the centre. Doubling would carry it to 200, so the picture
    // shifts by -100. Vertically it is on the centre line.
    z.zoomAt(2, 300, 150);
    EXPECT_DOUBLE_EQ(z.scale(), 2);
    EXPECT_DOUBLE_EQ(z.offsetX(), -100);  // the point under (300, 150) stays there
    z.panBy(-1000, -1000);
    EXPECT_DOUBLE_EQ(z.offsetX(), -200);  // (800 - 400) / 2
    EXPECT_DOUBLE_EQ(z.offsetY(), -50);   // (400 - 300) / 2
    z.zoomAt(100, 0, 0);
    EXPECT_DOUBLE_EQ(z.scale(), PanZoom::kMaxScale);
    // Back at the smallest scale there is no room to pan, so the offset returns to 0.
    z.zoomAt(0.0001, 0, 0);
    EXPECT_DOUBLE_EQ(z.scale(), PanZoom::kMinScale);
    EXPECT_DOUBLE_EQ(z.offsetX(), 0);
    // A NaN factor leaves the scale at 1 and must not spread into the offsets.
    z.zoomAt(NAN, 0, 0);
    EXPECT_DOUBLE_EQ(z.scale(), 1);
    // Arguments are the index, the count, the horizontal drag and the width. A drag of 150 in 400
    // turns the page and 50 is too short. Dragging left goes forward, and at either end the index
    // stays put.
    EXPECT_EQ(swipeTarget(0, 3, -150, 400), 1u);
    EXPECT_EQ(swipeTarget(0, 3, -50, 400), 0u);
    EXPECT_EQ(swipeTarget(0, 3, 150, 400), 0u);
    EXPECT_EQ(swipeTarget(2, 3, -150, 400), 2u);
    EXPECT_EQ(swipeTarget(2, 3, 150, 400), 1u);
}
