/*
 * Blends packed colours and builds Cairo paths. The path helpers only add to the current path;
 * filling or stroking is left to the caller.
 */
#include "ui/support/shapes_paint.hpp"

#include "ui/support/theme.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvo::ui::support {


std::uint32_t mixArgb(std::uint32_t from, std::uint32_t to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    std::uint32_t out = 0;
    for (int shift : {24, 16, 8, 0}) {
        double a = static_cast<double>((from >> shift) & 0xFF);
        double b = static_cast<double>((to >> shift) & 0xFF);
        // Rounds to the nearest step: from 0xFF000000 to 0xFFFFFFFF at 0.5 each colour channel is
        // 127.5, which becomes 128, giving 0xFF808080.
        auto v = static_cast<std::uint32_t>(std::lround(a + (b - a) * t));
        out |= std::min<std::uint32_t>(v, 255) << shift;
    }
    return out;
}

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double opacity) {
    auto c = theme::rgba(argb);
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha * std::clamp(opacity, 0.0, 1.0));
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                 double radius) {
    constexpr double pi = std::numbers::pi;
    double r = std::clamp(radius, 0.0, std::max(0.0, std::min(width, height) / 2));
    // Without a new sub-path Cairo would draw a line from the current point to the first arc.
    // Later arcs are joined by straight lines, which make the sides.
    cr->begin_new_sub_path();
    cr->arc(x + width - r, y + r, r, -pi / 2, 0);
    cr->arc(x + width - r, y + height - r, r, 0, pi / 2);
    cr->arc(x + r, y + height - r, r, pi / 2, pi);
    cr->arc(x + r, y + r, r, pi, 3 * pi / 2);
    cr->close_path();
}

void topRoundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                    double radius) {
    constexpr double pi = std::numbers::pi;
    // Each side has just one rounded corner, so the radius may reach the full height: a 10 by 4
    // box allows 4, where roundedRect stops at 2.
    double r = std::clamp(radius, 0.0, std::max(0.0, std::min(width / 2, height)));
    cr->begin_new_sub_path();
    cr->arc(x + width - r, y + r, r, -pi / 2, 0);
    cr->line_to(x + width, y + height);
    cr->line_to(x, y + height);
    cr->arc(x + r, y + r, r, pi, 3 * pi / 2);
    cr->close_path();
}

}  // namespace talvo::ui::support
