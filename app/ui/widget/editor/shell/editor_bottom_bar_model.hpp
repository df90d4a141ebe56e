#pragma once
// Geometry and choices of the page navigation bar, without the toolkit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvo::ui::widget::editor {

namespace detail {
// One page of the bar. `icon` is a glyph of the icon font.
struct NavSpec {
    char32_t icon;
    std::string_view labelKey;
    std::string_view route;
    std::uint32_t accent;  // 0xAARRGGBB
    bool gradientIcon;     // the active icon is painted with the delivery gradient instead of the accent
};
}  // namespace detail

inline constexpr std::size_t kNavPages = 5;

// The pages in bar order.
const std::array<detail::NavSpec, kNavPages>& navSpecs();

struct BottomBarMetrics {
    bool compact = false;
    double height = 0;
    double itemWidth = 0;
    double stripLeft = 0;   // the page strip sits between two equal halves of the free width
    double stripWidth = 0;
    double sideWidth = 0;   // each half; never below 0
    bool labels = false;    // labels under the icons only in the regular bar
};

// The bar is compact below 960 px of its own width, a threshold apart from the window's size classes.
BottomBarMetrics bottomBarMetrics(double width);

inline constexpr double kBottomBarCompactBelow = 960;
inline constexpr double kBottomBarCompactHeight = 36;
inline constexpr double kBottomBarRegularHeight = 56;
inline constexpr double kNavItemCompactWidth = 48;
inline constexpr double kNavItemRegularWidth = 74;

// The row whose route equals `path` exactly; none for any other path.
std::optional<std::size_t> activeNavRow(std::string_view path);

// Where the indicator should rest: index × item width, 0 when no page is active.
double navIndicatorOffset(std::optional<std::size_t> row, double itemWidth);
// 1 while a page is active, 0 otherwise.
double navIndicatorOpacity(std::optional<std::size_t> row);
// The indicator's top line: the active page's accent, transparent when none.
std::uint32_t navIndicatorLine(std::optional<std::size_t> row);

// Durations of the bar's animations, in milliseconds.
inline constexpr int kNavIndicatorMs = 500;
inline constexpr int kNavIconGrowMs = 320;
inline constexpr int kNavHoverMs = 150;
inline constexpr double kNavActiveIconScale = 1.1;
inline constexpr double kNavHoverLineAlpha = 0.7;
inline constexpr int kNavTooltipMs = 350;

// The glyphs of the icon font the bar uses.
namespace nav_icons {
inline constexpr char32_t media = 0xF2F9;       // a stack of pictures
inline constexpr char32_t edit = 0xF381;        // film
inline constexpr char32_t transcript = 0xF262;  // lines of text
inline constexpr char32_t audio = 0xF66A;       // equaliser sliders
inline constexpr char32_t deliver = 0xF463;     // rocket
inline constexpr char32_t settings = 0xF493;    // gear
}  // namespace nav_icons

// The word mark's font size in the bar, before it is scaled down to fit its half.
inline constexpr double kBottomBarWordmarkSize = 12;

}  // namespace talvo::ui::widget::editor
