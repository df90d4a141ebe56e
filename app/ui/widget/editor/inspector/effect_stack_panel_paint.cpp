/*
 * Draws the card frame and the tile with Cairo, each between a save and a restore so that the
 * caller keeps its own colour and line width.
 */
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"

#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_model.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;

void paintEffectCardFrame(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, bool on) {
    cr->save();
    // The half-pixel inset puts the 1-px stroke on pixel centres: a frame 100 px wide runs from
    // 0.5 to 99.5, so the line stays sharp and inside the widget.
    support::roundedRect(cr, 0.5, 0.5, width - 1, height - 1, kFxCardRadius);
    support::setSource(cr, kFxCardFill);
    // Keeps the path, which the stroke below needs for the border.
    cr->fill_preserve();
    if (on)
        support::setSource(cr, kFxAccent, 0.5);
    else
        support::setSource(cr, theme::darkGrey);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
}

void paintStackTile(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, char32_t big,
                    std::uint32_t bigColour, char32_t small, bool hovered) {
    cr->save();
    support::roundedRect(cr, 0.5, 0.5, width - 1, height - 1, kFxCardRadius);
    support::setSource(cr, hovered ? theme::dialogSurface : kFxCardFill);
    cr->fill_preserve();
    support::setSource(cr, theme::border);
    cr->set_line_width(1);
    cr->stroke();
    const double bigSize = 24, smallSize = 14, gap = 4;
    // Both glyphs and the gap are centred as one 42-px stack: at height 100 the large glyph starts
    // at 29 and the small one at 57.
    const double top = (height - bigSize - gap - smallSize) / 2;
    support::paintIcon(cr, big, bigSize, bigColour, (width - bigSize) / 2, top);
    support::paintIcon(cr, small, smallSize, theme::grey, (width - smallSize) / 2, top + bigSize + gap);
    cr->restore();
}

}  // namespace talvo::ui::editor
