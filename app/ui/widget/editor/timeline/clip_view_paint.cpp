/*
 * Paints one clip from its look and the surface's visible extent. The body, label bar, waveform
 * and missing-file stripes are clipped to the inside of the border, then the border goes on top,
 * and a see-through body is composed as one group before the handles are added. Filled shapes use
 * a box cut near the visible extent, while the label row, waveform and handles are placed from the
 * whole box, so they keep their position in the clip while it scrolls.
 */
#include "ui/widget/editor/timeline/clip_view_paint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/widget/editor/timeline/trim_fade_model.hpp"

namespace talvo::ui::editor::timeline {

namespace {

constexpr double kCut = 16;  // how far outside the surface a cut clip still reaches

// Icons are centred 7 px below y, the middle of the 14 px label bar. The label and lane kinds draw
// nothing here because labelRowPaint writes them as text.
void icon(const Cr& cr, LabelItemKind kind, double x, double y, double size, std::uint32_t colour) {
    cr->save();
    setColour(cr, colour);
    cr->set_line_width(1.2);
    const double cx = x + size / 2, cy = y + 7;
    switch (kind) {
        case LabelItemKind::lock:
            cr->rectangle(x, cy - 1, size, 5);
            cr->fill();
            // Cairo raises an end angle that is below the start by 2π, so this arc runs over the
            // top and forms the shackle.
            cr->arc(cx, cy - 1, size / 2 - 1.5, std::numbers::pi, 0);
            cr->stroke();
            break;
        case LabelItemKind::disabled:
            // The circle is squashed into an ellipse by the scaling, which is undone before the
            // stroke so that the line keeps an even width.
            cr->save();
            cr->translate(cx, cy);
            cr->scale(size / 2, 2.6);
            cr->arc(0, 0, 1, 0, 2 * std::numbers::pi);
            cr->restore();
            cr->stroke();
            cr->move_to(x, cy + 4);
            cr->line_to(x + size, cy - 4);
            cr->stroke();
            break;
        case LabelItemKind::link:
            roundedRect(cr, x, cy - 2.5, size * 0.6, 5, 2.5);
            roundedRect(cr, x + size * 0.4, cy - 2.5, size * 0.6, 5, 2.5);
            cr->stroke();
            break;
        case LabelItemKind::speed:
            cr->arc(cx, cy + 2, size / 2 - 0.5, std::numbers::pi, 2 * std::numbers::pi);
            cr->stroke();
            cr->move_to(cx, cy + 2);
            cr->line_to(cx + 3, cy - 2);
            cr->stroke();
            break;
        case LabelItemKind::effects:
            for (int i = 0; i < 4; ++i) {
                const double a = i * std::numbers::pi / 4;
                cr->move_to(cx - std::cos(a) * 4, cy - std::sin(a) * 4);
                cr->line_to(cx + std::cos(a) * 4, cy + std::sin(a) * 4);
            }
            cr->stroke();
            break;
        case LabelItemKind::fade: {
            // This icon ignores the colour passed in: its own gradient rises from faint to nearly
            // solid white. The restore at the end drops that source again.
            auto g = Cairo::LinearGradient::create(x, 0, x + 10, 0);
            g->add_color_stop_rgba(0, 1, 1, 1, 0.1);
            g->add_color_stop_rgba(1, 1, 1, 1, 0.95);
            cr->set_source(g);
            cr->move_to(x, cy + 4);
            cr->line_to(x + 10, cy - 4);
            cr->line_to(x + 10, cy + 4);
            cr->close_path();
            cr->fill();
            break;
        }
        case LabelItemKind::keyframes:
            cr->move_to(x, cy + 3);
            cr->line_to(x + 4, cy - 2);
            cr->line_to(x + 8, cy + 1);
            cr->line_to(x + 12, cy - 3);
            cr->stroke();
            break;
        case LabelItemKind::label:
        case LabelItemKind::lane: break;
    }
    cr->restore();
}

// The label bar's opacity and the colour of what it holds, chosen or not (the border shows the
// choice). The near-black, down to the 7-px lane names, reads on the track colours only near
// their full strength (4.7:1 on the audio blue at 95 %, 3.6:1 at 75 %); the missing-file red
// takes white, which reads on it at three quarters (5.4:1).
double labelBarAlpha(const ClipLook& look) { return look.offline ? 0.75 : 0.95; }
std::uint32_t labelInk(const ClipLook& look) { return look.offline ? palette::white : palette::textDark; }

void labelRowPaint(const Cr& cr, const ClipPaint& p, const Rect& box, double barTop) {
    const TimelineClip& c = *p.look.clip;
    const std::uint32_t ink = labelInk(p.look);
    // Laid out from the whole clip's width; the visible extent only decides which items are
    // painted.
    for (const auto& item : labelRow(p.look, p.lane, p.keyframeLanes, box.w)) {
        const double x = box.x + item.x;
        if (x > p.visibleTo + kCut || x + item.w < p.visibleFrom - kCut) continue;
        if (item.kind == LabelItemKind::label) {
            // A label far left of the surface is not drawn at all rather than at a huge coordinate.
            if (x < p.visibleFrom - 4096) continue;
            drawText(cr, c.label, x, barTop, {.px = 11, .monospace = true, .weight = 700, .colour = ink},
                     std::max(item.w, 1.0));
        } else if (item.kind == LabelItemKind::lane) {
            drawText(cr, autoLaneLabel(p.lane), x, barTop + 3,
                     {.px = 7, .monospace = true, .weight = 700, .colour = ink});
        } else if (item.kind == LabelItemKind::keyframes) {
            icon(cr, item.kind, x, barTop, 12, ink);
            drawText(cr, p.keyframeLabel, x + 14, barTop + 3,
                     {.px = 7, .monospace = true, .weight = 700, .colour = ink}, item.w - 14);
        } else {
            icon(cr, item.kind, x, barTop, item.w, ink);
        }
    }
}

// Stripes across the body below the label bar, and the word, so a missing file is seen at once.
void offlineBody(const Cr& cr, const ClipPaint& p, const Rect& inner, double top) {
    const double bottom = inner.bottom();
    if (!(bottom > top)) return;
    cr->save();
    cr->rectangle(inner.x, top, inner.w, bottom - top);
    cr->clip();
    fillRect(cr, inner.x, top, inner.w, bottom - top, palette::nearBlack, 0.55);
    setColour(cr, kOfflineRed, 0.35);
    cr->set_line_width(3);
    const double h = bottom - top;
    // Only the stripes over the visible part of the body.
    const double from = std::max(inner.x, p.visibleFrom - kCut), to = std::min(inner.right(), p.visibleTo + kCut);
    // Each stripe leans right by h on its way up, so the first one must start h before the visible
    // part to cover its top. With from = 100 and h = 30 the loop starts at 60.
    for (double x = std::floor((from - h) / 12) * 12; x < to; x += 12) {
        cr->move_to(x, bottom);
        cr->line_to(x + h, top);
    }
    cr->stroke();
    if (!p.offlineText.empty() && h >= 14) {
        // Once the clip's left end has scrolled off, the word stays 4 px inside the visible edge
        // and its width shrinks to what remains of the clip.
        const double x = std::max(inner.x + 4, p.visibleFrom + 4);
        drawText(cr, p.offlineText, x, top + 3, {.px = 11, .weight = 700, .colour = palette::white},
                 std::max(inner.right() - x - 4, 1.0));
    }
    cr->restore();
}

}  // namespace

// A box from -5000 to 5000 on a surface from 0 to 800 is cut to -16 to 816. One lying wholly
// beyond the margin gets width 0, which makes paintClip return at once.
Rect drawnBox(const Rect& box, double from, double to) {
    Rect r = box;
    const double left = std::max(box.x, from - kCut);
    const double right = std::min(box.right(), to + kCut);
    r.x = left;
    r.w = std::max(right - left, 0.0);
    return r;
}

void paintClip(const Cr& cr, const ClipPaint& p) {
    const ClipLook& look = p.look;
    const TimelineClip& c = *look.clip;
    const Rect& box = look.box;
    const Rect drawn = drawnBox(box, p.visibleFrom, p.visibleTo);
    // The negated test also turns away a NaN width.
    if (!(drawn.w > 0) || !std::isfinite(drawn.x)) return;
    // Judged on the whole width, so a long clip with only a sliver in view still gets its full
    // body.
    const bool tiny = isTiny(box.w);
    // The factors multiply: a disabled clip on a track at 0.4 is laid on at 0.18.
    const double bodyAlpha = (c.enabled ? 1.0 : kDisabledOpacity) * p.opacity;
    cr->save();
    // A body drawn see-through is drawn whole first, then laid on at its opacity; the group is
    // only as large as the clip's box.
    const bool group = bodyAlpha < 1;
    if (group) {
        cr->save();
        // Rounding outwards with a pixel to spare keeps fractional edges inside the group.
        cr->rectangle(std::floor(drawn.x) - 1, std::floor(drawn.y) - 1, std::ceil(drawn.w) + 2, std::ceil(drawn.h) + 2);
        cr->clip();
        cr->push_group();
    }
    // The border lies inside the box and the body's parts inside the border.
    const double bw = look.selected ? 2 : 1;
    roundedRect(cr, drawn.x, drawn.y, drawn.w, drawn.h, 4);
    setColour(cr, look.colour, 0.16);
    cr->fill();
    const Rect inner{drawn.x + bw, drawn.y + bw, std::max(drawn.w - 2 * bw, 0.0), std::max(drawn.h - 2 * bw, 0.0)};
    const double barAlpha = labelBarAlpha(look);
    cr->save();
    roundedRect(cr, inner.x, inner.y, inner.w, inner.h, std::max(4 - bw, 0.0));
    cr->clip();
    if (tiny) {
        fillRect(cr, inner.x, inner.y, inner.w, kLabelBarHeight, look.colour, barAlpha);
    } else {
        const double barTop = inner.y + labelBarTop(c);
        if (c.colorLabel) fillRect(cr, inner.x, inner.y, inner.w, kColourStripHeight, *c.colorLabel);
        fillRect(cr, inner.x, barTop, inner.w, kLabelBarHeight, look.colour, barAlpha);
        if (look.audio && p.peaks && !p.peaks->empty()) {
            const double restTop = barTop + kLabelBarHeight;
            const double H = inner.bottom() - restTop;
            // Lines are computed in whole-clip coordinates and only limited to the drawn range.
            // Passing the cut width instead would squeeze the clip's entire source into the
            // visible part.
            const auto lines = waveformLines(*p.peaks, c.sourceStart, consumedSource(c), box.w, H,
                                             drawn.x - box.x, drawn.right() - box.x);
            paintWaveform(cr, box.x, restTop, lines, look.colour);
        }
        if (look.offline) offlineBody(cr, p, inner, barTop + kLabelBarHeight);
        // This clip narrows the one already set, confining the row to the bar. The waveform and
        // stripes lie below the bar, so they must be painted before it.
        cr->rectangle(inner.x, barTop, inner.w, kLabelBarHeight);
        cr->clip();
        labelRowPaint(cr, p, box, barTop);
    }
    cr->restore();
    // The path is inset by half the line width so that the stroke stays in the box: a 2 px line
    // centred at 1 covers 0 to 2.
    roundedRect(cr, drawn.x + bw / 2, drawn.y + bw / 2, drawn.w - bw, drawn.h - bw, 4 - bw / 2);
    // Selection outranks the label colour. A tiny clip has no colour strip, so its label colour
    // shows on the border instead.
    if (look.selected) setColour(cr, kAccent);
    else setColour(cr, tiny && c.colorLabel ? *c.colorLabel : look.colour);
    cr->set_line_width(bw);
    cr->stroke();
    if (group) {
        // Painting the finished group once keeps overlapping fills from showing through each
        // other. The restore then removes the clip that bounded the group.
        cr->pop_group_to_source();
        cr->paint_with_alpha(bodyAlpha);
        cr->restore();
    }
    // Handles keep full opacity over a disabled body.
    if (hasHandles(look)) {
        for (bool left : {true, false}) {
            // Taken from the uncut box, so a cut edge does not get a handle of its own.
            const Rect bar = handleBar(box, left);
            if (bar.right() < p.visibleFrom - kCut || bar.x > p.visibleTo + kCut) continue;
            if (look.selected) fillRect(cr, bar.x, bar.y, bar.w, bar.h, kAccent, p.opacity);
            else fillRect(cr, bar.x, bar.y, bar.w, bar.h, look.colour, 0.6 * p.opacity);
        }
    }
    cr->restore();
}

}  // namespace talvo::ui::editor::timeline
