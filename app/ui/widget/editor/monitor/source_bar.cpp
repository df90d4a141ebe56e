/*
 * Shows the source clip under the monitor and turns clicks and drags into calls on the editor's
 * cubits. SourceBar listens to the source cubit and passes each clip on to its labels and to the
 * RangeBar, which keeps a copy for drawing and hit testing. A trim goes the other way: RangeBar
 * sets the new point on the source cubit and reads the resulting state back. Playback changes just
 * repaint the range bar so that its playhead moves. The bar rearranges itself by width, dropping
 * the range bar when it is narrow.
 */
#include "ui/widget/editor/monitor/source_bar.hpp"

#include <glibmm/main.h>
#include <gtkmm/button.h>

#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/view/editor_shortcuts_model.hpp"
#include "ui/widget/editor/monitor/source_bar_paint.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;
namespace th = support::theme;
namespace icons = support::icons;

namespace detail {

RangeBar::RangeBar(support::EditorContext& context) : context_(context) {
    set_name("source-range-bar");
    set_hexpand(true);
    set_size_request(1, int(kSourceBarHeight));
    // Motion is asked for without a button held as well, since the cursor changes when the pointer
    // merely hovers over a handle.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
}

void RangeBar::setClip(const bloc::editor::SourceClip& clip) {
    clip_ = clip;
    queue_draw();
}

bool RangeBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Until a clip has been set there is no geometry to draw.
    if (!clip_) return true;
    const RangeBarGeometry g(*clip_, get_allocated_width());
    std::optional<double> playhead;
    // The playhead is worked out from the playback position, so it is drawn only while the clip is
    // being previewed.
    if (clip_->preview) {
        const auto& s = context_.holders.playback().state();
        playhead = scrubPlayheadX(s.position, s.frames, g.width);
    }
    paintRangeBar(cr, get_allocated_height(), g, playhead);
    return true;
}

void RangeBar::seek(double x) {
    // Before the bar has any width there is no fraction, and the seek is dropped.
    if (auto fraction = rangeSeekFraction(x, get_allocated_width())) context_.holders.playback().scrubFraction(*fraction);
}

bool RangeBar::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // Double press events stop here too, so a drag or scrub starts from a plain left press only.
    if (!clip_ || event->button != 1 || event->type != GDK_BUTTON_PRESS) return true;
    const RangeBarGeometry g(*clip_, get_allocated_width());
    lastX_ = event->x;
    // The handles lie above the press layer: a press on one drags it and does not seek.
    dragging_ = rangeHandleAt(g, event->x);
    if (!dragging_ && clip_->preview) {
        scrubbing_ = true;
        seek(event->x);
    }
    return true;
}

bool RangeBar::on_motion_notify_event(GdkEventMotion* event) {
    Gtk::DrawingArea::on_motion_notify_event(event);
    if (!clip_) return true;
    const RangeBarGeometry g(*clip_, get_allocated_width());
    if (dragging_) {
        // The distance is taken from the previous motion event, not from the press, because each
        // step is added to a point that already moved. On a 200 px bar over a 10 s clip, 4 px move
        // the point by 0.2 s.
        const double dt = g.secondsFor(event->x - lastX_);
        lastX_ = event->x;
        auto& source = context_.holders.source();
        // The next update starts from the point this one set, so the handle follows the pointer.
        if (*dragging_ == RangeHandle::in) source.setIn(clip_->inPoint + dt);
        else source.setOut(clip_->outPoint + dt);
        // The state is read back from the cubit instead of being computed here, so the bar shows
        // the point the cubit really holds.
        if (source.state()) setClip(*source.state());
    } else if (scrubbing_) {
        seek(event->x);
    }
    // A drag counts as being over the handle even when the pointer has run ahead of it, which
    // keeps the resize cursor until release.
    const bool over = dragging_ || rangeHandleAt(g, event->x);
    // The cursor is set only when this changes, not on every motion, and only once there is a
    // window to set it on. An empty cursor falls back to the parent window's.
    if (over != overHandle_ && get_window()) {
        overHandle_ = over;
        get_window()->set_cursor(over ? Gdk::Cursor::create(get_display(), "ew-resize") : Glib::RefPtr<Gdk::Cursor>());
    }
    return true;
}

bool RangeBar::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    // Trims and seeks were applied during the motion, so there is nothing left to commit.
    dragging_.reset();
    scrubbing_ = false;
    return true;
}

}  // namespace detail

namespace {

// The button is managed, so the box it is packed into deletes it.
Gtk::Widget* sourceButton(char32_t glyph, const std::string& tooltip, const std::string& name, std::function<void()> tap) {
    auto* button = Gtk::manage(new widget::editor::detail::HoverAction(std::move(tap), {.radius = 4}));
    button->set_name(name);
    button->set_size_request(int(kSourceButton), int(kSourceButton));
    button->set_valign(Gtk::ALIGN_CENTER);
    button->add(*support::makeIcon(glyph, 16, th::grey));
    button->set_tooltip_text(tooltip);
    return button;
}

}  // namespace

