/*
 * Draws a small picture of each transition family and the card that frames it, straight onto a
 * cairo context. A card is built as one group: rounded ground and outline, then the thumbnail
 * moved into place, then the centred label, and the finished group is painted once at the final
 * opacity. Each function restores the context it was given, so calls can follow one another in any
 * order.
 */
#include "ui/widget/editor/inspector/transitions_panel_paint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using support::setSource;

namespace {

constexpr std::uint32_t kThumbGround = 0xFF2A2A31;

void guide(const Cairo::RefPtr<Cairo::Context>& cr, double x0, double y0, double x1, double y1, double width) {
    cr->save();
    setSource(cr, theme::lightGrey, 0.7);
    cr->set_line_width(width);
    cr->move_to(x0, y0);
    cr->line_to(x1, y1);
    cr->stroke();
    cr->restore();
}

}  // namespace

void paintFamilyThumb(const Cairo::RefPtr<Cairo::Context>& cr, TransitionFamily family, double t, double W, double H) {
    using F = TransitionFamily;
    // std::clamp hands NaN straight back because its comparisons are all false, so NaN is turned
    // into 0 first.
    t = std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
    const double cx = W / 2, cy = H / 2;
    cr->save();
    support::roundedRect(cr, 0, 0, W, H, 4);
    cr->clip();
    setSource(cr, kThumbGround);
    cr->paint();
    setSource(cr, theme::timelineAccent);
    switch (family) {
        case F::dissolve:
            setSource(cr, theme::timelineAccent, t);
            cr->paint();
            break;
        case F::wipe:
            cr->rectangle(0, 0, t * W, H);
            cr->fill();
            guide(cr, t * W, 0, t * W, H, 2);
            break;
        case F::iris:
            // The radius runs to half the diagonal, not half a side, so the corners are covered at
            // t = 1: 80 x 60 gives hypot(40, 30) = 50.
            cr->arc(cx, cy, t * std::hypot(W / 2, H / 2), 0, 2 * std::numbers::pi);
            cr->fill();
            break;
        case F::slide: {
            // The block's left edge travels from W to 0; at t = 0.25 it stands at 0.75 W, and the
            // clip cuts off what lies beyond the right edge.
            cr->rectangle((1 - t) * W, 3, W, H - 6);
            cr->fill();
            cr->save();
            setSource(cr, theme::lightGrey, 0.8);
            cr->set_line_width(2);
            cr->move_to(0.36 * W, cy);
            cr->line_to(0.12 * W, cy);
            cr->move_to(0.2 * W, cy - 5);
            cr->line_to(0.12 * W, cy);
            cr->move_to(0.2 * W, cy + 5);
            cr->line_to(0.12 * W, cy);
            cr->stroke();
            cr->restore();
            break;
        }
        case F::bars:
            // Each bar grows down from the top of its own quarter: with H = 40 and t = 0.5 they
            // fill 0-5, 10-15, 20-25 and 30-35.
            for (int i = 0; i < 4; ++i) cr->rectangle(0, i * H / 4, W, t * H / 4);
            cr->fill();
            break;
        case F::clock: {
            const double r = 0.92 * H / 2;
            cr->move_to(cx, cy);
            // The angle starts at twelve o'clock and grows clockwise, as y points down; t = 0.25
            // ends at three o'clock. The move to the centre makes the arc a wedge.
            cr->arc(cx, cy, r, -std::numbers::pi / 2, -std::numbers::pi / 2 + t * 2 * std::numbers::pi);
            cr->close_path();
            cr->fill();
            break;
        }
        case F::barnDoor:
            cr->rectangle(0, cy - t * H / 2, W, t * H);
            cr->fill();
            guide(cr, 0, cy, W, cy, 1.5);
            break;
    }
    cr->restore();
}

void paintFamilyCard(const Cairo::RefPtr<Cairo::Context>& cr, const ChipBox& b, const FamilyCard& card, double thumb,
                     double opacity) {
    cr->save();
    // Without the group, a half-transparent card would show its ground through the thumbnail and
    // the text.
    cr->push_group();
    // The inset of 0.8 is half the selected outline's 1.6, which keeps that stroke inside the box.
    support::roundedRect(cr, b.x + 0.8, b.y + 0.8, b.w - 1.6, b.h - 1.6, 8);
    if (card.selected) {
        setSource(cr, theme::timelineAccent, 0.18);
        cr->fill_preserve();
        setSource(cr, theme::timelineAccent);
        cr->set_line_width(1.6);
    } else {
        setSource(cr, theme::dialogSurface);
        cr->fill_preserve();
        setSource(cr, theme::border);
        cr->set_line_width(1);
    }
    cr->stroke();
    cr->save();
    cr->translate(b.x + (b.w - kFamilyThumbWidth) / 2, b.y + kFamilyCardInset);
    paintFamilyThumb(cr, card.family, thumb, kFamilyThumbWidth, kFamilyThumbHeight);
    cr->restore();
    paintPanelText(cr, card.label, b.x + kFamilyCardInset, b.y + kFamilyCardInset + kFamilyThumbHeight + 6,
                   {.px = 12, .colour = card.selected ? theme::timelineAccentText : theme::lightGrey, .weight = 600,
                    .centred = true},
                   b.w - 2 * kFamilyCardInset);
    cr->pop_group_to_source();
    // The two factors multiply: a disabled card at opacity 0.5 is painted at 0.225.
    cr->paint_with_alpha(opacity * (card.enabled ? 1.0 : 0.45));
    cr->restore();
}

}  // namespace talvo::ui::editor
