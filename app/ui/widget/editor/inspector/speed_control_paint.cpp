/*
 * Draws each speed chip as a rounded, outlined box with a centred label, taking its colours from
 * the selected flag. Positions come from the caller, which must pass boxes in the same order as
 * the chips.
 */
#include "ui/widget/editor/inspector/speed_control_paint.hpp"

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using support::setSource;

void paintSpeedChip(const Cairo::RefPtr<Cairo::Context>& cr, const ChipBox& b, const SpeedChip& chip) {
    cr->save();
    // Inset by half a pixel so the 1 px outline falls on whole pixels.
    support::roundedRect(cr, b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1, 5);
    if (chip.selected)
        setSource(cr, theme::timelineAccent, 0.22);
    else
        setSource(cr, theme::dialogSurface);
    cr->fill_preserve();
    setSource(cr, chip.selected ? theme::timelineAccent : theme::darkGrey);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
    // Centres a 14 px line in the box: a 22 px chip starts its text 4 px down.
    paintPanelText(cr, chip.label, b.x, b.y + (b.h - 14) / 2,
                   {.px = 11, .colour = chip.selected ? theme::white : theme::lightGrey, .monospace = true, .centred = true},
                   b.w);
}

void paintSpeedChips(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<SpeedChip>& chips,
                     const std::vector<ChipBox>& boxes) {
    // Stops at the shorter list, so a mismatch leaves chips undrawn instead of reading past the
    // end.
    for (std::size_t i = 0; i < chips.size() && i < boxes.size(); ++i) paintSpeedChip(cr, boxes[i], chips[i]);
}

}  // namespace talvo::ui::editor
