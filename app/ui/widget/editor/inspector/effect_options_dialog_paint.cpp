/*
 * Draws the dialog's small controls from the size and state passed in, keeping nothing between
 * calls and restoring the caller's Cairo state after each one.
 */
#include "ui/widget/editor/inspector/effect_options_dialog_paint.hpp"

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_model.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;

void paintValueBar(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double fill) {
    cr->save();
    const double y = (height - kFxBarHeight) / 2;
    support::roundedRect(cr, 0, y, width, kFxBarHeight, kFxBarHeight / 2.0);
    support::setSource(cr, theme::border);
    cr->fill();
    // The fill lies over the full track: at 0.5 on a 380 wide bar it covers the left 190 px.
    if (fill > 0) {
        support::roundedRect(cr, 0, y, width * fill, kFxBarHeight, kFxBarHeight / 2.0);
        support::setSource(cr, kFxAccent);
        cr->fill();
    }
    cr->restore();
}

void paintKeyDiamond(const Cairo::RefPtr<Cairo::Context>& cr, double size, bool keyed, bool enabled) {
    cr->save();
    // The margin leaves room for the outline's stroke. At size 14 the centre is 7 and the radius
    // 5.5, so the tips lie at 1.5 and 12.5.
    const double c = size / 2, r = size / 2 - 1.5;
    cr->move_to(c, c - r);
    cr->line_to(c + r, c);
    cr->line_to(c, c + r);
    cr->line_to(c - r, c);
    cr->close_path();
    const std::uint32_t colour = !enabled ? theme::darkGrey : keyed ? kFxBlue : theme::grey;
    support::setSource(cr, colour);
    if (keyed) {
        cr->fill();
    } else {
        cr->set_line_width(1.5);
        cr->stroke();
    }
    cr->restore();
}

void paintColourSwatch(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, std::uint32_t argb,
                       bool enabled) {
    cr->save();
    // The half-pixel inset puts the 1 px border on whole pixels: at width 28 the path runs from
    // 0.5 to 27.5 and the stroke covers 0 to 28.
    support::roundedRect(cr, 0.5, 0.5, width - 1, height - 1, 3);
    support::setSource(cr, argb);
    // Keeps the path so that the border follows the same outline.
    cr->fill_preserve();
    support::setSource(cr, enabled ? theme::grey : theme::darkGrey);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
}

void paintPaletteSwatch(const Cairo::RefPtr<Cairo::Context>& cr, double size, std::uint32_t argb, bool current) {
    cr->save();
    // Half the border's width, so the stroke stays inside the swatch: at size 32 the path is 30 px
    // wide for the current colour and 31 for the others.
    const double inset = current ? 1 : 0.5;
    support::roundedRect(cr, inset, inset, size - 2 * inset, size - 2 * inset, 4);
    support::setSource(cr, argb);
    cr->fill_preserve();
    support::setSource(cr, current ? kFxAccent : theme::border);
    cr->set_line_width(current ? 2 : 1);
    cr->stroke();
    cr->restore();
}

}  // namespace talvo::ui::editor
