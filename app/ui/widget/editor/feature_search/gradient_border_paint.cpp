/*
 * Paints a rounded outline whose colour sweeps round its centre and turns with the spin.
 * borderColourAt gives the colour for one direction; paintGradientBorder asks it for the middle of
 * each wedge and strokes the whole outline clipped to that wedge. The passes run from widest to
 * narrowest, so the sharp line ends up over the glow.
 */
#include "ui/widget/editor/feature_search/gradient_border_paint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/support/shapes_paint.hpp"

namespace talvo::ui::widget::editor::feature_search {

namespace sp = talvo::ui::support;

std::uint32_t borderColourAt(double angle, double spin) {
    constexpr double tau = 2 * std::numbers::pi;
    double t = (angle - spin * tau) / tau;
    // Wraps into one turn, negatives too: angle 0 at spin 0.25 gives -0.25, then 0.75, which
    // scales to 4.5, halfway between colours 4 and 5.
    t -= std::floor(t);
    if (!std::isfinite(t)) t = 0;
    double scaled = t * static_cast<double>(kBorderColours.size() - 1);
    // The cap keeps i + 1 inside the table should t round up to 1.
    auto i = std::min<std::size_t>(static_cast<std::size_t>(scaled), kBorderColours.size() - 2);
    return sp::mixArgb(kBorderColours[i], kBorderColours[i + 1], scaled - static_cast<double>(i));
}

void paintGradientBorder(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, double spin,
                         double radius, double glow, double strokeWidth) {
    constexpr double tau = 2 * std::numbers::pi;
    double x = kBorderInset, y = kBorderInset;
    double w = width - 2 * kBorderInset, h = height - 2 * kBorderInset;
    if (w <= 0 || h <= 0) return;
    double cx = width / 2, cy = height / 2;
    // Far enough that every wedge covers its whole part of the outline and any glow.
    double reach = std::hypot(width, height) + 40;
    glow = std::clamp(std::isfinite(glow) ? glow : 0.0, 0.0, 1.0);

    struct Pass {
        double lineWidth, alpha;
    };
    Pass passes[3];
    int count = 0;
    if (glow > 0) {
        // The blur of sigma glow × 3 is approximated by a wide faint stroke and a narrower stronger one.
        double sigma = glow * 3;
        // At glow 1, sigma is 3: a stroke 10.6 wide at alpha 0.3, then one 4.6 wide at 0.6.
        passes[count++] = {kBorderGlowStroke + 2 * sigma, glow * 0.3};
        passes[count++] = {kBorderGlowStroke, glow * 0.6};
    }
    passes[count++] = {strokeWidth, 1.0};

    cr->save();
    for (int p = 0; p < count; ++p) {
        cr->set_line_width(passes[p].lineWidth);
        for (int k = 0; k < kBorderSegments; ++k) {
            double a0 = tau * k / kBorderSegments;
            double a1 = tau * (k + 1) / kBorderSegments;
            // Clips only ever narrow, so each wedge restores the state before the next one sets
            // its own.
            cr->save();
            cr->begin_new_path();
            cr->move_to(cx, cy);
            // A hair of overlap hides the seams between neighbouring wedges.
            cr->line_to(cx + reach * std::cos(a0 - 0.002), cy + reach * std::sin(a0 - 0.002));
            cr->line_to(cx + reach * std::cos(a1 + 0.002), cy + reach * std::sin(a1 + 0.002));
            cr->close_path();
            cr->clip();
            sp::roundedRect(cr, x, y, w, h, radius);
            sp::setSource(cr, borderColourAt((a0 + a1) / 2, spin), passes[p].alpha);
            cr->stroke();
            cr->restore();
        }
    }
    cr->restore();
}

}  // namespace talvo::ui::widget::editor::feature_search
