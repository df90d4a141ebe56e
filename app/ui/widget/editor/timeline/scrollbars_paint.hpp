#pragma once
// Painters of the timeline's own scrollbars: a 16-px trough and a rounded thumb.
#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/scrollbars_model.hpp"

namespace talvo::ui::editor::timeline {

// `length` along the bar's axis; the thumb is lit while hovered or dragged.
void paintScrollbar(const Cr& cr, bool horizontal, double length, const Thumb& thumb, bool lit);

}  // namespace talvo::ui::editor::timeline
