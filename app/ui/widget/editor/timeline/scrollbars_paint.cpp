/*
 * Paints the trough with a thin line along its top or left edge, then the thumb over it unless
 * there is nothing to scroll.
 */
#include "ui/widget/editor/timeline/scrollbars_paint.hpp"

namespace talvo::ui::editor::timeline {

void paintScrollbar(const Cr& cr, bool horizontal, double length, const Thumb& thumb, bool lit) {
    constexpr double size = 16, inset = 3;
    if (horizontal) {
        fillRect(cr, 0, 0, length, size, palette::nearBlack);
        fillRect(cr, 0, 0, length, 1, palette::darkGrey);
    } else {
        fillRect(cr, 0, 0, size, length, palette::nearBlack);
        fillRect(cr, 0, 0, 1, length, palette::darkGrey);
    }
    if (thumb.inert) return;
    cr->save();
    // The thumb is 16 - 2 * 3 = 10 px thick, so a radius of 5 makes its ends half circles.
    if (horizontal) roundedRect(cr, thumb.start, inset, thumb.length, size - 2 * inset, 5);
    else roundedRect(cr, inset, thumb.start, size - 2 * inset, thumb.length, 5);
    setColour(cr, palette::midGrey, lit ? 1.0 : 0.85);
    cr->fill();
    cr->restore();
}

}  // namespace talvo::ui::editor::timeline
