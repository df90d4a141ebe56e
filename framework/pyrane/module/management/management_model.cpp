/*
 * Works out widths, rows, angles, texts and offsets as plain values, which callers then draw or
 * act on. Most of the functions keep no state; what must be remembered lives in three small
 * classes: the touched pie section, the pending page fetch, and the picture's scale and offset.
 * PieChartModel derives both its arcs and its hit test from the same total and orientation, so the
 * drawn and the touchable sections agree. PanZoom passes each pan, zoom and box change through
 * clamp(), so setBox() has to come first: with no box or picture size the offset stays at 0.
 */
#include "pyrane/module/management/management_model.hpp"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <memory>
#include <numbers>

namespace pyrane::module::management {

bool usesRail(int windowWidth) { return windowWidth >= kRailBreakpoint; }
int railTargetWidth(bool open) { return open ? kRailOpen : kRailCollapsed; }

int railWidthAt(int from, int to, double elapsedMs) {
    if (elapsedMs >= kRailAnimationMs) return to;
    // A negative time counts as 0. Opening from 56 to 400, 250 ms gives t = 0.5 and a width of
    // 228; the 200 limit of tilesOpened() is passed between 210 ms (200) and 211 ms (201).
    double t = std::max(0.0, elapsedMs) / kRailAnimationMs;
    return static_cast<int>(std::lround(from + (to - from) * t));
}

bool tilesOpened(int railWidth) { return railWidth > kRailTilesOpenAbove; }
int contentWidth(int windowWidth, int railWidth) { return std::max(0, windowWidth - railWidth); }

// Closed gives the four tiles, opened gives seven rows with the tiles in the same order. Dividers
// and the heading carry the dashboard action only as a filler; the drawer doesn't read it for
// those kinds.
std::vector<TileSpec> managementTiles(bool opened) {
    using K = TileSpec::Kind;
    std::vector<TileSpec> out;
    out.push_back({K::tile, "view-grid-symbolic", "dashboard", false, TileAction::dashboard});
    if (opened) out.push_back({K::divider, "", "", false, TileAction::dashboard});
    out.push_back({K::tile, "emoji-flags-symbolic", "issues", false, TileAction::issues});
    out.push_back({K::tile, "avatar-default-symbolic", "data", true, TileAction::data});
    if (opened) {
        out.push_back({K::divider, "", "", false, TileAction::dashboard});
        out.push_back({K::heading, "", "analytics", false, TileAction::dashboard});
    }
    out.push_back({K::tile, "x-office-spreadsheet-symbolic", "statistics", false, TileAction::statistics});
    return out;
}

std::optional<std::string> tileLocation(TileAction action) {
    switch (action) {
        case TileAction::dashboard: return "/management/dashboard";
        case TileAction::issues: return "/management/issues";
        case TileAction::statistics: return "/management/statistics";
        case TileAction::data: return std::nullopt;
    }
    return std::nullopt;
}

bool tileClosesDrawer(TileAction action) { return action == TileAction::dashboard || action == TileAction::data; }

std::string cssColour(std::uint32_t argb, double alpha) {
    char text[64];
    // CSS takes red, green and blue as 0 to 255 but alpha as 0 to 1, so the top byte is divided by
    // 255: 0x80 becomes about 0.502 before the scaling.
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                  ((argb >> 24) & 0xFF) / 255.0 * alpha);
    return text;
}

std::uint32_t dividerColour(std::optional<std::uint32_t> outline, std::uint32_t onBackground) {
    std::uint32_t base = outline.value_or(onBackground);
    std::uint32_t alpha = (base >> 24) & 0xFF;
    // Halves the alpha rounding up, so 0xFF becomes 0x80 and 0x01 stays 0x01 rather than
    // vanishing; the colour bits are kept.
    return (((alpha + 1) / 2) << 24) | (base & 0xFFFFFF);
}

const std::vector<PieSection>& dashboardSections() {
    static const std::vector<PieSection> sections{{0xFF2196F3, 40, "40%"},
                                                  {0xFFFFEB3B, 30, "30%"},
                                                  {0xFF9C27B0, 15, "15%"},
                                                  {0xFF4CAF50, 15, "15%"}};
    return sections;
}

PieChartModel::PieChartModel(std::vector<PieSection> sections, PieOrientation orientation)
    : sections_(std::move(sections)), orientation_(orientation) {
    // Negative values count as 0. arc() and hitTest() apply the same rule; if one of them
    // differed, the sections would no longer add up to the total.
    for (auto& s : sections_) total_ += std::max(0.0, s.value);
}

