/*
 * Draws the subtitle cue under the playhead over the picture and lets the pointer drag it. Four
 * holder subscriptions keep the choice current: choose() caches the cue's index, on_draw turns
 * that index into pixels and into box_, and box_ then decides where the window takes the pointer
 * and where a press may start a drag. While drag_ is set it overrides the cue's stored position.
 * Each motion event updates drag_, writes the same point to the subtitles holder and asks for a
 * draw.
 */
#include "ui/widget/editor/monitor/subtitle_overlay.hpp"

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/monitor/subtitle_overlay_paint.hpp"

namespace talvo::ui::editor {

SubtitleOverlay::SubtitleOverlay(support::EditorContext& context) : context_(context) {
    set_name("subtitle-overlay");
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    auto& h = context.holders;
    cues_ = h.subtitles().listen([this](const auto&) {
        choose();
        queue_draw();
    });
    style_ = h.subtitleStyle().listen([this](const auto&) { queue_draw(); });
    // Timeline changes that leave the hidden flag alone are dropped here; hidden_ holds the value
    // that choose() last read.
    timeline_ = h.timeline().listen([this](const auto&) {
        const bool hidden = context_.holders.timeline().state()->subtitlesHidden();
        if (hidden == hidden_) return;
        choose();
        queue_draw();
    });
    // Frames inside one cue redraw nothing.
    playback_ = h.playback().listen([this](const auto&) {
        const auto before = index_;
        choose();
        if (index_ != before) queue_draw();
    });
    // The first choice is made here, so a cue already under the playhead does not have to wait for
    // a holder to change.
    choose();
}

SubtitleOverlay::~SubtitleOverlay() {
    // The listeners capture `this`, so they are cancelled before the members they use are
    // destroyed.
    cues_.cancel();
    style_.cancel();
    timeline_.cancel();
    playback_.cancel();
}

void SubtitleOverlay::choose() {
    auto& h = context_.holders;
    hidden_ = h.timeline().state()->subtitlesHidden();
    const auto& p = h.playback().state();
    index_ = cueUnderPlayhead(h.subtitles().cues(), hidden_, p.position, p.rate);
    // A drag ends with its cue.
    if (!index_) drag_.reset();
}

bool SubtitleOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Cleared first, so a draw without a cue leaves no box and the input shape below becomes
    // empty.
    box_.reset();
    const auto& cues = context_.holders.subtitles().cues();
    // The index was chosen before this draw, so it is checked against the list as it is now.
    if (index_ && *index_ < cues.size()) {
        const auto& cue = cues[*index_];
        const auto anchor = cueAnchor(cue, drag_);
        const double w = get_allocated_width(), h = get_allocated_height();
        paintCue(cr, cue, context_.holders.subtitleStyle().state(), anchor, w, h);
        box_ = cueBox(cr, cue, anchor, w, h);
    }
    updateInputShape();
    return true;
}

void SubtitleOverlay::on_realize() {
    Gtk::DrawingArea::on_realize();
    // Before realization there is no window to shape and updateInputShape() returns early. Shaping
    // it here keeps the new window from taking the pointer everywhere until the first draw.
    updateInputShape();
}

void SubtitleOverlay::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::DrawingArea::on_size_allocate(allocation);
    // The anchor is a fraction of the area, so a new size moves the cue and its box in pixels.
    queue_draw();
}

void SubtitleOverlay::updateInputShape() {
    auto window = get_window();
    if (!window) return;
    // An empty region, not a null one: without a box the window takes no pointer input and presses
    // reach what lies below.
    cairo_region_t* region = cairo_region_create();
    if (box_) {
        // During a drag the whole area keeps the pointer, so a fast move never slips off the box.
        cairo_rectangle_int_t r = drag_ ? cairo_rectangle_int_t{0, 0, get_allocated_width(), get_allocated_height()}
                                        : cairo_rectangle_int_t{int(box_->x), int(box_->y), int(box_->width) + 1,
                                                                int(box_->height) + 1};
        cairo_region_union_rectangle(region, &r);
    }
    gdk_window_input_shape_combine_region(window->gobj(), region, 0, 0);
    cairo_region_destroy(region);
    if (box_ && !cursorSet_) {
        window->set_cursor(Gdk::Cursor::create(get_display(), "move"));
        cursorSet_ = true;
    }
}

bool SubtitleOverlay::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // GTK reports a double click as an extra event after its second press; taking only plain
    // presses keeps that event from pushing another undo snapshot.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !index_ || !box_) return false;
    if (event->x < box_->x || event->x > box_->x + box_->width || event->y < box_->y || event->y > box_->y + box_->height)
        return false;
    auto& subtitles = context_.holders.subtitles();
    const auto& cues = subtitles.cues();
    if (*index_ >= cues.size()) return false;
    // The whole drag is one undo step.
    subtitles.pushUndoSnapshot();
    // Passing no drag gives the place the cue stands at now, so a bottom cue without a free
    // position starts from (0.5, 0.88) and does not jump on the first motion.
    drag_ = cueAnchor(cues[*index_], std::nullopt);
    lastX_ = event->x;
    lastY_ = event->y;
    // Widens the shape to the whole area at once, without waiting for a draw.
    updateInputShape();
    return true;
}

bool SubtitleOverlay::on_motion_notify_event(GdkEventMotion* event) {
    Gtk::DrawingArea::on_motion_notify_event(event);
    if (!drag_ || !index_) return false;
    // Steps run from event to event, so the last point must advance on each motion, even when
    // dragCue() gives nothing.
    const double dx = event->x - lastX_, dy = event->y - lastY_;
    lastX_ = event->x;
    lastY_ = event->y;
    if (auto next = dragCue(*drag_, dx, dy, get_allocated_width(), get_allocated_height())) {
        drag_ = next;
        context_.holders.subtitles().setCuePosition(*index_, next->x, next->y);
        queue_draw();
    }
    return true;
}

bool SubtitleOverlay::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    if (!drag_) return false;
    drag_.reset();
    // The draw asked for here also shrinks the input shape back to the cue's box.
    queue_draw();
    return true;
}

}  // namespace talvo::ui::editor
