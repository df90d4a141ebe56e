/*
 * Paints the range bar in layers, track, chosen range, handles and playhead, each over the one
 * before and centred on the bar's height.
 */
#include "ui/widget/editor/monitor/source_bar_paint.hpp"

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace sp = support;

void paintRangeBar(const Cairo::RefPtr<Cairo::Context>& cr, double height, const RangeBarGeometry& g,
                   std::optional<double> playheadX) {
    const double w = g.width;
    const double trackY = (height - 6) / 2;
    sp::roundedRect(cr, 0, trackY, w, 6, 3);
    sp::setSource(cr, sp::theme::darkGrey);
    cr->fill();
    // When both points meet there is no range to fill, but the handles are still drawn.
    if (g.outX() > g.inX()) {
        sp::roundedRect(cr, g.inX(), trackY, g.outX() - g.inX(), 6, 3);
        sp::setSource(cr, kSourceAccent, 0.55);
        cr->fill();
    }
    for (double x : {g.inX(), g.outX()}) {
        // The handle is centred on its point, so at either end half of its 4 px reaches past the
        // track.
        sp::roundedRect(cr, x - 2, (height - 18) / 2, 4, 18, 2);
        sp::setSource(cr, kSourceAccent);
        cr->fill();
    }
    if (playheadX) {
        // The playhead's x is its left edge, unlike the handles'.
        sp::roundedRect(cr, *playheadX, (height - 22) / 2, 2, 22, 1);
        sp::setSource(cr, sp::theme::selectionBlue);
        cr->fill();
    }
}

}  // namespace talvo::ui::editor
