/*
 * Draws segments on a single canvas and scrolls them through an adjustment shared with a scroll
 * bar. The adjustment's value is the one offset that painting, hit testing, tooltips and the wheel
 * read, so they agree on where a row is. New segments or a new size refit the adjustment, and a
 * changed value queues a redraw. A press and release on the same row ends in the click or the
 * delete callback.
 */
#include "ui/widget/editor/dialogs/transcript/transcript_list.hpp"

#include <gtkmm.h>

#include <algorithm>

#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/dialogs/editor_dialog_model.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_list_paint.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_list.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

// Keeps the segments as a shared list and derives the geometry whenever it is needed. hovered_ and
// overDelete_ affect painting only, while pressed_ carries the row from a button press to its
// release.
class TranscriptCanvas : public Gtk::DrawingArea {
public:
    TranscriptCanvas(TranscriptListOptions options, TranscriptList::RowAction onClick, TranscriptList::RowAction onDelete)
        : options_(options), onClick_(std::move(onClick)), onDelete_(std::move(onDelete)),
          adjustment_(Gtk::Adjustment::create(0, 0, 1, kTranscriptRowHeight, 100, 1)) {
        set_name("transcript-canvas");
        // A drawing area does not receive these pointer events by default; without the mask the
        // handlers below would not be called.
        add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK |
                   Gdk::SMOOTH_SCROLL_MASK | Gdk::LEAVE_NOTIFY_MASK);
        set_hexpand(true);
        set_vexpand(!options_.maxHeight);
        set_has_tooltip(options_.deletable);
        adjustment_->signal_value_changed().connect([this] { queue_draw(); });
        signal_query_tooltip().connect([this](int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            // The position is tested against the current offset, so the tooltip follows the button
            // as rows scroll. Returning false shows none.
            if (!geometry().onDelete(x, y, adjustment_->get_value())) return false;
            tooltip->set_text(tr("transcript_delete"));
            return true;
        });
    }

    Glib::RefPtr<Gtk::Adjustment> adjustment() const { return adjustment_; }
    std::size_t count() const { return segments_ ? segments_->size() : 0; }

    void setSegments(bloc::editor::SegmentList segments) {
        segments_ = std::move(segments);
        // The same index may now be another segment, so the highlight is dropped until the pointer
        // next moves.
        hovered_.reset();
        // A capped list asks for just the height of its rows up to the cap: with a cap of 360,
        // five rows ask for 240 and ten rows for 360.
        if (options_.maxHeight)
            set_size_request(-1, static_cast<int>(std::min<double>(*options_.maxHeight, geometry().contentHeight())));
        relayout();
    }

protected:
    void on_size_allocate(Gtk::Allocation& a) override {
        Gtk::DrawingArea::on_size_allocate(a);
        // The page size comes from the allocated height, so this has to follow the base class call
        // that stores the allocation.
        relayout();
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        if (!segments_) return true;
        const double offset = adjustment_->get_value();
        const double width = get_allocated_width();
        const auto g = geometry();
        // Starts at the first row in view and stops at the first one below it. At offset 100 in a
        // view 300 high, rows 2 to 8 are painted, however long the list is.
        for (std::size_t row = TranscriptListGeometry::firstVisible(offset); row < g.count; ++row) {
            const double y = g.rowTop(row, offset);
            if (y > get_allocated_height()) break;
            const auto& s = (*segments_)[row];
            TranscriptRowLook look;
            look.time = formatTimecode(s.start);
            if (options_.speakers && s.speaker) look.speaker = tr("clip_transcript_speaker", {speakerArgument(*s.speaker)});
            look.text = s.text;
            look.deletable = options_.deletable;
            look.hovered = hovered_ == row;
            // setSegments clears hovered_ but not overDelete_, so the flag counts only together
            // with a hovered row.
            look.deleteHovered = look.hovered && overDelete_;
            look.divider = options_.dividers && row + 1 < g.count;
            paintTranscriptRow(cr, look, y, width);
        }
        return true;
    }
    bool on_motion_notify_event(GdkEventMotion* e) override {
        const auto offset = adjustment_->get_value();
        const auto row = geometry().rowAt(e->y, offset);
        const bool overDelete = geometry().onDelete(e->x, e->y, offset);
        // Queues a redraw only when the row or the button under the pointer changes, not for each
        // movement.
        if (row != hovered_ || overDelete != overDelete_) {
            hovered_ = row;
            overDelete_ = overDelete;
            queue_draw();
        }
        return false;
    }
    bool on_leave_notify_event(GdkEventCrossing*) override {
        hovered_.reset();
        overDelete_ = false;
        queue_draw();
        return false;
    }
    bool on_button_press_event(GdkEventButton* e) override {
        // GDK sends extra double and triple press events besides the plain ones; the type check
        // skips them. A press beneath the last row stores none.
        if (e->button == 1 && e->type == GDK_BUTTON_PRESS) pressed_ = geometry().rowAt(e->y, adjustment_->get_value());
        return true;
    }
    bool on_button_release_event(GdkEventButton* e) override {
        if (e->button != 1) return true;
        const auto offset = adjustment_->get_value();
        const auto row = geometry().rowAt(e->y, offset);
        // Taken and cleared before a callback runs, so the next release needs a new press and no
        // member is touched after the callbacks.
        const auto pressed = pressed_;
        pressed_.reset();
        // The empty row is tested first because two empty optionals compare equal: a press and
        // release beneath the rows would otherwise pass as a match.
        if (!row || row != pressed || !segments_) return true;
        // The callbacks may replace the list (and this canvas with it): hold the segment and the
        // list it came from until they return.
        const auto shown = segments_;
        const auto& segment = (*shown)[*row];
        if (geometry().onDelete(e->x, e->y, offset)) {
            if (onDelete_) onDelete_(*row, segment);
        } else if (onClick_) {
            onClick_(*row, segment);
        }
        return true;
    }
    bool on_scroll_event(GdkEventScroll* e) override {
        // One step moves two rows, 96, and a smooth delta of 0.5 moves 48. Sideways directions
        // leave this at 0.
        double dy = 0;
        if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
        else if (e->direction == GDK_SCROLL_DOWN) dy = 1;
        else if (e->direction == GDK_SCROLL_UP) dy = -1;
        const double top = geometry().maxOffset(get_allocated_height());
        adjustment_->set_value(std::clamp(adjustment_->get_value() + dy * kTranscriptRowHeight * 2, 0.0, top));
        return true;
    }

