/*
 * Paints a keyframe lane in layers, back to front: faint lines, centre line, the curve, handle
 * stems, key dots and last the handle rings. Points are relative to the lane's corner at p.x, p.y,
 * which is added at each drawing call.
 */
#include <cmath>
#include <numbers>

#include "ui/widget/editor/timeline/envelope_lane_paint.hpp"

namespace talvo::ui::editor::timeline {

void paintKeyframeLane(const Cr& cr, const KeyframeLanePaint& p) {
    for (const auto& f : p.faint) paintLaneLine(cr, p.x, p.y, f.points, 1, f.colour, 0.35);
    if (p.centreLine) paintCentreLine(cr, p.x, p.y, p.W, p.H, kKeyframeColour);
    // A curve at x 20 to 80 in a lane 100 wide becomes points at 0, 20, 80 and 100.
    if (p.curve.size() >= 2) {
        // Flat from the clip's left edge to the first sample and from the last to its right edge.
        std::vector<LinePoint> line;
        line.reserve(p.curve.size() + 2);
        line.push_back({0, p.curve.front().y});
        line.insert(line.end(), p.curve.begin(), p.curve.end());
        line.push_back({p.W, p.curve.back().y});
        paintLaneLine(cr, p.x, p.y, line, 1.5, kKeyframeColour);
    }
    // The stems are gathered into one path and stroked once, before the dots and rings that cover
    // their ends.
    cr->save();
    setColour(cr, kKeyframeColour, 0.6);
    cr->set_line_width(1);
    for (const auto& h : p.handles) {
        cr->move_to(p.x + h.keyX, p.y + h.keyY);
        cr->line_to(p.x + h.x, p.y + h.y);
    }
    cr->stroke();
    cr->restore();
    for (const auto& k : p.keys) paintLaneDot(cr, p.x + k.x, p.y + k.y, dotShape(k.interp), kKeyframeColour);
    for (const auto& h : p.handles) {
        cr->save();
        cr->arc(p.x + h.x, p.y + h.y, 3, 0, 2 * std::numbers::pi);
        setColour(cr, palette::nearBlack);
        // The fill keeps the path, so the stroke below outlines the same circle.
        cr->fill_preserve();
        setColour(cr, kKeyframeColour);
        cr->set_line_width(1.5);
        cr->stroke();
        cr->restore();
    }
}

}  // namespace talvo::ui::editor::timeline
