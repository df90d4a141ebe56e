#pragma once
// Painters of media drops on the tracks canvas: the rectangle where a hovering clip would land and
// the ghost of a drop waiting for its probe.
#include "ui/widget/editor/timeline/timeline_drops_model.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr std::uint32_t kGhostFill = 0x2E64B5F6;
inline constexpr std::uint32_t kGhostBorder = 0xFF64B5F6;

// `rect` in canvas coordinates.
void paintBinHover(const Cr& cr, const CanvasScene& scene, const Rect& rect);
// `turn` 0..1: where the progress ring's arc starts.
void paintDropGhost(const Cr& cr, const CanvasScene& scene, const DropGhost& ghost, double turn = 0);
// The clip a dragged transition family would go on; `rect` in canvas coordinates.
void paintTransitionHover(const Cr& cr, const CanvasScene& scene, const Rect& rect);

}  // namespace talvo::ui::editor::timeline
