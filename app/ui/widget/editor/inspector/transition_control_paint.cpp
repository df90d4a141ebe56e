/*
 * Draws the pictures of the transition views with cairo: a glyph for a transition type, that glyph
 * in a rounded thumbnail, and a value slider. The thumbnail painter calls the glyph painter inside
 * a clip and strokes its border afterwards; the glyph painter calls the arrow painter for the
 * slide types. Nothing is kept between calls, and every public painter wraps its work in save and
 * restore, so colour, line width and clip do not reach the caller. The local shape helpers fill
 * with whatever source is current, so the colour has to be set before they run.
 */
#include "ui/widget/editor/inspector/transition_control_paint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using bloc::editor::timeline::ClipTransitionType;
using support::setSource;

namespace {

constexpr std::uint32_t kGlyphGround = 0xFF2A2A31;
constexpr std::uint32_t kNearBlack = 0xFF101014;

// Joins the points in the order given and closes the outline itself, so the first corner is not
// repeated. The fill also clears the path, which lets the next shape start from an empty one.
void polygon(const Cairo::RefPtr<Cairo::Context>& cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cr->move_to(x, y);
        else
            cr->line_to(x, y);
        first = false;
    }
    cr->close_path();
    cr->fill();
}

void box(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) {
    cr->rectangle(x, y, w, h);
    cr->fill();
}

}  // namespace

void paintGlyphArrow(const Cairo::RefPtr<Cairo::Context>& cr, double px, double py, double vx, double vy) {
    const double len = std::hypot(vx, vy);
    // A zero vector has no direction; it falls back to pointing right instead of dividing by zero.
    const double ux = len > 0 ? vx / len : 1, uy = len > 0 ? vy / len : 0;
    // n is the shaft's normal, 2.4 px long. Each head stroke runs from the tip 3 px back along the
    // shaft and 2.4 px to one side: for v = (-6, 0) the strokes end 3 px right of the tip, 2.4 px
    // above and below it.
    const double nx = -uy * 2.4, ny = ux * 2.4;
    const double tx = px + vx, ty = py + vy;
    cr->save();
    setSource(cr, kNearBlack);
    cr->set_line_width(1.6);
    cr->move_to(px, py);
    cr->line_to(tx, ty);
    cr->move_to(tx, ty);
    cr->line_to(tx - 3 * ux + nx, ty - 3 * uy + ny);
    cr->move_to(tx, ty);
    cr->line_to(tx - 3 * ux - nx, ty - 3 * uy - ny);
    cr->stroke();
    cr->restore();
}

