/*
 * Shows a transcript as word chips in a scrolling canvas and turns presses, drags and keys into
 * selecting, seeking, restoring and deleting. The canvas keeps no transcript of its own: it reads
 * the holders in the editor context and sends edits to them, and the document's listener passes
 * each new state through show, which picks the visible page and lets the canvas choose how much to
 * repaint. Sizing, painting, hit testing and scrolling share one cached layout, so they agree on
 * where a chip is. The document also scrolls smoothly after the karaoke word.
 */
#include "ui/widget/editor/transcript/transcript_document.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/adjustment.h>

#include "bloc/editor/playback_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/tween.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "ui/text_focus.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"
#include "ui/widget/editor/transcript/transcript_document_paint.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
namespace th = support::theme;
using pyrane::platform::tr;
using namespace std::chrono_literals;

namespace detail {

namespace {

// A plain function carries no object, so the canvas is recovered from the GTK widget; a widget of
// another type fails the cast and the key is refused.
bool canvasTakesKey(GtkWidget* widget, unsigned keyval, bool repeat) {
    auto* canvas = dynamic_cast<TranscriptCanvas*>(Glib::wrap(widget));
    return canvas && canvas->takeKey(keyval, repeat);
}

}  // namespace

TranscriptCanvas::TranscriptCanvas(support::EditorContext& context) : context_(context) {
    set_name("transcript-canvas");
    set_can_focus(true);
    set_hexpand(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
    setKeyFirst(GTK_WIDGET(gobj()), &canvasTakesKey);
}

TranscriptCanvas::~TranscriptCanvas() = default;

void TranscriptCanvas::on_realize() {
    Gtk::DrawingArea::on_realize();
    // The GDK window exists only after the base class has realized the widget, so the cursor
    // cannot be set in the constructor.
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), "text"));
}

Gtk::SizeRequestMode TranscriptCanvas::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// The scroller never scrolls sideways, so a larger minimum here would keep the panel from
// shrinking; the width comes from the parent and the height follows from it.
void TranscriptCanvas::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 1; }

void TranscriptCanvas::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    // Rounded up because GTK sizes are whole pixels and rounding down would cut the last row.
    minimum = natural = static_cast<int>(std::ceil(layoutFor(width).height));
}

void TranscriptCanvas::get_preferred_height_vfunc(int& minimum, int& natural) const {
    get_preferred_height_for_width_vfunc(std::max(get_allocated_width(), 1), minimum, natural);
}

// Two caches build on each other: a different word list remeasures the words and drops the layout,
// while a new width redoes only the layout from the stored widths. The result refers to the cache,
// so fetch it again after anything that may change the width or the words instead of keeping it.
const DocLayout& TranscriptCanvas::layoutFor(double width) const {
    const auto& state = *context_.holders.transcriptEdit().state();
    // Made on first use, which may be a const size request, hence the casts; the text height must
    // be set before the first layout uses the metrics.
    if (!measure_) {
        measure_ = std::make_unique<WordMeasure>(const_cast<TranscriptCanvas*>(this)->get_pango_context()->gobj());
        const_cast<DocMetrics&>(metrics_).textHeight = measure_->textHeight();
    }
    if (measuredFor_ != state.flat.get()) {
        measuredFor_ = state.flat.get();
        widths_ = measure_->widths(state);
        layout_.reset();
    }
    if (!layout_ || layout_->width != width) layout_ = layoutTranscript(paragraphShapes(state), widths_, width, metrics_);
    return *layout_;
}

const DocLayout& TranscriptCanvas::layoutNow() { return layoutFor(std::max(get_allocated_width(), 1)); }

bool TranscriptCanvas::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto& holders = context_.holders;
    const auto edit = holders.transcriptEdit().state();
    const DocLayout& layout = layoutNow();
    double x0, y0, x1, y1;
    cr->get_clip_extents(x0, y0, x1, y1);
    // Only the chips in the damaged rows: a long transcript costs what is on screen.
    const auto [first, last] = chipsBetween(layout, y0, y1);
    paintTranscriptChips(cr, *measure_, layout, metrics_, *edit, holders.transcriptReview().state(), first, last);
    return true;
}

