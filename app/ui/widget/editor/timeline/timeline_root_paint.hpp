#pragma once
// Painters of the timeline toolbar's zoom slider and of a tool button's looks.
#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/timeline_root_model.hpp"

namespace talvo::ui::editor::timeline {

// The slider's track and thumb in a box w × h for a zoom.
void paintZoomSlider(const Cr& cr, double w, double h, double pixelsPerSecond);
// A tool button's icon in a square `size`: blue on a tint when active, grey, or dark grey when disabled.
void paintToolButton(const Cr& cr, const ToolItem& item, double size);
// The 1 × 12 divider with 4 px of margin each side, in a box 9 wide and h high.
void paintDivider(const Cr& cr, double h);

}  // namespace talvo::ui::editor::timeline