void paintTransitionGlyph(const Cairo::RefPtr<Cairo::Context>& cr, ClipTransitionType type, double W, double H) {
    using T = ClipTransitionType;
    cr->save();
    setSource(cr, kGlyphGround);
    cr->rectangle(0, 0, W, H);
    cr->fill();
    // Set once for the cases below, most of which only fill. A type without a case would show the
    // bare ground.
    setSource(cr, theme::selectionBlue);
    const double cx = W / 2, cy = H / 2;
    switch (type) {
        case T::dissolve:
            setSource(cr, theme::selectionBlue, 0.55);
            box(cr, 0, 0, W, H);
            break;
        case T::wipe: box(cr, 0, 0, W / 2, H); break;
        case T::wipeLeft: box(cr, W / 2, 0, W / 2, H); break;
        case T::wipeDown: box(cr, 0, 0, W, H / 2); break;
        case T::wipeUp: box(cr, 0, H / 2, W, H / 2); break;
        case T::wipeDiagonal: polygon(cr, {{0, 0}, {W, 0}, {0, H}}); break;
        case T::wipeDiagTR: polygon(cr, {{W, 0}, {0, 0}, {W, H}}); break;
        case T::wipeDiagBL: polygon(cr, {{0, H}, {W, H}, {0, 0}}); break;
        case T::wipeDiagBR: polygon(cr, {{W, H}, {0, H}, {W, 0}}); break;
        case T::slide:
            box(cr, W / 2, 0, W / 2, H);
            // The arrow's length is in fixed pixels while its start scales. At 36 x 22 it runs
            // from x = 25.92 to 19.92 and so stays on the accent half, which begins at 18.
            paintGlyphArrow(cr, 0.72 * W, H / 2, -6, 0);
            break;
        case T::slideLeft:
            box(cr, 0, 0, W / 2, H);
            paintGlyphArrow(cr, 0.28 * W, H / 2, 6, 0);
            break;
        case T::slideUp:
            box(cr, 0, H / 2, W, H / 2);
            paintGlyphArrow(cr, W / 2, 0.75 * H, 0, -5);
            break;
        case T::slideDown:
            box(cr, 0, 0, W, H / 2);
            paintGlyphArrow(cr, W / 2, 0.25 * H, 0, 5);
            break;
        case T::iris:
            // The radius follows the height alone, so the circle stays round in a wide thumbnail.
            cr->arc(cx, cy, 0.38 * H, 0, 2 * std::numbers::pi);
            cr->fill();
            break;
        case T::irisBox: box(cr, cx - W / 4, cy - 0.3 * H, W / 2, 0.6 * H); break;
        case T::irisDiamond: {
            const double r = 0.42 * H;
            polygon(cr, {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}});
            break;
        }
        case T::barsH:
            // Dividing by 3.0 keeps the fraction; in integers every bar would land at the top.
            // With H = 22 the bars start near 0.88, 8.21 and 15.55, each 4.4 high.
            for (int i = 0; i < 3; ++i) box(cr, 0, (i / 3.0 + 0.04) * H, W, 0.2 * H);
            break;
        case T::barsV:
            for (int i = 0; i < 4; ++i) box(cr, (i / 4.0 + 0.04) * W, 0, 0.16 * W, H);
            break;
        case T::clock:
            // Starting at the centre makes the arc draw the first edge of the slice, and closing
            // the path draws the second. The slice spans 135 degrees clockwise from twelve
            // o'clock.
            cr->move_to(cx, cy);
            cr->arc(cx, cy, H / 2, -std::numbers::pi / 2, -std::numbers::pi / 2 + 135 * std::numbers::pi / 180);
            cr->close_path();
            cr->fill();
            break;
        case T::barnH: box(cr, 0, 0.3 * H, W, 0.4 * H); break;
        case T::barnV: box(cr, 0.3 * W, 0, 0.4 * W, H); break;
    }
    cr->restore();
}

void paintTransitionThumb(const Cairo::RefPtr<Cairo::Context>& cr, ClipTransitionType type, bool current, double W,
                          double H) {
    cr->save();
    support::roundedRect(cr, 0, 0, W, H, 3);
    cr->clip();
    paintTransitionGlyph(cr, type, W, H);
    cr->restore();
    // A second save and restore pair, because the border must be stroked after the clip is gone;
    // inside it the outer edge would be cut.
    cr->save();
    // The half pixel inset centres the 1 px line on pixel middles, so a straight edge covers one
    // pixel row instead of blurring over two.
    support::roundedRect(cr, 0.5, 0.5, W - 1, H - 1, 3);
    setSource(cr, current ? theme::selectionBlue : theme::border);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
}

void paintValueSlider(const Cairo::RefPtr<Cairo::Context>& cr, double W, double H, double fraction) {
    const double knob = 5;
    // The track is inset by the knob's radius so the knob stays inside at both ends: with W = 90
    // it runs from 5 to 85, and a fraction of 0.25 puts the knob at 25. Below 10 px the track
    // shrinks to nothing rather than turning negative.
    const double left = knob, right = std::max(W - knob, left);
    const double x = left + std::clamp(fraction, 0.0, 1.0) * (right - left);
    const double cy = H / 2;
    cr->save();
    setSource(cr, theme::border);
    support::roundedRect(cr, left, cy - 2, right - left, 4, 2);
    cr->fill();
    setSource(cr, theme::selectionBlue);
    support::roundedRect(cr, left, cy - 2, x - left, 4, 2);
    cr->fill();
    setSource(cr, theme::lightGrey);
    cr->arc(x, cy, knob, 0, 2 * std::numbers::pi);
    cr->fill();
    cr->restore();
}

}  // namespace talvo::ui::editor
