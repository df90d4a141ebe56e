/*
 * Draws a lane's polyline, its centre line and its point marks with cairo, and stacks them into a
 * clip's envelope lane. Points come in lane-local, and the lane's corner is added while drawing.
 * The envelope goes back to front: centre line, curve, dots, so the dots cover the curve.
 */
#include "ui/widget/editor/timeline/envelope_lane_paint.hpp"

#include <cmath>
#include <numbers>

namespace talvo::ui::editor::timeline {

void paintLaneLine(const Cr& cr, double x, double y, const std::vector<LinePoint>& line, double width,
                   std::uint32_t colour, double alpha) {
    // A single point has no segment to stroke.
    if (line.size() < 2) return;
    cr->save();
    setColour(cr, colour, alpha);
    cr->set_line_width(width);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->move_to(x + line.front().x, y + line.front().y);
    for (std::size_t i = 1; i < line.size(); ++i) cr->line_to(x + line[i].x, y + line[i].y);
    cr->stroke();
    cr->restore();
}

void paintCentreLine(const Cr& cr, double x, double y, double W, double H, std::uint32_t colour) {
    // Rounding down keeps the line on a whole pixel row when y is whole: H = 45 gives an offset of
    // 22.
    fillRect(cr, x, y + std::floor(H / 2), W, 1, colour, 0.25);
}

void paintLaneDot(const Cr& cr, double cx, double cy, DotShape shape, std::uint32_t colour) {
    cr->save();
    constexpr double r = 3.5;
    switch (shape) {
        case DotShape::circle: cr->arc(cx, cy, r, 0, 2 * std::numbers::pi); break;
        case DotShape::square: cr->rectangle(cx - r, cy - r, 2 * r, 2 * r); break;
        // Corners lie 3.5 × √2 ≈ 4.95 px from the centre, which keeps the sides 7 px long.
        case DotShape::diamond:
            // The square turned by 0.785 rad: its corners on the axes.
            cr->move_to(cx, cy - r * std::numbers::sqrt2);
            cr->line_to(cx + r * std::numbers::sqrt2, cy);
            cr->line_to(cx, cy + r * std::numbers::sqrt2);
            cr->line_to(cx - r * std::numbers::sqrt2, cy);
            cr->close_path();
            break;
        case DotShape::rounded: roundedRect(cr, cx - r, cy - r, 2 * r, 2 * r, 2.5); break;
    }
    setColour(cr, colour);
    // Keeps the path for the white border; a plain fill would clear it.
    cr->fill_preserve();
    setColour(cr, palette::white);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
}

void paintEnvelopeLane(const Cr& cr, const EnvelopeLanePaint& p) {
    if (p.spec.centreLine) paintCentreLine(cr, p.x, p.y, p.W, p.H, p.spec.colour);
    // Without a line the dots are skipped too.
    if (p.line.empty()) return;
    paintLaneLine(cr, p.x, p.y, p.line, 1.5, p.spec.colour);
    for (const auto& d : p.dots) paintLaneDot(cr, p.x + d.x, p.y + d.y, DotShape::circle, p.spec.colour);
}

}  // namespace talvo::ui::editor::timeline
