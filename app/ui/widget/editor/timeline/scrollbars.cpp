// The timeline's own scrollbars over the shared adjustments: a press beside the thumb centres it,
// a drag keeps the grab point, and a bar with nothing to scroll takes no input.
#include "ui/widget/editor/timeline/scrollbars_paint.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::ui::editor::timeline {

ScrollbarView::ScrollbarView(Glib::RefPtr<Gtk::Adjustment> adjustment, bool horizontal)
    : adjustment_(std::move(adjustment)), horizontal_(horizontal) {
    if (horizontal_) {
        set_size_request(-1, static_cast<int>(kScrollbarSize));
        set_hexpand(true);
    } else {
        set_size_request(static_cast<int>(kScrollbarSize), -1);
        set_vexpand(true);
    }
    // Motion is asked for only while button 1 is held; hovering needs just the enter and leave
    // events.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::ENTER_NOTIFY_MASK |
               Gdk::LEAVE_NOTIFY_MASK);
    adjustment_->signal_value_changed().connect([this] { queue_draw(); });
    // Fires when the bounds or the page size change, which resizes the thumb even if the offset
    // stays the same.
    adjustment_->signal_changed().connect([this] { queue_draw(); });
    // A broken grab can swallow the button release, so the hold ends here too; otherwise the bar
    // would stay in its dragging state.
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        input_.release();
        return false;
    });
    // The widget has no window to carry a cursor before it is realized.
    signal_realize().connect([this] {
        get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
    });
}

ScrollMetrics ScrollbarView::metrics() const {
    // An adjustment's upper bound includes the page, so an upper of 3000 with a page of 800
    // scrolls to 2200 at most. Content shorter than the page gives 0, which makes the thumb inert.
    return {adjustment_->get_value(), std::max(adjustment_->get_upper() - adjustment_->get_page_size(), 0.0),
            adjustment_->get_page_size()};
}

double ScrollbarView::track() const { return horizontal_ ? get_allocated_width() : get_allocated_height(); }

bool ScrollbarView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintScrollbar(cr, horizontal_, track(), thumbOf(metrics(), track()), input_.hover() || input_.dragging());
    return true;
}

// Redraws even without a new offset, because a press on the thumb changes only its look.
void ScrollbarView::jump(std::optional<double> to) {
    if (to) adjustment_->set_value(*to);
    queue_draw();
}

bool ScrollbarView::on_button_press_event(GdkEventButton* e) {
    // GTK reports a double click as an extra event after the plain presses; the type check keeps
    // it from counting as another press.
    if (e->type == GDK_BUTTON_PRESS && e->button == 1) jump(input_.press(horizontal_ ? e->x : e->y, metrics(), track()));
    // The base handler runs, but the press is reported as handled whatever it answers, so it does
    // not travel on to parent widgets.
    return Gtk::DrawingArea::on_button_press_event(e) || true;
}

bool ScrollbarView::on_motion_notify_event(GdkEventMotion* e) {
    if (input_.dragging()) jump(input_.drag(horizontal_ ? e->x : e->y, metrics(), track()));
    return Gtk::DrawingArea::on_motion_notify_event(e);
}

bool ScrollbarView::on_button_release_event(GdkEventButton* e) {
    input_.release();
    queue_draw();
    return Gtk::DrawingArea::on_button_release_event(e);
}

bool ScrollbarView::on_enter_notify_event(GdkEventCrossing* e) {
    input_.setHover(true);
    queue_draw();
    return Gtk::DrawingArea::on_enter_notify_event(e);
}

bool ScrollbarView::on_leave_notify_event(GdkEventCrossing* e) {
    // A drag that leaves the bar keeps the thumb lit, as drawing also asks whether it is dragging.
    input_.setHover(false);
    queue_draw();
    return Gtk::DrawingArea::on_leave_notify_event(e);
}


}  // namespace talvo::ui::editor::timeline