private:
    // Made anew on each call from the current list and allocation, so there is no cached copy to
    // refresh.
    TranscriptListGeometry geometry() const {
        return {count(), static_cast<double>(get_allocated_width()), options_.deletable};
    }
    void relayout() {
        const double content = geometry().contentHeight();
        // At least 1, so the page is positive even before the canvas has a height.
        const double page = std::max(1, get_allocated_height());
        // Pulls the offset back when the list shrinks: at 600, a change to ten rows in a page of
        // 300 gives 180. The upper bound is never less than the page, so a short list leaves
        // nothing to scroll.
        adjustment_->configure(std::min(adjustment_->get_value(), geometry().maxOffset(page)), 0, std::max(content, page),
                               kTranscriptRowHeight, page * 0.9, page);
        queue_draw();
    }

    TranscriptListOptions options_;
    TranscriptList::RowAction onClick_, onDelete_;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    bloc::editor::SegmentList segments_;
    std::optional<std::size_t> hovered_, pressed_;
    bool overDelete_ = false;
};

// The canvas is owned by canvas_ and the scroll bar is managed by the box. Both work on the same
// adjustment, so dragging the bar and turning the wheel end in the same redraw.
TranscriptList::TranscriptList(TranscriptListOptions options, RowAction onClick, RowAction onDelete)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0),
      canvas_(std::make_unique<TranscriptCanvas>(options, std::move(onClick), std::move(onDelete))) {
    set_name("transcript-list");
    auto* scrollbar = Gtk::manage(new Gtk::Scrollbar(canvas_->adjustment(), Gtk::ORIENTATION_VERTICAL));
    scrollbar->set_name("transcript-scrollbar");
    pack_start(*canvas_, true, true);
    pack_start(*scrollbar, false, false);
    set_vexpand(!options.maxHeight);
    // Comes before the bar opts out of show_all. From then on a show_all on a parent, such as
    // TranscriptView's, leaves the bar as the overflow check set it.
    show_all();
    // The bar shows only while there is something to scroll.
    scrollbar->set_no_show_all(true);
    auto adjustment = canvas_->adjustment();
    const auto overflow = [scrollbar, adjustment] {
        scrollbar->set_visible(adjustment->get_upper() > adjustment->get_page_size() + 0.5);
    };
    // This signal reports changed bounds and page size, not a changed value, so mere scrolling
    // does not run the check. The direct call below sets the state before the first such change.
    adjustment->signal_changed().connect(overflow);
    overflow();
}

// Defined here because destroying canvas_ needs the complete TranscriptCanvas, which the header
// only declares.
TranscriptList::~TranscriptList() = default;

void TranscriptList::setSegments(bloc::editor::SegmentList segments) { canvas_->setSegments(std::move(segments)); }

}  // namespace talvo::ui::editor
