/*
 * Draws the artwork for clip menus and clip markers with cairo. An icon name is first tried
 * against the motifs built in here, and an unknown one is handed on to paintIcon. The flag layer
 * turns the scene's scroll offsets into a span of rows and seconds, lets the scene's index find
 * the clips there, and paints the flags markerFlagsOf reports, each with an icon from the same
 * painter. Nothing is kept between calls.
 */
#include "ui/widget/editor/timeline/clip_menus_paint.hpp"

#include <cmath>
#include <numbers>

#include "ui/widget/editor/timeline/track_headers_paint.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

namespace {

// Motifs on a 16 × 16 grid scaled to their square.
bool ownMotif(const Cr& cr, std::string_view n) {
    auto line = [&](double x1, double y1, double x2, double y2) {
        cr->move_to(x1, y1);
        cr->line_to(x2, y2);
    };
    if (n == "pencil") {
        line(3, 13, 4, 10);
        line(4, 10, 11, 3);
        line(11, 3, 13, 5);
        line(13, 5, 6, 12);
        line(6, 12, 3, 13);
    } else if (n == "speedometer") {
        // Dropping the current point keeps cairo from drawing a line to the arc's start. With y
        // pointing down, π to 2π runs over the top half, from (2, 10) to (14, 10).
        cr->begin_new_sub_path();
        cr->arc(8, 10, 6, std::numbers::pi, 2 * std::numbers::pi);
        line(8, 10, 11.5, 6);
    } else if (n == "rewind") {
        cr->move_to(8, 4);
        cr->line_to(3, 8);
        cr->line_to(8, 12);
        cr->close_path();
        cr->move_to(14, 4);
        cr->line_to(9, 8);
        cr->line_to(14, 12);
        cr->close_path();
    } else if (n == "checkbox") {
        cr->rectangle(2.5, 2.5, 11, 11);
        line(5, 8, 7, 10.5);
        line(7, 10.5, 11.5, 5);
    } else if (n == "check") {
        line(3, 8.5, 6.5, 12);
        line(6.5, 12, 13, 4);
    } else if (n == "snowflake") {
        // Three lines through the centre at 0°, 60° and 120° give six arms.
        for (int i = 0; i < 3; ++i) {
            const double a = i * std::numbers::pi / 3;
            line(8 - 6 * std::cos(a), 8 - 6 * std::sin(a), 8 + 6 * std::cos(a), 8 + 6 * std::sin(a));
        }
    } else if (n == "link" || n == "link-off") {
        cr->rectangle(1.5, 5.5, 7, 5);
        cr->rectangle(7.5, 5.5, 7, 5);
        if (n == "link-off") line(3, 14, 13, 2);
    } else if (n == "bars") {
        line(3, 13, 3, 8);
        line(6.5, 13, 6.5, 4);
        line(10, 13, 10, 6);
        line(13.5, 13, 13.5, 9);
    } else if (n == "equaliser") {
        line(4, 2, 4, 14);
        line(8, 2, 8, 14);
        line(12, 2, 12, 14);
        line(2, 10, 6, 10);
        line(6, 5, 10, 5);
        line(10, 9, 14, 9);
    } else if (n == "marker") {
        cr->move_to(4, 2);
        cr->line_to(12, 2);
        cr->line_to(12, 13);
        cr->line_to(8, 9.5);
        cr->line_to(4, 13);
        cr->close_path();
        // The path survives the fill so that the caller's stroke outlines it as well.
        cr->fill_preserve();
    } else {
        // No path has been added at this point, so the caller can still fall back on another
        // painter.
        return false;
    }
    return true;
}

}  // namespace

void paintMenuIcon(const Cr& cr, std::string_view name, double x, double y, double size, std::uint32_t colour) {
    cr->save();
    cr->translate(x, y);
    // The pen is scaled too: at size 12 the width of 1.4 comes out as 1.05.
    cr->scale(size / 16, size / 16);
    cr->set_line_width(1.4);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    setColour(cr, colour);
    const bool own = ownMotif(cr, name);
    if (own) cr->stroke();
    cr->restore();
    // Runs after the restore because paintIcon is given the position and size itself; under the
    // scaling above they would count twice.
    if (!own) paintIcon(cr, name, x, y, size, colour);
}