SourceBar::SourceBar(support::EditorContext& context) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), context_(context), range_(context) {
    set_name("source-bar");
    set_size_request(-1, int(kSourceBarHeight));
    support::setIcon(icon_, icons::contentCut, 14, kSourceAccent);
    icon_.set_margin_end(6);
    label_.set_name("source-bar-label");
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    label_.set_xalign(0);
    label_.set_single_line_mode(true);
    // Its width comes from the bar: a fixed slot when wide, the free room otherwise.
    label_.set_width_chars(1);
    label_.set_max_width_chars(1);
    widget::editor::detail::setTextLook(label_, 11, th::lightGrey);
    times_.set_name("source-bar-times");
    times_.set_margin_start(8);
    times_.set_margin_end(12);
    widget::editor::detail::setTextLook(times_, 10, th::grey, "Monospace");
    range_.set_margin_end(12);
    auto& holders = context.holders;
    // The source is read at the moment of the click, so the button acts on the current clip and
    // does nothing without one.
    buttons_.pack_start(*sourceButton(icons::film, tr("multicam_add_angle"), "source-add-angle", [&holders] {
        if (auto& s = holders.source().state()) holders.multicam().addAngle({s->path, s->label, s->duration, s->hasAudio});
    }), false, false);
    buttons_.pack_start(*sourceButton(icons::plus, tr("source_insert"), "source-insert", [this] { place(true); }), false, false);
    buttons_.pack_start(*sourceButton(icons::layers, tr("source_overwrite"), "source-overwrite", [this] { place(false); }),
                        false, false);
    buttons_.pack_start(*sourceButton(icons::close, tr("source_close"), "source-close", [&holders] { holders.source().clear(); }),
                        false, false);
    pack_start(icon_, false, false);
    pack_start(label_, false, false);
    pack_start(times_, false, false);
    pack_start(range_, true, true);
    pack_end(buttons_, false, false);
    // This has to run before the flags below: a widget with no_show_all set ignores show_all, and
    // its children would stay hidden.
    show_all();
    // Shown only with a source, whatever a container's show_all does.
    set_no_show_all(true);
    // The range bar needs the flag as well, or a container's show_all would bring it back in a
    // narrow bar.
    range_.set_no_show_all(true);
    // Puts the widgets into the arrangement that wide_ starts with; on_size_allocate acts only on
    // a difference from it.
    setWide(true);
    source_ = holders.source().listen([this](const auto& clip) { show(clip); });
    // While the bar is hidden, playback changes cost no repaint.
    playback_ = holders.playback().listen([this](const auto&) {
        if (get_visible()) range_.queue_draw();
    });
    // Shows the source that is already set when the bar is made, or hides the bar if there is
    // none.
    show(holders.source().state());
}

SourceBar::~SourceBar() {
    // Ending the life token disarms a pending idle callback, and the subscriptions are cancelled
    // while the widgets they update still exist.
    life_.end();
    source_.cancel();
    playback_.cancel();
}

void SourceBar::place(bool insert) {
    auto& h = context_.holders;
    view::placeSource(h.source(), h.playback(), h.timeline(), insert);
}

void SourceBar::show(const std::optional<bloc::editor::SourceClip>& clip) {
    // No source: no space at all.
    set_visible(clip.has_value());
    // The texts and the range bar keep the last clip while hidden; the next clip replaces them.
    if (!clip) return;
    label_.set_text(support::displayName(clip->label));
    times_.set_text(sourceRangeText(*clip));
    range_.setClip(*clip);
}

// A wide bar gives the label a fixed slot and the range bar the rest; a narrow one hides the range
// bar and lets the label fill the space. The child properties belong to the packing, so the label
// must already be in the box.
void SourceBar::setWide(bool wide) {
    wide_ = wide;
    range_.set_visible(wide);
    label_.set_size_request(wide ? int(kSourceLabelSlot) : -1, -1);
    child_property_expand(label_) = !wide;
    child_property_fill(label_) = !wide;
}

void SourceBar::on_size_allocate(Gtk::Allocation& allocation) {
    const bool wide = sourceBarWide(allocation.get_width());
    // Acting only on a change keeps the layout requested below from starting another one at the
    // same width.
    if (wide != wide_) {
        setWide(wide);
        // A new arrangement asks for another layout; not from inside this one.
        Glib::signal_idle().connect_once([this, alive = life_.watch()] {
            // The idle call may come after the bar has been destroyed; the token then tests false
            // and the bar is not touched.
            if (alive) queue_resize();
        });
    }
    // The pass still finishes with the size given, so the children have valid places until the
    // queued layout runs.
    Gtk::Box::on_size_allocate(allocation);
}

}  // namespace talvo::ui::editor
