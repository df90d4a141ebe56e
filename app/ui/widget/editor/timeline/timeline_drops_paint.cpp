/*
 * Paints the feedback of a drag over the tracks canvas and the ghosts of waiting drops. The
 * painters take canvas rectangles, shift them by the scene's scroll and work between save and
 * restore, so their clip, colour and line width don't reach the next layer.
 */
#include "ui/widget/editor/timeline/timeline_drops_paint.hpp"

#include <cmath>

#include "ui/widget/editor/timeline/painters_paint.hpp"

namespace talvo::ui::editor::timeline {

void paintBinHover(const Cr& cr, const CanvasScene& scene, const Rect& rect) {
    const double x = scene.localX(rect.x), y = scene.localY(rect.y);
    cr->save();
    setColourAt(cr, kSelectionBlue, 0.18);
    cr->rectangle(x, y + 1, rect.w, rect.h - 2);
    cr->fill();
    setColour(cr, kSelectionBlue);
    cr->set_line_width(1);
    // The half pixel puts a 1-pixel line on whole pixels, along the inner edge of the fill: in a
    // 60-pixel row the fill covers 1 to 59 and the lines are centred on 1.5 and 58.5.
    cr->rectangle(x + 0.5, y + 1.5, std::max(rect.w - 1, 0.0), std::max(rect.h - 3, 0.0));
    cr->stroke();
    cr->restore();
}

void paintTransitionHover(const Cr& cr, const CanvasScene& scene, const Rect& rect) {
    const auto span = localSpan(scene, rect.x, rect.w);
    if (!span) return;
    const auto [x, w] = *span;
    const double y = scene.localY(rect.y);
    cr->save();
    setColourAt(cr, kAccent, 0.2);
    cr->rectangle(x, y, w, rect.h);
    cr->fill();
    setColour(cr, kAccent);
    cr->set_line_width(2);
    cr->rectangle(x + 1, y + 1, std::max(w - 2, 0.0), std::max(rect.h - 2, 0.0));
    cr->stroke();
    cr->restore();
}

void paintDropGhost(const Cr& cr, const CanvasScene& scene, const DropGhost& ghost, double turn) {
    const double x = scene.localX(ghost.rect.x), y = scene.localY(ghost.rect.y);
    const double w = ghost.rect.w, h = ghost.rect.h;
    cr->save();
    // Keeps the ring and the label inside a ghost that is narrower than they are.
    cr->rectangle(x, y, w, h);
    cr->clip();
    fillRect(cr, x, y, w, h, kGhostFill);
    setColour(cr, kGhostBorder);
    cr->set_line_width(1);
    cr->rectangle(x + 0.5, y + 0.5, std::max(w - 1, 0.0), std::max(h - 1, 0.0));
    cr->stroke();
    const double cx = x + 6 + 5, cy = y + h / 2;
    const double start = turn * 2 * M_PI;
    cr->set_line_width(1.5);
    // Three quarters of a circle, so the turning shows. Radius 4.25 plus half the 1.5 line reaches
    // 5, filling the 10-pixel space before the label.
    cr->arc(cx, cy, 4.25, start, start + 1.5 * M_PI);
    cr->stroke();
    const double textX = x + 6 + 10 + 6;
    TextStyle label{10, false, 400, palette::lightGrey};
    drawText(cr, ghost.label, textX, cy - textHeight(cr, label) / 2, label, std::max(x + w - 4 - textX, 1.0));
    cr->restore();
}

}  // namespace talvo::ui::editor::timeline