void paintColourRow(const Cr& cr, double h, std::optional<std::size_t> hovered) {
    const auto swatches = colourSwatches();
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        const Rect r = colourSwatchRect(i, h);
        const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        cr->save();
        cr->begin_new_sub_path();
        // The half pixel off the radius makes room for the 1 px ring, whose outer edge then meets
        // the swatch's box.
        cr->arc(cx, cy, r.w / 2 - 0.5, 0, 2 * std::numbers::pi);
        if (swatches[i]) {
            setColour(cr, *swatches[i]);
            cr->fill_preserve();
        }
        // An empty `hovered` equals no index, so without a hover each ring stays dark.
        setColour(cr, hovered == i ? palette::lightGrey : palette::darkGrey);
        cr->set_line_width(1);
        cr->stroke();
        cr->restore();
        if (!swatches[i]) paintIcon(cr, "prohibited", cx - 6, cy - 6, 12, palette::grey);
    }
}

void paintMarkerFlag(const Cr& cr, double x, double y, double h, std::uint32_t colour) {
    vline(cr, x, y, y + h, kFlagLineWidth, colour, 0.8);
    // On a flag shorter than the tag, the tag shrinks to the flag's height.
    const double th = std::min(kFlagTagHeight, h);
    cr->save();
    setColour(cr, colour);
    // Square corners but the bottom right one.
    const double r = 3;
    cr->move_to(x, y);
    cr->line_to(x + kFlagWidth, y);
    cr->line_to(x + kFlagWidth, y + th - r);
    cr->arc(x + kFlagWidth - r, y + th - r, r, 0, std::numbers::pi / 2);
    cr->line_to(x, y + th);
    cr->close_path();
    cr->fill();
    cr->restore();
    paintMenuIcon(cr, "marker", x + (kFlagWidth - kFlagIconSize) / 2, y + (th - kFlagIconSize) / 2, kFlagIconSize,
                  palette::white);
}

void paintMarkerFlags(const Cr& cr, const CanvasScene& s) {
    if (!s.state || !s.index) return;
    const double pps = s.layout.pps, H = s.layout.rowHeight;
    const bool razor = s.state->tool == bt::TimelineTool::razor;
    // The span starts a flag's width early, since a flag whose line has scrolled off on the left
    // can still show part of its tag.
    const double from = (s.hOffset - kFlagWidth) / pps, to = (s.hOffset + s.width + 1) / pps;
    const std::size_t rows = std::min(s.state->tracks->size(), s.index->rows());
    // With an offset of 100, rows of 40 and a height of 120, this gives 2 and the end below 6, so
    // rows 2 to 5 are visited, the partly visible ones included.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(s.vOffset / H)));
    const auto last = std::min(rows, static_cast<std::size_t>(std::max(0.0, std::ceil((s.vOffset + s.height) / H))));
    for (std::size_t row = first; row < last; ++row) {
        s.index->visit(row, from, to, [&](const TimelineClip& c) {
            if (c.markers.empty()) return;
            markerFlagsOf(c, clipRect(c, row, pps, H), pps, razor, [&](const MarkerFlag& f) {
                const double x = s.localX(f.strip.x);
                // A clip that is only partly visible can carry flags far outside the surface, so
                // each flag is tested again.
                if (x > s.width || x + kFlagWidth < 0) return;
                paintMarkerFlag(cr, x, s.localY(f.strip.y), f.strip.h, f.colour);
            });
        });
    }
}

void paintCategorySwatch(const Cr& cr, double x, double y, std::uint32_t colour) {
    cr->save();
    roundedRect(cr, x, y, 12, 12, 2);
    setColour(cr, colour);
    cr->fill();
    cr->restore();
}

}  // namespace talvo::ui::editor::timeline