// Restoring a word, or a press that means nothing, returns before dragging_ is set, so moving the
// mouse afterwards extends no selection. The state is fetched before the edits, so the index
// refers to the list the press was judged by.
void TranscriptCanvas::press(std::size_t word, bool shift) {
    auto& h = context_.holders;
    auto& edit = h.transcriptEdit();
    const auto state = edit.state();
    switch (pressKind(*state, word, shift)) {
        case PressKind::none: return;
        case PressKind::restore: edit.restore(*(*state->flat)[word]); return;
        case PressKind::extend: edit.extendSelectionTo(static_cast<std::int64_t>(word)); break;
        case PressKind::select: {
            edit.selectWord(static_cast<std::int64_t>(word));
            // The word's program time becomes a frame at the playback rate, so the playhead
            // follows the selection.
            const double t = edit.programTimeForWord(*(*state->flat)[word]);
            (void)h.playback().seek(wordSeekFrame(t, h.playback().state().rate));
            if (auto hit = h.transcriptReview().state().hitAt(static_cast<int>(word))) h.transcriptReview().focus(hit->id);
            break;
        }
    }
    dragging_ = true;
}

bool TranscriptCanvas::on_button_press_event(GdkEventButton* event) {
    // GDK sends a double click as ordinary presses plus an extra event of another type; ignoring
    // that one keeps press from running an additional time.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return true;
    // The words may have come after the document was shown, when it had nothing to take the focus
    // for: a press takes it, so the Delete that follows a selection reaches the document.
    if (get_can_focus() && !has_focus()) grab_focus();
    if (auto word = chipAt(layoutNow(), event->x, event->y)) press(*word, (event->state & GDK_SHIFT_MASK) != 0);
    return true;
}

bool TranscriptCanvas::on_motion_notify_event(GdkEventMotion* event) {
    if (!dragging_) return false;
    if (auto word = chipAt(layoutNow(), event->x, event->y)) {
        auto& edit = context_.holders.transcriptEdit();
        // Motion events come far more often than the word changes, so the holder hears only of a
        // new word; between chips the selection stays as it was.
        if (edit.state()->focus != *word) edit.extendSelectionTo(static_cast<std::int64_t>(*word));
    }
    return true;
}

bool TranscriptCanvas::on_button_release_event(GdkEventButton*) {
    dragging_ = false;
    return true;
}

bool TranscriptCanvas::takeKey(unsigned keyval, bool repeat) {
    auto& edit = context_.holders.transcriptEdit();
    if (!documentTakesKey(*edit.state(), keyval, repeat)) return false;
    edit.deleteSelection();
    return true;
}

// Goes from the costliest change to the cheapest. New words or paragraphs can change the height, a
// moved selection can touch many chips, and what is left is a karaoke step. The order matters: the
// old karaoke index fits the current layout only once a changed word list has been ruled out.
void TranscriptCanvas::stateChanged(const be::TranscriptEditStatePtr& before, const be::TranscriptEditStatePtr& now) {
    if (!before || before->flat != now->flat || before->paragraphs != now->paragraphs) {
        queue_resize();
        queue_draw();
        return;
    }
    if (before->anchor != now->anchor || before->focus != now->focus) {
        queue_draw();
        return;
    }
    // A karaoke step repaints the old and the new chip only.
    const DocLayout& layout = layoutNow();
    for (auto word : {before->karaoke, now->karaoke}) {
        if (!word || *word >= layout.chips.size()) continue;
        const ChipBox& b = layout.chips[*word];
        // The extra 2 px cover what rounding loses: a chip at 10.9 that is 20 wide ends at 30.9,
        // but 10 plus 20 would stop at 30.
        queue_draw_area(int(std::floor(b.x)), int(std::floor(b.y)), int(std::ceil(b.w)) + 2, int(std::ceil(b.h)) + 2);
    }
}

}  // namespace detail

