/*
 * Draws the curve editor from back to front: background, frequency grid, gain grid, response
 * curve, then the handles. Positions come from the model's axis functions, the same ones the hit
 * test uses, so a handle is grabbed where it is seen. It keeps no state between calls; the values
 * and the held band are passed in.
 */
#include "ui/widget/editor/dialogs/canvas/eq_dialog_paint.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using support::setSource;

// Rounds to whole kilohertz from 1000 up, so 1500 would read "2k"; the labelled grid lines are
// 100, 1000 and 10000.
std::string eqFreqLabel(double hz) {
    if (hz >= 1000) return fmt::format("{}k", static_cast<long long>(std::llround(hz / 1000)));
    return fmt::format("{}", static_cast<long long>(std::llround(hz)));
}

namespace detail {

namespace {

void line(const Cairo::RefPtr<Cairo::Context>& cr, double x0, double y0, double x1, double y1, std::uint32_t colour) {
    setSource(cr, colour);
    cr->set_line_width(1);
    cr->move_to(x0, y0);
    cr->line_to(x1, y1);
    cr->stroke();
}

std::uint32_t bandColour(be::EqBand band) {
    switch (band) {
        case be::EqBand::low: return kEqLowColour;
        case be::EqBand::mid: return kEqMidColour;
        case be::EqBand::high: return kEqHighColour;
    }
    return kEqMidColour;
}

}  // namespace

void paintEqCurve(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const EqValues& values,
                  std::optional<be::EqBand> dragged) {
    // Paired with the restore at the end, so the colour and line width set here do not leak to the
    // caller.
    cr->save();
    setSource(cr, kEqCurveBackground);
    support::roundedRect(cr, 0, 0, w, h, 4);
    cr->fill();

    const PanelText label{.px = 9, .colour = support::theme::grey, .monospace = true};
    for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
        // Lines sit on pixel centres so a 1-px line covers one column.
        const double x = std::floor(eqFreqToX(f, w)) + 0.5;
        const bool strong = f == 100 || f == 1000 || f == 10000;
        line(cr, x, 0, x, h, strong ? kEqStrongGrid : kEqFaintGrid);
        if (strong) paintPanelText(cr, eqFreqLabel(f), x + 2, h - 10, label);
    }
    for (double db : {-12.0, 0.0, 12.0}) {
        const double y = std::floor(eqDbToY(db, h)) + 0.5;
        line(cr, 0, y, w, y, db == 0 ? kEqStrongGrid : kEqFaintGrid);
        // The minus sign comes from the number itself, so only the plus is added: "-12", "+0",
        // "+12".
        paintPanelText(cr, fmt::format("{}{}", db >= 0 ? "+" : "", static_cast<long long>(std::llround(db))), 2, y - 9,
                       label);
    }

    setSource(cr, kEqCurveColour);
    cr->set_line_width(1.8);
    for (int i = 0; i <= static_cast<int>(kEqCurveSamples); ++i) {
        // The sample count is a double, which keeps this from being an integer division. Steps are
        // even across the width, giving 121 points joined by 120 segments.
        const double u = i / kEqCurveSamples;
        const double y = eqDbToY(eqResponseDb(values, be::unitToFreq(u)), h);
        if (i == 0) {
            cr->move_to(u * w, y);
        } else {
            cr->line_to(u * w, y);
        }
    }
    cr->stroke();

    for (be::EqBand band : {be::EqBand::low, be::EqBand::mid, be::EqBand::high}) {
        const auto p = eqHandle(values, band, w, h);
        // An empty optional equals no band, so without a drag all three handles get the small
        // size.
        const bool held = dragged == band;
        setSource(cr, bandColour(band), 0.9);
        cr->arc(p.x, p.y, held ? 8 : 6, 0, 2 * M_PI);
        cr->fill();
        setSource(cr, kEqHandleCentre);
        cr->arc(p.x, p.y, held ? 4 : 3, 0, 2 * M_PI);
        cr->fill();
    }
    cr->restore();
}

}  // namespace detail

}  // namespace talvo::ui::editor
