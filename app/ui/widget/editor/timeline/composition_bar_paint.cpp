/*
 * Draws the composition bars and add buttons with Cairo. paintCompositionLayer is the entry for
 * the canvas: it shifts canvas boxes to surface coordinates, skips what is out of view, and paints
 * the buttons before the bars so that bars cover them. Grip position, label and sizes come from
 * the model, so the picture matches what hit-testing uses. Bars are drawn afresh each time, while
 * the button is copied from a per-thread image.
 */
#include "ui/widget/editor/timeline/composition_bar_paint.hpp"

#include <cairomm/surface.h>

#include <cmath>
#include <numbers>

#include "ui/widget/editor/timeline/track_headers_paint.hpp"

namespace talvo::ui::editor::timeline {

void paintCompGrip(const Cr& cr, double x, double y, double w, double h) {
    fillRect(cr, x, y, w, h, kAccent, 0.95);
    cr->save();
    setColourAt(cr, kGripLines, 0.9);
    cr->set_line_width(1.4);
    // Two vertical lines, 2 px either side of the centre; in a 30 px high grip they run from 8.4
    // to 21.6. Both are collected in one path and stroked together.
    for (double dx : {-2.0, 2.0}) {
        cr->move_to(x + w / 2 + dx, y + h * 0.28);
        cr->line_to(x + w / 2 + dx, y + h * 0.72);
    }
    cr->stroke();
    cr->restore();
}

void paintCompositionBar(const Cr& cr, const Rect& box, const TimelineComposition& comp, bool selected) {
    paintCrossFade(cr, box.x, box.y, box.w, box.h, selected);
    const std::string label = barLabel(comp, box.w);
    if (!label.empty()) {
        // 11 points converted to pixels at 96 per inch, about 14.7.
        TextStyle style{11 * 96.0 / 72.0, false, 400, palette::lightGrey};
        const double th = textHeight(cr, style);
        // A grip's width is kept free on both sides although only one has a grip, so centred text
        // clears it in either direction. The narrowest labelled bar, 56 px, leaves 30.
        const double room = box.w - 2 * kGripWidth - 4;
        cr->save();
        // Measured off the surface to centre it; cut with an ellipsis when it does not fit.
        const double drawn = drawText(cr, label, -1e6, 0, style, room);
        drawText(cr, label, box.x + (box.w - drawn) / 2, box.y + (box.h - th) / 2, style, room);
        cr->restore();
    } else {
        paintIcon(cr, "swap", box.x + (box.w - kBarIconSize) / 2, box.y + (box.h - kBarIconSize) / 2, kBarIconSize,
                  palette::lightGrey);
    }
    const Rect grip = gripRect(box, comp.reverse);
    paintCompGrip(cr, grip.x, grip.y, grip.w, grip.h);
}

namespace {

void drawAddButton(const Cr& cr, double x, double y, double size) {
    const double r = size / 2;
    cr->save();
    cr->begin_new_sub_path();
    // Half a pixel less than the radius keeps the 1 px outline inside the square: for size 26 it
    // covers radii 12 to 13.
    cr->arc(x + r, y + r, r - 0.5, 0, 2 * std::numbers::pi);
    setColour(cr, palette::nearBlack);
    // Keeps the circle as the current path, which the stroke below needs.
    cr->fill_preserve();
    setColour(cr, kAccent);
    cr->set_line_width(1);
    cr->stroke();
    cr->restore();
    paintIcon(cr, "swap", x + (size - kAddIconSize) / 2, y + (size - kAddIconSize) / 2, kAddIconSize, kAccent);
}

}  // namespace

void paintAddButton(const Cr& cr, const Rect& box) {
    // Every button looks the same: drawn once per device scale, then copied to whole pixels.
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cr->get_target()->cobj(), &sx, &sy);
    static thread_local double cachedScale = 0;
    static thread_local Cairo::RefPtr<Cairo::ImageSurface> cached;
    // Only one scale is kept, so a surface with a different scale causes a redraw and replaces the
    // image.
    if (!cached || cachedScale != sx) {
        // Rounded up so a fractional scale does not cut the edge: 26 at 1.25 is 32.5, hence 33
        // pixels.
        const int side = static_cast<int>(std::ceil(kAddButtonSize * sx));
        cached = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, side, side);
        // Set before the context is created, so the button can be drawn in the same logical units
        // as on the canvas.
        cairo_surface_set_device_scale(cached->cobj(), sx, sx);
        drawAddButton(Cairo::Context::create(cached), 0, 0, kAddButtonSize);
        cachedScale = sx;
    }
    cr->save();
    cr->set_source(cached, std::round(box.x), std::round(box.y));
    cr->paint();
    cr->restore();
}

void paintCompositionLayer(const Cr& cr, const CanvasScene& s, const std::vector<AddButton>& buttons) {
    if (!s.state || !s.index) return;
    auto local = [&](Rect r) {
        r.x = s.localX(r.x);
        r.y = s.localY(r.y);
        return r;
    };
    for (const AddButton& b : buttons) {
        const Rect r = local(b.box);
        if (r.right() < 0 || r.x > s.width || r.bottom() < 0 || r.y > s.height) continue;
        paintAddButton(cr, r);
    }
    // The span is widened by one minimum bar width on each side.
    for (const CompositionBar& bar :
         compositionBars(*s.state, *s.index, s.layout, s.hOffset - kBarMinWidth, s.hOffset + s.width + kBarMinWidth)) {
        const Rect r = local(bar.box);
        // Only the vertical test is needed here, as compositionBars has already dropped bars
        // outside the horizontal span.
        if (r.bottom() < 0 || r.y > s.height) continue;
        cr->save();
        paintCompositionBar(cr, r, *bar.comp, bar.selected);
        cr->restore();
    }
}

}  // namespace talvo::ui::editor::timeline