// Sums the sections before this one to find its first edge. With the dashboard's values, section 1
// starts at -90 + 40% of 360 = 54 and sweeps 108 degrees. A zero total or an index past the end
// gives a sweep of 0.
PieArc PieChartModel::arc(std::size_t index) const {
    double before = 0;
    for (std::size_t i = 0; i < index && i < sections_.size(); ++i) before += std::max(0.0, sections_[i].value);
    double share = index < sections_.size() && total_ > 0 ? std::max(0.0, sections_[index].value) / total_ : 0;
    double sign = orientation_.clockwise ? 1 : -1;
    double start = total_ > 0 ? before / total_ * 360 : 0;
    return {orientation_.startDegrees + sign * start, sign * share * 360};
}

double PieChartModel::ringThickness(std::size_t index) const {
    return static_cast<int>(index) == touched_ ? kPieTouchedRadius : kPieRadius;
}

double PieChartModel::labelSize(std::size_t index) const {
    return static_cast<int>(index) == touched_ ? kPieTouchedLabelSize : kPieLabelSize;
}

// Blends from the thickness the section had while `previous` was touched. When the touch moves
// from section 0 to 1, both are 55 thick at t = 0.5, one shrinking from 60 and the other growing
// from 50.
double PieChartModel::ringThicknessAt(std::size_t index, int previous, double t) const {
    double from = static_cast<int>(index) == previous ? kPieTouchedRadius : kPieRadius;
    return from + (ringThickness(index) - from) * std::clamp(t, 0.0, 1.0);
}

double PieChartModel::labelSizeAt(std::size_t index, int previous, double t) const {
    double from = static_cast<int>(index) == previous ? kPieTouchedLabelSize : kPieLabelSize;
    return from + (labelSize(index) - from) * std::clamp(t, 0.0, 1.0);
}

// Turns the point into a distance and an angle, the angle into a share of the total, and then
// walks the sections until their running sum passes it. For (0, 60) the screen angle is 90, which
// is 180 along from the start at -90; that is a share of 50 of 100, past the first end at 40 and
// before 70, so section 1.
int PieChartModel::hitTest(double dx, double dy) const {
    if (total_ <= 0 || !std::isfinite(dx) || !std::isfinite(dy)) return -1;
    double distance = std::hypot(dx, dy);
    if (distance < kPieHole) return -1;
    double screen = std::atan2(dy, dx) * 180 / std::numbers::pi;
    double along = orientation_.clockwise ? screen - orientation_.startDegrees : orientation_.startDegrees - screen;
    along = std::fmod(along, 360.0);
    // fmod keeps the sign of its input, so negative angles are moved up by a full turn.
    if (along < 0) along += 360;
    double share = along / 360 * total_;
    double end = 0;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        end += std::max(0.0, sections_[i].value);
        // The last section also takes a share that rounding has pushed up to the total. The outer
        // limit follows the touched state: at distance 95 an untouched section (90) is missed,
        // while the touched one (100) stays hit.
        if (share < end || i + 1 == sections_.size())
            return distance <= kPieHole + ringThickness(i) ? static_cast<int>(i) : -1;
    }
    return -1;
}

// Overwrites the touched index, so a caller that needs the old one as `previous` for the animation
// must read touched() before this call.
bool PieChartModel::touch(double dx, double dy) {
    int hit = hitTest(dx, dy);
    bool changed = hit != touched_;
    touched_ = hit;
    return changed;
}

bool PieChartModel::release() {
    bool changed = touched_ != -1;
    touched_ = -1;
    return changed;
}

std::string statusName(model::IssueStatus status) {
    switch (status) {
        case model::IssueStatus::open: return "open";
        case model::IssueStatus::inProgress: return "inProgress";
        case model::IssueStatus::resolved: return "resolved";
        case model::IssueStatus::closed: return "closed";
    }
    return "open";
}

std::string priorityName(model::Priority priority) {
    switch (priority) {
        case model::Priority::low: return "low";
        case model::Priority::medium: return "medium";
        case model::Priority::high: return "high";
        case model::Priority::critical: return "critical";
    }
    return "low";
}

std::uint32_t statusColour(const std::string& name) {
    std::string lower = name;
    // Lower-casing lets the "inProgress" of statusName() match below. The parameter is unsigned
    // char because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "open") return kStatusBlue;
    if (lower == "inprogress") return kStatusOrange;
    if (lower == "resolved") return kStatusGreen;
    return kStatusGrey;
}

std::string filesText(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

std::optional<std::string> mediaCounter(std::size_t index, std::size_t count) {
    if (count <= 1) return std::nullopt;
    // An index past the end is held at the last picture: index 5 of 3 gives "3 / 3".
    return std::to_string(std::min(index, count - 1) + 1) + " / " + std::to_string(count);
}

std::string issueDate(const model::DateTime& date, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where(locale.c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return "";
    // The skeleton names only the wanted fields; the generator picks their order and punctuation
    // for the locale, such as "MMM d, y" for US English.
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMd"), status);
    if (U_FAILURE(status)) return "";
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status)) return "";
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.utc.time_since_epoch()).count();
    icu::UnicodeString text;
    format.format(static_cast<UDate>(ms), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool fetchablePictureSource(const std::string& source) {
    if (source.empty()) return false;
    auto colon = source.find(':');
    if (colon == std::string::npos) return true;  // an asset id
    std::string scheme = source.substr(0, colon);
    bool looksLikeScheme = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                           std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                               return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                           });
    // A colon after text that cannot be a scheme, as in "12:30", is taken as part of an id.
    if (!looksLikeScheme) return true;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // The "://" is required too, so "http:name" is refused. The comparison stops at the end of the
    // string, so a bare "http:" is simply unequal.
    return (scheme == "http" || scheme == "https") && source.compare(colon, 3, "://") == 0;
}

