#pragma once
// The management area's rules without a toolkit: the shell's width rules and its tiles, the pie
// chart's sections and hit test, the issue cards' texts and colours, the list's paging gate and
// the picture viewer's pan and zoom.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/records.hpp"

namespace pyrane::module::management {

// ---- Shell ----

inline constexpr int kRailBreakpoint = 600;   // from this window width on, the rail replaces the drawer
inline constexpr int kRailCollapsed = 56;
inline constexpr int kRailOpen = 400;
inline constexpr int kRailTilesOpenAbove = 200;
inline constexpr double kRailAnimationMs = 500;
inline constexpr int kTopBarHeight = 56;

bool usesRail(int windowWidth);
int railTargetWidth(bool open);
// The rail's width `elapsedMs` into a move from `from` to `to` (linear, ends at `to`).
int railWidthAt(int from, int to, double elapsedMs);
// Tiles take the list form only when the rail is wider than 200.
bool tilesOpened(int railWidth);
// The room left to the page beside the rail; never below 0.
int contentWidth(int windowWidth, int railWidth);

enum class TileAction { dashboard, issues, data, statistics };
struct TileSpec {
    enum class Kind { tile, divider, heading } kind = Kind::tile;
    std::string icon;         // symbolic icon name (tiles)
    std::string label;        // a translation key, or the literal text when `literal`
    bool literal = false;
    TileAction action = TileAction::dashboard;
    bool operator==(const TileSpec&) const = default;
};
// The drawer's and the rail's rows, in order; dividers and the heading only when `opened`.
std::vector<TileSpec> managementTiles(bool opened);
// Where a tile leads, and whether it closes the side drawer afterwards.
std::optional<std::string> tileLocation(TileAction action);
bool tileClosesDrawer(TileAction action);

// A colour for the toolkit's style sheets, its alpha scaled by `alpha`.
std::string cssColour(std::uint32_t argb, double alpha = 1);

// The dividers' colour: the outline colour, or the on-background colour without one, at half opacity.
std::uint32_t dividerColour(std::optional<std::uint32_t> outline, std::uint32_t onBackground);

// ---- Dashboard pie chart ----

struct PieSection {
    std::uint32_t colour;  // ARGB
    double value;
    std::string label;
};
// The four fixed sections of the dashboard.
const std::vector<PieSection>& dashboardSections();

// Where the first section starts (degrees, 0 = three o'clock, screen coordinates) and which way
// the sections run.
struct PieOrientation {
    double startDegrees;
    bool clockwise;
};
inline constexpr PieOrientation kPieOrientation{-90, true};

inline constexpr double kPieHole = 40;
inline constexpr double kPieRadius = 50;         // ring thickness of a section
inline constexpr double kPieTouchedRadius = 60;  // ring thickness of the touched one
inline constexpr double kPieLabelSize = 16;
inline constexpr double kPieTouchedLabelSize = 25;
inline constexpr int kPieSide = 200;
inline constexpr double kPieAnimationMs = 150;

struct PieArc {
    double startDegrees;  // screen angle of the section's first edge
    double sweepDegrees;  // signed: positive clockwise on screen
    double middleDegrees() const { return startDegrees + sweepDegrees / 2; }
};

class PieChartModel {
public:
    explicit PieChartModel(std::vector<PieSection> sections, PieOrientation orientation = kPieOrientation);
    const std::vector<PieSection>& sections() const { return sections_; }
    PieArc arc(std::size_t index) const;
    double ringThickness(std::size_t index) const;
    double labelSize(std::size_t index) const;
    // The same `t` (0..1) of the way from when `previous` was the touched section to now.
    double ringThicknessAt(std::size_t index, int previous, double t) const;
    double labelSizeAt(std::size_t index, int previous, double t) const;
    // The section under a point (relative to the centre): inside the ring of its own thickness,
    // outside the hole; -1 for none.
    int hitTest(double dx, double dy) const;
    int touched() const { return touched_; }
    // A pointer event over the chart: the section under it becomes the touched one (-1 outside).
    // True when that changed.
    bool touch(double dx, double dy);
    // The pointer left or the touch ended.
    bool release();

private:
    std::vector<PieSection> sections_;
    PieOrientation orientation_;
    double total_ = 0;
    int touched_ = -1;
};

// ---- Issues ----

// The enumerator's name: "open", "inProgress", "resolved", "closed".
std::string statusName(model::IssueStatus status);
std::string priorityName(model::Priority priority);
// Chosen from the lower-cased name: blue, orange, green, grey (ARGB).
std::uint32_t statusColour(const std::string& name);
inline constexpr std::uint32_t kStatusBlue = 0xFF2196F3;
inline constexpr std::uint32_t kStatusOrange = 0xFFFF9800;
inline constexpr std::uint32_t kStatusGreen = 0xFF4CAF50;
inline constexpr std::uint32_t kStatusGrey = 0xFF9E9E9E;
// "1 file", "3 files".
std::string filesText(std::size_t count);
// "2 / 3"; none for a single picture.
std::optional<std::string> mediaCounter(std::size_t index, std::size_t count);
// The date in `locale`'s abbreviated "yMMMd" form ("" when the formatter fails). Local time zone.
std::string issueDate(const model::DateTime& date, const std::string& locale);
// Sources of issue pictures that may be fetched: absolute http and https addresses, and asset ids
// (no scheme at all). Anything with another scheme is refused.
bool fetchablePictureSource(const std::string& source);

// What the view's card list does with the service's list after an answer.
struct ListUpdate {
    bool rebuild = false;
    std::size_t appendFrom = 0;  // first index to append when not rebuilding
};
// `shown` cards are on screen; `replaced` says the list was replaced (refresh, search) since.
ListUpdate listUpdate(std::size_t shown, std::size_t now, bool replaced);

// One page fetch at a time per view: the end-of-list trigger is ignored while one is pending.
class PagingGate {
public:
    // The scroll position is at or past the end.
    static bool atEnd(double value, double upper, double pageSize) { return value >= upper - pageSize; }
    bool pending() const { return pending_; }
    // True when a fetch may start now (and marks it pending).
    bool begin();
    void end() { pending_ = false; }

private:
    bool pending_ = false;
};

// The media grid: as many columns as keep cells at most 200 wide, 8 apart; cells are square.
struct GridCells {
    int columns;
    double cell;
};
GridCells mediaGridCells(double width);

// ---- Picture viewer ----

// The page a horizontal drag of `dx` over a page `width` wide ends on: the next or the previous
// one past a quarter of the width, else the same.
std::size_t swipeTarget(std::size_t index, std::size_t count, double dx, double width);

// Pan and zoom of a picture contained in a box: scale 1 shows it whole; the offset is in box
// pixels and keeps the picture from leaving the box.
class PanZoom {
public:
    inline static constexpr double kMinScale = 1;
    inline static constexpr double kMaxScale = 5;
    void setBox(double width, double height, double pictureWidth, double pictureHeight);
    double scale() const { return scale_; }
    double offsetX() const { return x_; }
    double offsetY() const { return y_; }
    // The picture's drawn size at scale 1 (contained, aspect kept).
    double fitWidth() const;
    double fitHeight() const;
    void panBy(double dx, double dy);
    // Zooms by `factor` keeping the box point (px, py) over the same picture point.
    void zoomAt(double factor, double px, double py);
    void reset();

private:
    void clamp();
    double boxW_ = 0, boxH_ = 0, picW_ = 0, picH_ = 0;
    double scale_ = 1, x_ = 0, y_ = 0;
};

}  // namespace pyrane::module::management
