/*
 * Draws a track header's box and a set of line icons chosen by name, using cairo. paintIcon sets
 * up a scaled 16-unit grid and a round pen, lets one branch lay down a path, then strokes it once
 * at the end. The helpers therefore only add to the current path and leave colour, width and
 * stroking to paintIcon. Separate strokes of a motif must start their own sub-path, or cairo joins
 * them with a line.
 */
#include "ui/widget/editor/timeline/track_headers_paint.hpp"

#include <cmath>
#include <numbers>

namespace talvo::ui::editor::timeline {

// The order matters: the opaque dark fill comes first so the translucent tint blends with a known
// ground, and the edge and border lines go on top. The lines sit at w - 1 and h - 1, so they stay
// inside the box.
void paintHeaderBox(const Cr& cr, double w, double h, const HeaderLook& look) {
    fillRect(cr, 0, 0, w, h, palette::dark);
    fillRect(cr, 0, 0, w, h, look.colour, look.backgroundAlpha);
    fillRect(cr, 0, 0, look.edgeWidth, h, look.colour);
    fillRect(cr, w - 1, 0, 1, h, palette::darkGrey);
    fillRect(cr, 0, h - 1, w, 1, palette::darkGrey);
}

namespace {

// Icons are drawn on a 16 × 16 grid scaled to their square.
struct Pen {
    // A reference, so a Pen must not outlive the context it was made from.
    const Cr& cr;
    void line(double x1, double y1, double x2, double y2) const {
        cr->move_to(x1, y1);
        cr->line_to(x2, y2);
    }
    // The first point moves and the rest draw lines, so a new poly never connects to the path
    // before it. Closing adds the last side with a proper join instead of two loose ends.
    void poly(std::initializer_list<std::pair<double, double>> pts, bool close = false) const {
        bool first = true;
        for (auto [x, y] : pts) {
            if (first) cr->move_to(x, y);
            else cr->line_to(x, y);
            first = false;
        }
        if (close) cr->close_path();
    }
    void circle(double x, double y, double r) const {
        // Without a fresh sub-path, arc would draw a line from the current point to the circle's
        // start.
        cr->begin_new_sub_path();
        cr->arc(x, y, r, 0, 2 * std::numbers::pi);
    }
    void box(double x, double y, double w, double h) const { cr->rectangle(x, y, w, h); }
};

// dx is the pointing direction, 1 for right and -1 for left. A tip at (14, 8) with dx 1 gets barbs
// at (11, 5) and (11, 11).
void arrowHead(const Pen& p, double x, double y, double dx) { p.poly({{x - 3 * dx, y - 3}, {x, y}, {x - 3 * dx, y + 3}}); }

void speaker(const Pen& p) {
    p.poly({{2, 6}, {5, 6}, {9, 2.5}, {9, 13.5}, {5, 10}, {2, 10}}, true);
}

// The outline is a unit circle stretched to 13 by 7.6 units. Restoring before the stroke keeps the
// path but drops the stretch, so the line has the same thickness all round.
void eye(const Pen& p, const Cr& cr) {
    cr->save();
    cr->translate(8, 8);
    cr->scale(6.5, 3.8);
    cr->begin_new_sub_path();
    cr->arc(0, 0, 1, 0, 2 * std::numbers::pi);
    cr->restore();
    p.circle(8, 8, 1.8);
}

// With y pointing down, the arc from π to 2π is the upper half circle. Closed, the shackle spans x
// 5 to 11 over the body; open, it shifts to 8 to 14 and its right end hangs past the body's edge
// at 12.5.
void padlock(const Pen& p, const Cr& cr, bool open) {
    p.box(3.5, 7.5, 9, 7);
    cr->begin_new_sub_path();
    if (open) cr->arc(11, 7.5, 3, std::numbers::pi, 2 * std::numbers::pi);
    else cr->arc(8, 7.5, 3, std::numbers::pi, 2 * std::numbers::pi);
}

}  // namespace

void paintIcon(const Cr& cr, std::string_view n, double x, double y, double size, std::uint32_t colour) {
    cr->save();
    cr->translate(x, y);
    // The pen width below is in grid units too, so it grows with the icon: at size 32 the scale is
    // 2 and lines are 3 px thick.
    cr->scale(size / 16, size / 16);
    setColour(cr, colour);
    cr->set_line_width(1.5);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    const Pen p{cr};
    if (n == "hand") {
        for (double fx : {5.0, 8.0, 11.0}) p.line(fx, 3, fx, 9);
        p.line(3, 8, 4.5, 11);
        p.poly({{4.5, 11}, {6, 14}, {11, 14}, {13, 9}, {13, 5}});
    } else if (n == "scissors") {
        p.circle(4.5, 12, 2.2);
        p.circle(11.5, 12, 2.2);
        p.line(6, 10.5, 12, 2);
        p.line(10, 10.5, 4, 2);
    } else if (n == "arrows-horizontal") {
        p.line(2, 8, 14, 8);
        arrowHead(p, 14, 8, 1);
        arrowHead(p, 2, 8, -1);
    } else if (n == "layers") {
        p.poly({{8, 2}, {14, 5.5}, {8, 9}, {2, 5.5}}, true);
        p.poly({{2, 9}, {8, 12.5}, {14, 9}});
    } else if (n == "arrows-apart") {
        p.line(8, 2, 8, 14);
        p.line(6, 8, 1.5, 8);
        arrowHead(p, 1.5, 8, -1);
        p.line(10, 8, 14.5, 8);
        arrowHead(p, 14.5, 8, 1);
    } else if (n == "undo" || n == "redo") {
        // Redo is undo mirrored: x becomes 16 - x, so the arrow tip at 3 lands at 13. The
        // translation must come before the flip to keep the result inside the grid.
        const double d = n == "undo" ? 1 : -1;
        cr->save();
        if (d < 0) {
            cr->translate(16, 0);
            cr->scale(-1, 1);
        }
        cr->begin_new_sub_path();
        cr->arc(9, 9.5, 4.5, -std::numbers::pi / 2, std::numbers::pi / 2);
        p.line(9, 5, 3, 5);
        p.poly({{5.5, 2.5}, {3, 5}, {5.5, 7.5}});
        cr->restore();
    } else if (n == "bin") {
        p.line(2.5, 4, 13.5, 4);
        p.poly({{6, 4}, {6, 2.5}, {10, 2.5}, {10, 4}});
        p.poly({{4, 4}, {5, 14}, {11, 14}, {12, 4}});
    } else if (n == "door-in" || n == "door-out") {
        p.poly({{9, 2}, {14, 2}, {14, 14}, {9, 14}});
        // Both arrows run between x 2 and 10 and cross the frame's open side at 9; only the end
        // that carries the head differs.
        if (n == "door-in") {
            p.line(2, 8, 10, 8);
            arrowHead(p, 10, 8, 1);
        } else {
            p.line(10, 8, 2, 8);
            arrowHead(p, 2, 8, -1);
        }
    } else if (n == "cross") {
        p.line(4, 4, 12, 12);
        p.line(12, 4, 4, 12);
    } else if (n == "eject") {
        p.poly({{8, 3}, {13, 9}, {3, 9}}, true);
        p.line(3, 12.5, 13, 12.5);
    } else if (n == "compress") {
        p.line(2, 8, 14, 8);
        p.line(8, 1.5, 8, 6);
        p.poly({{5.5, 3.5}, {8, 6}, {10.5, 3.5}});
        p.line(8, 14.5, 8, 10);
        p.poly({{5.5, 12.5}, {8, 10}, {10.5, 12.5}});
    } else if (n == "flag") {
        p.line(3.5, 2, 3.5, 14.5);
        p.poly({{3.5, 2.5}, {13, 5}, {3.5, 8.5}}, true);
    } else if (n == "skip-back" || n == "skip-forward") {
        cr->save();
        // The same mirroring as for redo, putting the bar at x 13 and the triangle's tip at 11.
        if (n == "skip-forward") {
            cr->translate(16, 0);
            cr->scale(-1, 1);
        }
        p.line(3, 3, 3, 13);
        p.poly({{13, 3}, {5, 8}, {13, 13}}, true);
        cr->restore();
    } else if (n == "camera-plus" || n == "camera") {
        p.box(1.5, 4.5, 9, 7);
        p.poly({{10.5, 7}, {14.5, 4.5}, {14.5, 11.5}, {10.5, 9}});
        if (n == "camera-plus") {
            p.line(6, 6, 6, 10);
            p.line(4, 8, 8, 8);
        }
    } else if (n == "music-list") {
        for (double ly : {3.0, 6.5, 10.0}) p.line(1.5, ly, 8, ly);
        p.circle(11, 12.5, 2);
        p.line(13, 12.5, 13, 3);
        p.line(13, 3, 15, 4);
    } else if (n == "subtitles") {
        p.box(1.5, 3, 13, 10);
        p.line(4, 9.5, 8, 9.5);
        p.line(9.5, 9.5, 12, 9.5);
    } else if (n == "fold" || n == "unfold") {
        const double d = n == "fold" ? 1 : -1;
        p.poly({{4.5, 8 - 5.5 * d}, {8, 8 - 2 * d}, {11.5, 8 - 5.5 * d}});
        p.poly({{4.5, 8 + 5.5 * d}, {8, 8 + 2 * d}, {11.5, 8 + 5.5 * d}});
    } else if (n == "speaker" || n == "speaker-off") {
        speaker(p);
        if (n == "speaker") {
            cr->begin_new_sub_path();
            // An arc of 0.8 radians either side of straight right, which makes the sound wave.
            cr->arc(9, 8, 4, -0.8, 0.8);
        } else {
            p.line(11, 5.5, 15, 10.5);
            p.line(15, 5.5, 11, 10.5);
        }
    } else if (n == "eye" || n == "eye-off") {
        eye(p, cr);
        if (n == "eye-off") p.line(2, 14, 14, 2);
    } else if (n == "blend") {
        p.circle(6, 8, 4);
        p.circle(10, 8, 4);
    } else if (n == "trend-down") {
        p.poly({{1.5, 4}, {6, 8.5}, {9, 6}, {14.5, 12}});
        p.poly({{10.5, 12}, {14.5, 12}, {14.5, 8}});
    } else if (n == "swap") {
        p.line(2, 5.5, 14, 5.5);
        arrowHead(p, 14, 5.5, 1);
        p.line(14, 10.5, 2, 10.5);
        arrowHead(p, 2, 10.5, -1);
    } else if (n == "lock" || n == "unlock") {
        padlock(p, cr, n == "unlock");
    } else if (n == "plus") {
        p.line(8, 3, 8, 13);
        p.line(3, 8, 13, 8);
    } else if (n == "minus") {
        p.line(3, 8, 13, 8);
    } else if (n == "prohibited") {
        p.circle(8, 8, 5.5);
        p.line(4.2, 11.8, 11.8, 4.2);
    } else {
        p.circle(8, 8, 1.5);
    }
    // One stroke for whichever branch ran. Inner transforms have been restored by now, so mirrored
    // icons use the same pen as the others.
    cr->stroke();
    cr->restore();
}

}  // namespace talvo::ui::editor::timeline
