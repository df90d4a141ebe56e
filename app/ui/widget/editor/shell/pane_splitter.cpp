#include "ui/widget/editor/shell/pane_splitter.hpp"

#include <gdkmm/cursor.h>
#include <gdkmm/window.h>

#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::widget::editor {

namespace {
constexpr std::uint32_t kSelectionBlue = support::theme::selectionBlue;
constexpr std::uint32_t kGripIdle = 0xFF4A4C52;
constexpr double kHoverStripAlpha = 0.35;
}  // namespace

PaneSplitter::PaneSplitter(SplitterOrientation orientation, std::function<void(double)> onDrag)
    : orientation_(orientation), onDrag_(std::move(onDrag)) {
    add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
               Gdk::POINTER_MOTION_MASK);
    if (orientation_ == SplitterOrientation::vertical) {
        set_size_request(kThickness, -1);
        set_vexpand(true);
    } else {
        set_size_request(-1, kThickness);
        set_hexpand(true);
    }
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->set_button(GDK_BUTTON_PRIMARY);
    drag_->signal_drag_begin().connect([this](double, double) { dragging_ = pointerOnScreen(reported_); });
    drag_->signal_drag_update().connect([this](double, double) {
        double at = 0;
        if (dragging_ && pointerOnScreen(at)) followPointer(at);
    });
    drag_->signal_drag_end().connect([this](double, double) { dragging_ = false; });
    drag_->signal_cancel().connect([this](GdkEventSequence*) { dragging_ = false; });
    // Another client took the pointer: the drag is over, whatever the gesture makes of it.
    signal_grab_broken_event().connect(
        [this](GdkEventGrabBroken*) {
            stopDrag();
            return false;
        },
        false);
}

PaneSplitter::~PaneSplitter() {
    // The owner's action may be gone before the toolkit's last events for this widget arrive.
    dragging_ = false;
    onDrag_ = nullptr;
}

bool PaneSplitter::pointerOnScreen(double& at) const {
    auto* gesture = GTK_GESTURE(drag_->gobj());
    const GdkEvent* event =
        gtk_gesture_get_last_event(gesture, gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture)));
    double x = 0, y = 0;
    if (!event || !gdk_event_get_root_coords(event, &x, &y)) return false;
    at = along(x, y);
    return true;
}

void PaneSplitter::followPointer(double at) {
    double delta = at - reported_;
    reported_ = at;
    if (delta != 0 && onDrag_) onDrag_(delta);
}

void PaneSplitter::stopDrag() {
    if (!dragging_) return;
    dragging_ = false;
    drag_->reset();
}

void PaneSplitter::on_realize() {
    Gtk::DrawingArea::on_realize();
    auto type = orientation_ == SplitterOrientation::vertical ? Gdk::SB_H_DOUBLE_ARROW : Gdk::SB_V_DOUBLE_ARROW;
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), type));
}

void PaneSplitter::on_unmap() {
    stopDrag();
    hovered_ = false;
    Gtk::DrawingArea::on_unmap();
}


// A pointer move that leaves or re-enters the strip during a drag reaches the widget as a crossing
// only, with no motion for the gesture: it is followed from there, or the divider would lag behind
// (or, when it was the last move, stop short of) the pointer.
bool PaneSplitter::on_enter_notify_event(GdkEventCrossing* event) {
    if (dragging_) followPointer(along(event->x_root, event->y_root));
    hovered_ = true;
    queue_draw();
    return Gtk::DrawingArea::on_enter_notify_event(event);
}

bool PaneSplitter::on_leave_notify_event(GdkEventCrossing* event) {
    if (dragging_) followPointer(along(event->x_root, event->y_root));
    // A drag keeps its pointer grab outside the strip; the light stays until it ends.
    if (event->mode != GDK_CROSSING_GRAB) hovered_ = false;
    queue_draw();
    return Gtk::DrawingArea::on_leave_notify_event(event);
}

bool PaneSplitter::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = get_allocated_width(), h = get_allocated_height();
    if (hovered_ || dragging_) {
        support::setSource(cr, kSelectionBlue, kHoverStripAlpha);
        cr->rectangle(0, 0, w, h);
        cr->fill();
    }
    bool vertical = orientation_ == SplitterOrientation::vertical;
    double gw = vertical ? kGripThickness : kGripLength;
    double gh = vertical ? kGripLength : kGripThickness;
    support::roundedRect(cr, (w - gw) / 2, (h - gh) / 2, gw, gh, kGripThickness / 2);
    support::setSource(cr, hovered_ || dragging_ ? kSelectionBlue : kGripIdle);
    cr->fill();
    return true;
}

}  // namespace talvo::ui::widget::editor
