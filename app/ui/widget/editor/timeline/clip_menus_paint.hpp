#pragma once
// Painters of the clip menu's icons and colour label row, the clip marker flags and the marker
// category swatch. Coordinates are local to the surface drawn on, except the flags' layer, which
// takes the canvas scene.
#include <optional>
#include <string_view>

#include "ui/widget/editor/timeline/clip_menus_model.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

namespace talvo::ui::editor::timeline {

// A menu icon by its motif name, in a square of `size` at (x, y); the timeline's own motifs too.
void paintMenuIcon(const Cr& cr, std::string_view name, double x, double y, double size, std::uint32_t colour);

// The seven swatches of the colour label row, vertically centred in a row `h` high.
void paintColourRow(const Cr& cr, double h, std::optional<std::size_t> hovered = std::nullopt);

// One flag with its strip's left edge at x (local), y the clip's top, h its height.
void paintMarkerFlag(const Cr& cr, double x, double y, double h, std::uint32_t colour);
// The flags of the visible clips (the canvas's marker-flag layer).
void paintMarkerFlags(const Cr& cr, const CanvasScene& scene);

// A 12 × 12 category swatch rounded by 2 px at (x, y).
void paintCategorySwatch(const Cr& cr, double x, double y, std::uint32_t colour);

}  // namespace talvo::ui::editor::timeline