// Appending relies on the first `shown` entries being unchanged, so the caller must report a
// replacement even when the count grew. 20 shown and 30 now appends from index 20; equal counts
// append nothing; a shorter list forces a rebuild.
ListUpdate listUpdate(std::size_t shown, std::size_t now, bool replaced) {
    if (replaced || now < shown) return {true, 0};
    return {false, shown};
}

// After a true result the caller must call end() however the fetch turns out, or later fetches
// stay blocked.
bool PagingGate::begin() {
    if (pending_) return false;
    pending_ = true;
    return true;
}

GridCells mediaGridCells(double width) {
    constexpr double maxCell = 200, gap = 8;
    width = std::isfinite(width) ? std::max(0.0, width) : 0;
    // Finds the fewest columns whose cells fit within 200; the added gap makes up for the last
    // column having none. A width of 616 gives 3 columns of exactly 200, while 617 gives 4 of
    // 148.25. Zero or non-finite widths give one column of size 0.
    int columns = std::max(1, static_cast<int>(std::ceil((width + gap) / (maxCell + gap))));
    return {columns, std::max(0.0, (width - gap * (columns - 1)) / columns)};
}

std::size_t swipeTarget(std::size_t index, std::size_t count, double dx, double width) {
    if (count == 0) return 0;
    index = std::min(index, count - 1);
    // The negated test also catches a NaN width. At a width of 400 a drag of -100 stays on the
    // page and -101 goes to the next one; the first and last pages do not wrap round.
    if (!(width > 0) || std::abs(dx) <= width / 4) return index;
    if (dx < 0) return index + 1 < count ? index + 1 : index;
    return index > 0 ? index - 1 : 0;
}

void PanZoom::setBox(double width, double height, double pictureWidth, double pictureHeight) {
    boxW_ = std::max(0.0, width);
    boxH_ = std::max(0.0, height);
    picW_ = std::max(0.0, pictureWidth);
    picH_ = std::max(0.0, pictureHeight);
    clamp();
}

double PanZoom::fitWidth() const {
    if (picW_ <= 0 || picH_ <= 0) return 0;
    // The smaller of the two ratios makes both sides fit, and it enlarges small pictures too. A
    // 400 by 300 picture in a 200 by 200 box is drawn 200 by 150.
    return picW_ * std::min(boxW_ / picW_, boxH_ / picH_);
}

double PanZoom::fitHeight() const {
    if (picW_ <= 0 || picH_ <= 0) return 0;
    return picH_ * std::min(boxW_ / picW_, boxH_ / picH_);
}

void PanZoom::panBy(double dx, double dy) {
    x_ += dx;
    y_ += dy;
    clamp();
}

void PanZoom::zoomAt(double factor, double px, double py) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    // The scale is limited before the ratio is taken, so at either limit the ratio is 1 and the
    // picture does not drift.
    double next = std::clamp(scale_ * factor, kMinScale, kMaxScale);
    double cx = boxW_ / 2 + x_, cy = boxH_ / 2 + y_;
    double ratio = next / scale_;
    // Moves the picture's centre away from the point by the zoom ratio. In a box 200 wide with
    // offset 0, doubling at px = 150 gives 150 - 50 * 2 - 100 = -50, so what lay under 150 is
    // still there.
    x_ = px - (px - cx) * ratio - boxW_ / 2;
    y_ = py - (py - cy) * ratio - boxH_ / 2;
    scale_ = next;
    // Must follow the new scale, which sets the limits. Near an edge the clamp wins over keeping
    // the point in place.
    clamp();
}

void PanZoom::reset() {
    scale_ = 1;
    x_ = y_ = 0;
}

void PanZoom::clamp() {
    // Half of what sticks out of the box may be moved either way: 400 drawn in 200 allows 100. An
    // axis on which the picture fits gets a limit of 0 and stays centred.
    double limitX = std::max(0.0, (fitWidth() * scale_ - boxW_) / 2);
    double limitY = std::max(0.0, (fitHeight() * scale_ - boxH_) / 2);
    x_ = std::clamp(x_, -limitX, limitX);
    y_ = std::clamp(y_, -limitY, limitY);
}

}  // namespace pyrane::module::management
