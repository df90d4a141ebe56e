/*
 * Holds the page table and derives from it, without touching any widget, the bar's sizes, the
 * active row and the indicator's look. A row is an index into that table, so its order sets both
 * the position on screen and the meaning of the row numbers passed around.
 */
#include "ui/widget/editor/shell/editor_bottom_bar_model.hpp"

#include <algorithm>

namespace talvo::ui::widget::editor {

const std::array<detail::NavSpec, kNavPages>& navSpecs() {
    static const std::array<detail::NavSpec, kNavPages> specs{{
        {nav_icons::media, "tab_media", "/editor/media", 0xFF5A8DB8, false},
        {nav_icons::edit, "nav_edit", "/editor/edit", 0xFF5B8CFF, false},
        {nav_icons::transcript, "nav_transcript", "/editor/transcript", 0xFF9B6BD6, false},
        {nav_icons::audio, "tab_audio", "/editor/audio", 0xFF44A37A, false},
        {nav_icons::deliver, "export", "/editor/deliver", 0xFF3551A6, true},
    }};
    return specs;
}

// A width of 1000 gives a strip of 5 × 74 = 370 and sides of 315; 800 is compact, with a strip of
// 240 and sides of 280.
BottomBarMetrics bottomBarMetrics(double width) {
    BottomBarMetrics m;
    m.compact = width < kBottomBarCompactBelow;
    m.height = m.compact ? kBottomBarCompactHeight : kBottomBarRegularHeight;
    m.itemWidth = m.compact ? kNavItemCompactWidth : kNavItemRegularWidth;
    m.labels = !m.compact;
    m.stripWidth = m.itemWidth * static_cast<double>(kNavPages);
    m.sideWidth = std::max(0.0, (width - m.stripWidth) / 2);
    m.stripLeft = m.sideWidth;
    return m;
}

std::optional<std::size_t> activeNavRow(std::string_view path) {
    const auto& specs = navSpecs();
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].route == path) return i;
    return std::nullopt;
}

double navIndicatorOffset(std::optional<std::size_t> row, double itemWidth) {
    return row ? static_cast<double>(*row) * itemWidth : 0.0;
}

double navIndicatorOpacity(std::optional<std::size_t> row) { return row ? 1.0 : 0.0; }

// The row must be a valid index, as the table is read without a check.
std::uint32_t navIndicatorLine(std::optional<std::size_t> row) { return row ? navSpecs()[*row].accent : 0x00000000u; }

}  // namespace talvo::ui::widget::editor
