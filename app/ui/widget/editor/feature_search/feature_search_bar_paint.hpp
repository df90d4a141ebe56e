#pragma once
// The search bar's painters: its background and the results panel with its rows.
#include <cairomm/context.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/support/theme.hpp"

namespace talvo::ui::widget::editor::feature_search {

inline constexpr std::uint32_t kSearchAccent = support::theme::selectionBlue;
inline constexpr std::uint32_t kBarClosedColour = 0xFF1E2D6E;  // deep blue
inline constexpr std::uint32_t kBarOpenColour = 0xFF2A2B31;    // dark grey
inline constexpr std::uint32_t kPanelSurface = 0xFF202127;
inline constexpr std::uint32_t kRowHighlight = 0xFF30323B;
inline constexpr double kPanelCorner = 10;
// Room around the panel's box for its shadow.
inline constexpr double kPanelShadowMargin = 6;

// The bar's rounded background, blended from deep blue to dark grey by `expand`.
void paintSearchBarBackground(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double expand);

struct ResultRowText {
    char32_t icon = 0;
    std::string label;
    std::string trail;
};

// The panel's box at (margin, margin) of a surface `width` x `height` (margins included): one row per
// hit with the highlighted one lit, or `emptyText` when there are none.
void paintResultsPanel(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                       const std::vector<ResultRowText>& rows, std::size_t highlighted, const std::string& emptyText);

}  // namespace talvo::ui::widget::editor::feature_search
