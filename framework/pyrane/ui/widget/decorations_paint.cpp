/*
 * Draws the shared look's shapes on a cairo context from the values of the decorations model.
 * fieldFrame, progressRing and shaded save and restore the context, so their colour, line and
 * translation settings do not leak to the caller. setColour and roundedRectangle leave their
 * source or path behind on purpose, for the stroke or fill that follows.
 */
#include "pyrane/ui/widget/decorations_paint.hpp"

#include <algorithm>
#include <cmath>

namespace pyrane::ui::paint {

namespace {
// Cairo takes channels from 0 to 1: 0xFF becomes 1.0 and 0x80 about 0.502.
double channel(std::uint32_t argb, int shift) { return ((argb >> shift) & 0xFF) / 255.0; }
}  // namespace

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb) {
    cr->set_source_rgba(channel(argb, 16), channel(argb, 8), channel(argb, 0), channel(argb, 24));
}

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double radius) {
    // Half the shorter side is the largest radius at which the corner arcs do not overlap: a 100
    // by 20 box asked for 12 gets 10. A negative size ends at radius 0.
    double r = std::max(0.0, std::min({radius, w / 2, h / 2}));
    // Without a new sub-path, cairo would join the first arc to any current point by a line.
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

Cairo::RefPtr<Cairo::Pattern> gradientPattern(const GradientSpec& g, double w, double h) {
    Cairo::RefPtr<Cairo::Gradient> pattern;
    if (g.kind == GradientKind::radial)
        pattern = Cairo::RadialGradient::create(w / 2, h / 2, 0, w / 2, h / 2, std::min(w, h) / 2);
    else
        pattern = Cairo::LinearGradient::create(g.x0 * w, g.y0 * h, g.x1 * w, g.y1 * h);
    std::size_t n = g.colours.size();
    for (std::size_t i = 0; i < n; ++i) {
        // One colour sits at offset 0, which also avoids dividing by zero; three colours sit at 0,
        // 0.5 and 1.
        double offset = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0;
        std::uint32_t c = g.colours[i];
        pattern->add_color_stop_rgba(offset, channel(c, 16), channel(c, 8), channel(c, 0), channel(c, 24));
    }
    return pattern;
}

void fieldFrame(const Cairo::RefPtr<Cairo::Context>& cr, const FieldFrame& frame, double w, double h) {
    cr->save();
    // A stroke spreads evenly to both sides of its path. With width 0.5 the path runs 0.25 inside
    // the box, so the outline's outer edge meets the box's edge.
    double half = frame.width / 2;
    roundedRectangle(cr, half, half, w - frame.width, h - frame.width, frame.radius);
    setColour(cr, frame.colour);
    cr->set_line_width(frame.width);
    cr->stroke();
    cr->restore();
}

void progressRing(const Cairo::RefPtr<Cairo::Context>& cr, double size, std::uint32_t ring, std::uint32_t arc,
                  double turns) {
    cr->save();
    double line = std::max(2.0, size / 10);
    // The radius leaves room for half the line: at size 40 the line is 4 and the radius 18, so the
    // ring reaches exactly 20 from the centre.
    double r = (size - line) / 2;
    cr->set_line_width(line);
    setColour(cr, ring);
    cr->arc(size / 2, size / 2, r, 0, 2 * M_PI);
    cr->stroke();
    // Cairo's angle 0 points right, so a quarter turn is taken off to make `turns` = 0 start at
    // the top.
    double start = turns * 2 * M_PI - M_PI / 2;
    setColour(cr, arc);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->arc(size / 2, size / 2, r, start, start + M_PI * 0.6);
    cr->stroke();
    cr->restore();
}

void shaded(const Cairo::RefPtr<Cairo::Context>& cr, const Cairo::RefPtr<Cairo::Surface>& mask, double x, double y,
            double w, double h, const GradientSpec& gradient) {
    cr->save();
    // The pattern is built for a box at the origin, so moving the origin keeps gradient and mask
    // aligned at (x, y).
    cr->translate(x, y);
    cr->set_source(gradientPattern(gradient, w, h));
    cr->mask(mask, 0, 0);
    cr->restore();
}

}  // namespace pyrane::ui::paint
