/*
 * Draws a pie chart as ring segments on a cairo context. It makes two passes over the sections,
 * fills first and labels second, so no later segment can cover an earlier label. Both passes ask
 * the chart for the same section, `previous` and `t`, which keeps a label centred in its segment
 * while the thickness changes.
 */
#include "pyrane/module/management/dashboard_paint.hpp"

#include <cmath>
#include <numbers>

namespace pyrane::module::management {

namespace {
// Alpha sits in the top byte and is multiplied by `alpha`: 0x80FF0000 with 0.5 paints red at about
// 0.25.
void setArgb(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double alpha = 1) {
    cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0 * alpha);
}
double radians(double degrees) { return degrees * std::numbers::pi / 180; }
}  // namespace

void paintPieChart(const Cairo::RefPtr<Cairo::Context>& cr, const PieChartModel& chart, double cx, double cy,
                   int previous, double t) {
    const auto& sections = chart.sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        PieArc arc = chart.arc(i);
        if (arc.sweepDegrees == 0) continue;
        double outer = kPieHole + chart.ringThicknessAt(i, previous, t);
        double a0 = radians(arc.startDegrees), a1 = radians(arc.startDegrees + arc.sweepDegrees);
        cr->begin_new_path();
        // The hole's edge is traced backwards so the path closes into a band. A negative sweep
        // swaps the calls, as cairo's arc() runs towards growing angles and would go the long way
        // round.
        if (arc.sweepDegrees > 0) {
            cr->arc(cx, cy, outer, a0, a1);
            cr->arc_negative(cx, cy, kPieHole, a1, a0);
        } else {
            cr->arc_negative(cx, cy, outer, a0, a1);
            cr->arc(cx, cy, kPieHole, a1, a0);
        }
        cr->close_path();
        setArgb(cr, sections[i].colour);
        cr->fill();
    }
    cr->select_font_face("Sans", Cairo::FONT_SLANT_NORMAL, Cairo::FONT_WEIGHT_BOLD);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        PieArc arc = chart.arc(i);
        if (arc.sweepDegrees == 0) continue;
        double middle = radians(arc.middleDegrees());
        double r = kPieHole + chart.ringThicknessAt(i, previous, t) / 2;
        cr->set_font_size(chart.labelSizeAt(i, previous, t));
        Cairo::TextExtents ext;
        cr->get_text_extents(sections[i].label, ext);
        // The bearings are taken off because text is placed by its origin, not by the corner of
        // its ink.
        double x = cx + r * std::cos(middle) - ext.width / 2 - ext.x_bearing;
        double y = cy + r * std::sin(middle) - ext.height / 2 - ext.y_bearing;
        // A blur of 2 approximated by a few faint offset copies.
        for (auto [ox, oy] : {std::pair{1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {0.0, 2.0}}) {
            cr->move_to(x + ox, y + oy);
            cr->set_source_rgba(0, 0, 0, 0.25);
            cr->show_text(sections[i].label);
        }
        cr->move_to(x, y);
        cr->set_source_rgb(1, 1, 1);
        cr->show_text(sections[i].label);
    }
}

}  // namespace pyrane::module::management
