// The ruler strip: drawn for its visible part on every frame; a press or a drag with a button down
// scrubs the playhead.
#include "ui/widget/editor/timeline/ruler_paint.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::ui::editor::timeline {

RulerStrip::RulerStrip(TracksArea& area) : area_(area) {
    set_size_request(-1, static_cast<int>(kRulerHeight));
    set_hexpand(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::BUTTON3_MOTION_MASK |
               Gdk::POINTER_MOTION_MASK);
    // Guide and range labels come from project files: plain tooltips.
    set_has_tooltip(true);
    signal_query_tooltip().connect([this](int x, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tip) {
        const auto hit = rulerHitAt(area_.deps().timeline.current(), x, area_.hOffset(), area_.layout().pps);
        if (hit.tooltip.empty()) return false;
        tip->set_text(hit.tooltip);
        return true;
    });
}

bool RulerStrip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    RulerScene r;
    r.state = &area_.deps().timeline.current();
    r.layout = area_.layout();
    r.hOffset = area_.hOffset();
    r.width = get_allocated_width();
    r.playheadFrame = area_.deps().playback.state().position;
    paintRuler(cr, r);
    return true;
}

void RulerStrip::scrub(double x) {
    const Layout& l = area_.layout();
    area_.deps().playback.scrubTo(rulerScrubFrame(x, area_.hOffset(), l.pps, l.fps, l.totalSeconds));
}

bool RulerStrip::on_button_press_event(GdkEventButton* e) {
    const auto& deps = area_.deps();
    if (e->type == GDK_2BUTTON_PRESS && e->button == 1) {
        const auto hit = rulerHitAt(deps.timeline.current(), e->x, area_.hOffset(), area_.layout().pps);
        if (hit.guide && deps.hooks.guideDialog) deps.hooks.guideDialog(hit.guide->position);
        pressHit_.reset();
    } else if (e->type == GDK_BUTTON_PRESS && (e->button == 1 || e->button == 3)) {
        // Either button's press scrubs, also over a flag or a band; their own taps follow on release.
        down_ = true;
        scrub(e->x);
        pressHit_ = rulerHitAt(deps.timeline.current(), e->x, area_.hOffset(), area_.layout().pps);
        pressX_ = e->x;
    }
    return Gtk::DrawingArea::on_button_press_event(e) || true;
}

bool RulerStrip::on_motion_notify_event(GdkEventMotion* e) {
    if (down_ && (e->state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK))) scrub(e->x);
    return Gtk::DrawingArea::on_motion_notify_event(e);
}

bool RulerStrip::on_button_release_event(GdkEventButton* e) {
    down_ = false;
    if (auto hit = std::exchange(pressHit_, std::nullopt); hit && std::abs(e->x - pressX_) <= 4)
        rulerTap(*hit, e->button == 3 ? RulerTap::secondary : RulerTap::primary, area_.deps().timeline,
                 area_.deps().playback);
    return Gtk::DrawingArea::on_button_release_event(e);
}

}  // namespace talvo::ui::editor::timeline
