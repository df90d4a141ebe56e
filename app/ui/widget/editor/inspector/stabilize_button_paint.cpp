/*
 * Draws the two layers of the button's look on one shared rounded outline; the tint leaves without
 * drawing for looks other than analyzed, and the frame's colour follows both look and enabled
 * state.
 */
#include "ui/widget/editor/inspector/stabilize_button_paint.hpp"

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"

namespace talvo::ui::editor {

void paintStabiliseTint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, StabiliseLook look) {
    if (look != StabiliseLook::analyzed) return;
    cr->save();
    support::roundedRect(cr, 0.5, 0.5, width - 1, height - 1, 4);
    support::setSource(cr, kFxBlue, 0.18);
    cr->fill();
    cr->restore();
}

void paintStabiliseFrame(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, StabiliseLook look,
                         bool enabled) {
    cr->save();
    // The half-unit inset puts the 1-wide line on whole pixels: at width 40 it covers 0 to 1 and
    // 39 to 40.
    support::roundedRect(cr, 0.5, 0.5, width - 1, height - 1, 4);
    if (look == StabiliseLook::analyzed) {
        support::setSource(cr, kFxBlue, enabled ? 1.0 : 0.5);
    } else {
        support::setSource(cr, enabled ? support::theme::grey : support::theme::darkGrey);
    }
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
}

}  // namespace talvo::ui::editor