TranscriptDocument::TranscriptDocument(support::EditorContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), canvas_(context) {
    set_name("transcript-document");
    scroller_.set_name("transcript-scroller");
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_shadow_type(Gtk::SHADOW_NONE);
    scroller_.add(canvas_);
    empty_.set_name("transcript-empty");
    empty_.set_text(tr("transcript_empty"));
    empty_.set_line_wrap(true);
    empty_.set_justify(Gtk::JUSTIFY_CENTER);
    empty_.set_margin_start(24);
    empty_.set_margin_end(24);
    empty_.set_margin_top(24);
    empty_.set_margin_bottom(24);
    widget::editor::detail::setTextLook(empty_, 13, th::grey);
    pack_start(scroller_, true, true);
    pack_start(empty_, true, true);
    show_all();
    // Set only after show_all, which skips widgets with this flag. From here on a parent's
    // show_all cannot reveal the scroller and the empty text together; show decides between them.
    set_no_show_all(true);
    scroller_.set_no_show_all(true);
    empty_.set_no_show_all(true);
    clock_ = std::make_unique<support::WidgetFrameClock>(canvas_);
    auto& h = context.holders;
    edit_ = h.transcriptEdit().listen([this](const be::TranscriptEditStatePtr& s) { show(s); });
    // The listener keeps the previous review state so that only changed hits or a changed focus
    // cause a repaint.
    review_ = h.transcriptReview().listen([this, last = h.transcriptReview().state()](const be::TranscriptReviewState& s) mutable {
        if (s.hits != last.hits || s.focused != last.focused) canvas_.queue_draw();
        last = s;
    });
    // Fills last_ with the current state, which on_map reads without a null check, so this must
    // happen before the widget can be mapped.
    show(h.transcriptEdit().state());
}

// The listeners and the tween capture this, so they are stopped before the members they use go
// away.
TranscriptDocument::~TranscriptDocument() {
    life_.end();
    tween_.cancel();
    edit_.cancel();
    review_.cancel();
}

void TranscriptDocument::on_map() {
    Gtk::Box::on_map();
    // Comes on screen ready for Delete; an empty transcript takes no keys.
    if (!last_->flat->empty()) canvas_.grab_focus();
}

void TranscriptDocument::show(const be::TranscriptEditStatePtr& state) {
    const auto before = last_;
    last_ = state;
    const bool empty = state->flat->empty();
    scroller_.set_visible(!empty);
    empty_.set_visible(empty);
    canvas_.set_can_focus(!empty);
    canvas_.stateChanged(before, state);
    // The first state has nothing to compare with and does not scroll, nor does a karaoke that
    // ends.
    if (before && state->karaoke != before->karaoke && state->karaoke) scrollToKaraoke(*state->karaoke);
}

void TranscriptDocument::scrollToKaraoke(std::size_t word) {
    if (!scroller_.get_mapped()) return;
    const DocLayout& layout = canvas_.layoutNow();
    if (word >= layout.chips.size()) return;
    auto adj = scroller_.get_vadjustment();
    const double view = adj->get_page_size();
    // The adjustment's upper bound is updated only at the next allocation, so a layout that has
    // just grown counts with its own height.
    const double target = karaokeScrollValue(layout.chips[word], view, std::max(layout.height, adj->get_upper()));
    // Compares with the last target, not the present position: going from 300 to 300.3 leaves a
    // running animation undisturbed.
    if (scrollTarget_ && std::abs(*scrollTarget_ - target) < 0.5) return;
    scrollTarget_ = target;
    tween_.cancel();
    // Starts from the present value, so a scroll that replaces an unfinished one goes on from
    // where the view is.
    support::Tween tween{adj->get_value(), target, 200ms, support::Curve::easeOut};
    tween_ = support::animate(*clock_, tween, [this, alive = life_.watch()](double v) {
        if (alive) scroller_.get_vadjustment()->set_value(v);
    });
}

}  // namespace talvo::ui::editor
