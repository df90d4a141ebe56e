/*
 * Draws the visible strip of the ruler in layers, each over the ones before: background, zone,
 * ticks and labels, guide flags, range bands and, last, the playhead. The ruler model supplies
 * times and canvas positions; the painter shifts them left by the horizontal offset and drops what
 * falls outside the strip. The corner is painted apart and needs no scene.
 */
#include "ui/widget/editor/timeline/ruler_paint.hpp"

#include <algorithm>
#include <cmath>

#include "ui/support/theme.hpp"
#include "ui/widget/editor/timeline/ruler_model.hpp"

namespace talvo::ui::editor::timeline {

namespace {

// Slack in pixels beside the strip. It exceeds the 12 px width of a guide flag, so a flag whose
// line has just left on the left still shows the part that reaches in.
constexpr double kMargin = 16;
constexpr std::uint32_t kRangeFill = 0x2633D17A;
constexpr std::uint32_t kRangeLine = 0xCC33D17A;

// Also rejects NaN and infinite positions. A strip 800 px wide accepts x from -16 to 816.
bool near(double x, double width) { return std::isfinite(x) && x >= -kMargin && x <= width + kMargin; }

}  // namespace

void paintRuler(const Cr& cr, const RulerScene& r) {
    if (!r.state || !(r.width > 0)) return;
    const auto& st = *r.state;
    const double H = kRulerHeight, pps = r.layout.pps;
    // Seconds to strip pixels: at 50 px per second and an offset of 100, second 3 lands at 150 -
    // 100 = 50.
    const auto local = [&](double seconds) { return seconds * pps - r.hOffset; };
    cr->save();
    cr->rectangle(0, 0, r.width, H);
    cr->clip();
    fillRect(cr, 0, 0, r.width, H, palette::nearBlack);
    fillRect(cr, 0, H - 1, r.width, 1, palette::darkGrey);
    // Zone.
    const ZoneLook zone = zoneLook(st.zoneIn, st.zoneOut, pps);
    if (zone.band) {
        // The fill is cut to the margins, but the edge lines below test the uncut positions, so a
        // cut end is not marked as an edge of the zone.
        const double a = std::max(zone.band->first - r.hOffset, -kMargin);
        const double b = std::min(zone.band->second - r.hOffset, r.width + kMargin);
        if (b > a) {
            fillRect(cr, a, 0, b - a, H, kAccent, 0.28);
            if (near(zone.band->first - r.hOffset, r.width)) vline(cr, zone.band->first - r.hOffset, 0, H, 1.5, kAccent);
            if (near(zone.band->second - r.hOffset, r.width)) vline(cr, zone.band->second - r.hOffset - 1.5, 0, H, 1.5, kAccent);
        }
    }
    for (double x : zone.marks)
        if (near(x - r.hOffset, r.width)) vline(cr, x - r.hOffset, 0, H, 1.5, kAccent);
    // Ticks and labels of what is visible.
    const double from = std::max(r.hOffset / pps - 1, 0.0);
    // One second more than is seen on either side, so a label that begins left of the strip still
    // shows its tail. Offset 100, width 800 and 50 px per second give 1 to 19 s.
    const double to = std::min((r.hOffset + r.width) / pps + 1, r.layout.totalSeconds);
    for (double t : minorTicks(from, to, pps)) fillRect(cr, local(t), H - 4, 1, 4, palette::darkGrey);
    const TextStyle labelStyle{.px = 8, .monospace = true, .weight = 400, .colour = support::theme::smallGreyText};
    const double labelTop = H - 2 - textHeight(cr, labelStyle);
    for (double s : labelTimes(from, to, pps)) {
        fillRect(cr, local(s), 0, 1, H, palette::darkGrey);
        drawText(cr, labelText(s), local(s) + 4, labelTop, labelStyle);
    }
    // Guide flags.
    for (const auto& gp : *st.guides) {
        const auto& g = *gp;
        const double x = local(g.position);
        if (!near(x, r.width)) continue;
        vline(cr, x, 0, H, 1.5, kGuideColour);
        cr->save();
        setColour(cr, kGuideColour);
        cr->move_to(x, 0);
        cr->line_to(x + 12, 0);
        cr->line_to(x + 12, 7);
        // Rounds the flag's lower right corner, from (x + 12, 7) to (x + 9, 10).
        cr->arc(x + 9, 7, 3, 0, M_PI / 2);
        cr->line_to(x, 10);
        cr->close_path();
        cr->fill();
        setColour(cr, palette::white);
        cr->rectangle(x + 3, 2, 1, 7);
        cr->fill();
        cr->move_to(x + 4, 2);
        cr->line_to(x + 10, 4);
        cr->line_to(x + 4, 6);
        cr->close_path();
        cr->fill();
        cr->restore();
    }
    // Range bands.
    for (const auto& mp : *st.rangeMarkers) {
        const auto& m = *mp;
        const auto [cx, w] = rangeBand(m, pps);
        const double x = cx - r.hOffset;
        const double a = std::max(x, -kMargin), b = std::min(x + w, r.width + kMargin);
        if (!std::isfinite(x) || !(b > a)) continue;
        fillRect(cr, a, 0, b - a, H, kRangeFill);
        if (near(x, r.width)) vline(cr, x, 0, H, 1.5, kRangeLine);
        if (near(x + w, r.width)) vline(cr, x + w - 1.5, 0, H, 1.5, kRangeLine);
        // The text has 3 px of padding on both sides, hence the limit of 6. It goes once the
        // band's start is more than 16 px out of the strip.
        if (!m.label.empty() && w > 6 && near(x, r.width))
            drawText(cr, m.label, x + 3, 1, {.px = 8, .monospace = false, .weight = 600, .colour = kRangeLine}, w - 6);
    }
    // The playhead's line through the ruler.
    const double px = playheadX(r.playheadFrame, r.layout.fps, pps, r.layout.canvasWidth) - r.hOffset;
    // Shifted by half the line's width to centre it on the frame's position.
    if (near(px, r.width)) vline(cr, px - 0.75, 0, H, 1.5, kAccent);
    cr->restore();
}

void paintCorner(const Cr& cr, double w, double h) {
    fillRect(cr, 0, 0, w, h, palette::nearBlack);
    fillRect(cr, w - 1, 0, 1, h, palette::darkGrey);
    fillRect(cr, 0, h - 1, w, 1, palette::darkGrey);
}

}  // namespace talvo::ui::editor::timeline
