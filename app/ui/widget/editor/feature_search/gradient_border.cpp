/*
 * Keeps the spin, radius and glow of a framed child and asks for a redraw when one of them
 * changes. Drawing paints the child first and the outline after it, so the stroke lies on top.
 */
#include "ui/widget/editor/feature_search/gradient_border.hpp"

#include "ui/widget/editor/feature_search/gradient_border_paint.hpp"

namespace talvo::ui::widget::editor::feature_search {

AnimatedGradientBorder::AnimatedGradientBorder(Gtk::Widget& child, double radius) : radius_(radius) {
    pack_start(child, true, true);
}

void AnimatedGradientBorder::setSpin(double spin) {
    // Setting an unchanged value queues no repaint.
    if (spin == spin_) return;
    spin_ = spin;
    queue_draw();
}

void AnimatedGradientBorder::setRadius(double radius) {
    if (radius == radius_) return;
    radius_ = radius;
    queue_draw();
}

void AnimatedGradientBorder::setGlow(double glow) {
    if (glow == glow_) return;
    glow_ = glow;
    queue_draw();
}

bool AnimatedGradientBorder::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    Gtk::Box::on_draw(cr);
    paintGradientBorder(cr, get_allocated_width(), get_allocated_height(), spin_, radius_, glow_);
    return true;
}

}  // namespace talvo::ui::widget::editor::feature_search
