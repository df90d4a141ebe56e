/*
 * Paints the ramp editor back to front: background, labelled speed grid, curve, then the point
 * discs on top. Curve and discs take their heights from the same rampSpeedToY as the grid, so they
 * line up. The curve runs through a sorted copy, while the discs follow the caller's own order,
 * because `dragged` is an index into that list.
 */
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_paint.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

using support::setSource;

std::string rampSpeedLabel(double speed) {
    // Going through an integer keeps a decimal part out of whole speeds: 4.0 gives "4×", while
    // 0.25 gives "0.25×".
    if (speed == std::floor(speed)) return fmt::format("{}×", static_cast<long long>(speed));
    return fmt::format("{}×", speed);
}

namespace detail {

void paintRampCurve(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const RampPoints& points,
                    std::optional<std::size_t> dragged) {
    cr->save();
    setSource(cr, kRampBackground);
    support::roundedRect(cr, 0, 0, w, h, 4);
    cr->fill();

    const PanelText label{.px = 9, .colour = support::theme::grey, .monospace = true};
    for (double v : {0.25, 0.5, 1.0, 2.0, 4.0}) {
        // On a pixel centre, so the line covers one row.
        const double y = std::min(std::floor(rampSpeedToY(v, h)), h - 1) + 0.5;
        setSource(cr, v == 1 ? kRampUnityGrid : kRampGrid);
        cr->set_line_width(1);
        cr->move_to(0, y);
        cr->line_to(w, y);
        cr->stroke();
        // This layout is only measured and then released; its height sets how far the label is
        // lifted above the line.
        PangoLayout* layout = plainTextLayout(cr, rampSpeedLabel(v), label.px, label.weight, true, PANGO_ALIGN_LEFT, -1);
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        g_object_unref(layout);
        paintPanelText(cr, rampSpeedLabel(v), 2, y - 1.5 - th, label);
    }

    const auto sorted = rampEmit(points);
    if (!sorted.empty()) {
        setSource(cr, kRampCurve);
        cr->set_line_width(1.6);
        // The first and last speeds are held flat out to the edges, so a single point gives a
        // level line across the full width.
        cr->move_to(0, rampSpeedToY(sorted.front()[1], h));
        for (const auto& p : sorted) cr->line_to(p[0] * w, rampSpeedToY(p[1], h));
        cr->line_to(w, rampSpeedToY(sorted.back()[1], h));
        cr->stroke();
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = points[i][0] * w, y = rampSpeedToY(points[i][1], h);
        // An empty `dragged` equals no index, so without a drag no disc is enlarged.
        const bool held = dragged == i;
        setSource(cr, kRampCurve);
        cr->arc(x, y, held ? 6 : 4.5, 0, 2 * M_PI);
        cr->fill();
        setSource(cr, kRampPointCentre);
        cr->arc(x, y, held ? 3.5 : 2.5, 0, 2 * M_PI);
        cr->fill();
    }
    cr->restore();
}

}  // namespace detail

}  // namespace talvo::ui::editor
