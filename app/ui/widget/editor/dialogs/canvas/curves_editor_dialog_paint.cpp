/*
 * Draws the curve canvas and the channel tabs with cairo, in widget pixels. The canvas is layered
 * from back to front: background, grid, diagonal, curve, then point discs, so the order of the
 * blocks decides what covers what. Both functions work between save and restore, which keeps their
 * colours and line widths from reaching the caller's context.
 */
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog_paint.hpp"

#include <cmath>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

using support::setSource;

namespace detail {

void paintCurve(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h,
                const std::vector<bloc::editor::CurvePoint>& points, std::uint32_t colour) {
    cr->save();
    setSource(cr, kCurveBackground);
    cr->rectangle(0, 0, w, h);
    cr->fill();

    setSource(cr, kCurveGrid);
    cr->set_line_width(1);
    // Quarter lines: a width of 320 puts them at 80.5, 160.5 and 240.5. They gather in one path
    // for a single stroke.
    for (int i = 1; i <= 3; ++i) {
        // On pixel centres, so each line covers one column or row.
        const double x = std::floor(w * i / 4) + 0.5;
        const double y = std::floor(h * i / 4) + 0.5;
        cr->move_to(x, 0);
        cr->line_to(x, h);
        cr->move_to(0, y);
        cr->line_to(w, y);
    }
    cr->stroke();

    setSource(cr, kCurveDiagonal, 0.4);
    cr->move_to(0, h);
    cr->line_to(w, 0);
    cr->stroke();

    // Unit y points up and cairo's y down: {0.25, 0.75} on a 320 by 320 canvas lands at (80, 80).
    auto screen = [&](const bloc::editor::CurvePoint& p) { return std::pair{p[0] * w, (1 - p[1]) * h}; };
    if (!points.empty()) {
        setSource(cr, colour);
        cr->set_line_width(2);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto [x, y] = screen(points[i]);
            if (i == 0) {
                cr->move_to(x, y);
            } else {
                cr->line_to(x, y);
            }
        }
        // stroke also clears the path; otherwise the first arc would be joined to the curve's last
        // point by a line.
        cr->stroke();
        for (const auto& p : points) {
            const auto [x, y] = screen(p);
            cr->arc(x, y, kCurvePointRadius, 0, 2 * M_PI);
            cr->fill();
        }
    }
    cr->restore();
}

}  // namespace detail

void paintCurveTab(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const std::string& label,
                   std::uint32_t colour, bool active) {
    cr->save();
    // The half-pixel inset keeps the 1 px border on whole pixels inside the tab.
    support::roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
    setSource(cr, active ? colour : kCurveTabDark, active ? 0.25 : 1);
    // Keeps the path, since the border below strokes the same outline.
    cr->fill_preserve();
    setSource(cr, active ? colour : kCurveTabBorder);
    cr->set_line_width(1);
    cr->stroke();
    const PanelText text{.px = 12, .colour = active ? support::theme::white : support::theme::lightGrey, .centred = true};
    paintPanelText(cr, label, 0, (h - 15) / 2, text, w);
    cr->restore();
}

}  // namespace talvo::ui::editor
