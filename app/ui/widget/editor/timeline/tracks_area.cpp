// The tracks area and its one canvas: layout on every new state, the shared scroll adjustments,
// the built window and its waveforms, wheel scrolling and zoom, following the playhead, and the
// canvas's input wired to its gesture model.
#include <algorithm>
#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "service/media/waveform_service.hpp"
#include "ui/support/delayed_tooltip.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "ui/widget/editor/timeline/automation_lanes.hpp"
#include "ui/widget/editor/timeline/clip_menus.hpp"
#include "ui/widget/editor/timeline/composition_bar.hpp"
#include "ui/widget/editor/timeline/ruler_paint.hpp"
#include "ui/widget/editor/timeline/subtitle_lane.hpp"
#include "ui/widget/editor/timeline/timeline_drops.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/timeline/trim_fade_model.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;

namespace {

// A named function, not a lambda, because openFadeMenu also hands its address to fadeMenu as the
// translator.
std::string translate(std::string_view key) { return pyrane::platform::tr(key); }

void setSize(Gtk::Widget& w, int width, int height) { w.set_size_request(width, height); }

}  // namespace

// --- TracksCanvas ---

TracksCanvas::TracksCanvas(TracksArea& area) : area_(area) {
    set_can_focus(true);
    add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::LEAVE_NOTIFY_MASK |
               Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    set_hexpand(true);
    set_vexpand(true);
    // These callbacks are how the gesture model reaches the widget. They are filled in before
    // gestures_ exists, so none of them may run until the make_unique below has returned.
    CanvasRequests r;
    r.redraw = [this] { invalidateAll(); };
    r.startClickTimer = [this] {
        // A restarted timer replaces the pending one, so at most one click timeout is waiting. The
        // wait is the desktop's double-click time, or 400 ms when there is no default settings
        // object. The callback holds a weak pointer to alive_ and does nothing once that has been
        // released.
        clickTimer_.cancel();
        int ms = 400;
        if (auto settings = Gtk::Settings::get_default()) ms = settings->property_gtk_double_click_time().get_value();
        std::weak_ptr<bool> alive = alive_;
        clickTimer_ = area_.deps().timers.postDelayed(std::chrono::milliseconds(ms), [this, alive] {
            if (alive.lock()) gestures_->clickTimeout();
        });
    };
    r.clipMenu = [this](const std::string& id, double x, double y) {
        if (area_.deps().hooks.clipMenu) area_.deps().hooks.clipMenu(id, x, y);
    };
    r.emptyMenu = [this](const EmptyMenu& m, double x, double y) { openEmptyMenu(m, x, y); };
    r.fadeMenu = [this](const std::string& id, double x, double y) { openFadeMenu(id, x, y); };
    r.editTitle = [this](const std::string& id) { editTitle(id); };
    r.speedRamp = [this](const std::string& id) {
        if (area_.deps().hooks.speedRamp) area_.deps().hooks.speedRamp(id);
    };
    gestures_ = std::make_unique<CanvasGestures>(area_.deps().timeline, area_.deps().playback, std::move(r));
    if (auto settings = Gtk::Settings::get_default())
        gestures_->setDragThreshold(settings->property_gtk_dnd_drag_threshold().get_value());

    // The label row's controls explain themselves; the tooltip is plain text.
    set_has_tooltip(true);
    signal_query_tooltip().connect([this](int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tip) {
        // The tooltip position is in widget coordinates while the hit test works in scrolled
        // content, so both offsets are added. With a horizontal offset of 300, x = 20 tests
        // content x = 320.
        const Hit h = gestures_->hitTest(x + area_.hOffset(), y + area_.vOffset());
        if (h.region != Region::labelControl) return false;
        if (h.control == LabelItemKind::speed) tip->set_text(translate("speed_ramp_title"));
        else if (h.control == LabelItemKind::fade) tip->set_text(translate("fade_presets"));
        else return false;
        return true;
    });
    press_ = Gtk::GestureMultiPress::create(*this);
    // Button 0 makes the gesture listen to every mouse button; the handler reads the actual one
    // from get_current_button.
    press_->set_button(0);
    press_->signal_pressed().connect([this](int n, double x, double y) {
        grab_focus();
        const Pointer p = pointerAt(x, y, press_->get_current_button(), n);
        // Overlays are asked from the last in the list to the first, and the first to accept the
        // press owns the pointer until release or cancel. If a canvas drag is already running, a
        // further press skips the overlays and goes to the gestures; if an overlay owns the
        // pointer, the press is dropped.
        if (!activeOverlay_ && !gestures_->dragging())
            for (auto o = overlays_.rbegin(); o != overlays_.rend(); ++o)
                if ((*o)->press(p)) {
                    activeOverlay_ = *o;
                    gestures_->cancel();  // a clip's click still waiting does not act after this press
                    return;
                }
        if (!activeOverlay_) gestures_->press(p);
    });
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->set_button(0);
    drag_->signal_drag_begin().connect([this](double x, double y) {
        // GestureDrag reports updates as offsets from the start point, so the start is kept and
        // added back in the update and end handlers.
        dragX_ = x;
        dragY_ = y;
    });
    drag_->signal_drag_update().connect([this](double dx, double dy) {
        const Pointer p = pointerAt(dragX_ + dx, dragY_ + dy, drag_->get_current_button(), 1);
        if (activeOverlay_) activeOverlay_->motion(p);
        else gestures_->motion(p);
    });
    drag_->signal_drag_end().connect([this](double dx, double dy) {
        const Pointer p = pointerAt(dragX_ + dx, dragY_ + dy, drag_->get_current_button(), 1);
        // activeOverlay_ is cleared before release is called, so a cancel arriving during that
        // call finds no overlay to cancel a second time.
        if (auto* o = std::exchange(activeOverlay_, nullptr)) o->release(p);
        else gestures_->release(p);
    });
    // A cancelled sequence or a broken grab may never deliver drag_end. Without these two handlers
    // activeOverlay_ would stay set and the canvas would go on routing input to it.
    drag_->signal_cancel().connect([this](GdkEventSequence*) { cancelPointer(); });
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        cancelPointer();
        return false;
    });
    regionTip_ = std::make_unique<support::DelayedTooltip>(*this, "", support::tooltipDelay::normal, area_.deps().timers);
}

TracksCanvas::~TracksCanvas() {
    *alive_ = false;
    // The order matters: the click timer and the focus handler both dereference gestures_, so they
    // are stopped before it is reset.
    regionTip_.reset();
    clickTimer_.cancel();
    focusOut_.disconnect();
    gestures_.reset();  // an open gesture ends here
}

Pointer TracksCanvas::pointerAt(double x, double y, guint button, int presses) const {
    Pointer p;
    p.x = x;
    p.y = y;
    p.button = static_cast<int>(button);
    p.presses = presses;
    GdkModifierType state{};
    // Modifiers come from the event GTK is handling now, since the gesture signals carry none.
    // Outside an event the flags keep Pointer's defaults. Meta counts as ctrl, as it does in
    // TracksArea::wheel.
    if (gtk_get_current_event_state(&state)) {
        p.ctrl = (state & (GDK_CONTROL_MASK | GDK_META_MASK)) != 0;
        p.shift = (state & GDK_SHIFT_MASK) != 0;
    }
    return p;
}

CanvasScene TracksCanvas::scene() const {
    // The scene borrows the state, index, views and slots by pointer, so it is built afresh for
    // each paint or strip calculation and must not be kept across a state change.
    CanvasScene s;
    s.state = &area_.deps().timeline.current();
    s.layout = area_.layout();
    s.index = &area_.index();
    s.views = &area_.views();
    s.hOffset = area_.hOffset();
    s.vOffset = area_.vOffset();
    s.width = get_allocated_width();
    s.height = get_allocated_height();
    s.playheadFrame = area_.deps().playback.state().position;
    s.marquee = gestures_->marquee();
    s.slots = &slots_;
    s.offlineText = pyrane::platform::tr("media_offline");
    return s;
}

bool TracksCanvas::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    fillRect(cr, 0, 0, get_allocated_width(), get_allocated_height(), palette::dark);
    paintCanvas(cr, scene());
    return true;
}

void TracksCanvas::invalidate(double x, double y, double w, double h) {
    const double W = get_allocated_width(), H = get_allocated_height();
    // The rectangle is widened to whole pixels and then cut to the widget. For example x = 10.4
    // with w = 2 covers 10 to 13, so an antialiased edge is not left behind.
    const double x0 = std::clamp(std::floor(x), 0.0, W), x1 = std::clamp(std::ceil(x + w), 0.0, W);
    const double y0 = std::clamp(std::floor(y), 0.0, H), y1 = std::clamp(std::ceil(y + h), 0.0, H);
    // Written as negated comparisons so that NaN is rejected along with empty and fully off-screen
    // rectangles.
    if (!(x1 > x0) || !(y1 > y0)) return;
    invalidated_ += (x1 - x0) * (y1 - y0);
    ++invalidationCount_;
    queue_draw_area(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

void TracksCanvas::invalidateAll() { invalidate(0, 0, get_allocated_width(), get_allocated_height()); }

void TracksCanvas::playheadMoved(std::int64_t from, std::int64_t to) {
    const CanvasScene s = scene();
    // Both strips are needed: the old one erases the line and the new one draws it. The rest of
    // the canvas is left alone, which keeps playback cheap.
    for (auto f : {from, to}) {
        const auto [x, w] = playheadStrip(s, f);
        invalidate(x, 0, w, get_allocated_height());
    }
}

void TracksCanvas::setCursor(std::string_view name) {
    // With no window the name is not stored, so the same request is tried again after realization
    // instead of being taken for already set.
    if (name == cursor_ || !get_window()) return;
    cursor_ = std::string(name);
    if (name == "default") get_window()->set_cursor();
    else get_window()->set_cursor(Gdk::Cursor::create(get_display(), cursor_));
}

void TracksCanvas::cancelPointer() {
    // Ends whichever interaction is open, for an overlay and for the canvas gestures alike. It is
    // reached from a cancelled drag, a broken grab, loss of window focus and unrealize, so it has
    // to be harmless when nothing is running.
    if (auto* o = std::exchange(activeOverlay_, nullptr)) o->cancel();
    gestures_->cancel();
}

void TracksCanvas::hoverOverlays(double x, double y) {
    std::optional<RegionTip> tip;
    // Same order as for presses, so the tip belongs to the overlay that would be asked first for a
    // click.
    for (auto o = overlays_.rbegin(); o != overlays_.rend() && !tip; ++o) tip = (*o)->tipAt(x, y);
    // Motion events arrive continuously. Comparing with the tip already shown avoids calling
    // showFor again on every move inside one region.
    if (tip == shownTip_) return;
    shownTip_ = tip;
    if (!tip) return regionTip_->hide();
    const Rect& r = tip->region;
    regionTip_->showFor(tip->text, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(std::ceil(r.w)),
                        static_cast<int>(std::ceil(r.h)));
}

bool TracksCanvas::on_motion_notify_event(GdkEventMotion* e) {
    // While a drag or an overlay owns the pointer, the cursor and tips are frozen. Otherwise an
    // overlay's cursor wins and the gesture model's is the fallback.
    if (!gestures_->dragging() && !activeOverlay_) {
        std::optional<std::string_view> cursor;
        for (auto o = overlays_.rbegin(); o != overlays_.rend() && !cursor; ++o) cursor = (*o)->cursorAt(e->x, e->y);
        setCursor(cursor ? *cursor : gestures_->cursorAt(e->x, e->y));
        hoverOverlays(e->x, e->y);
    }
    return Gtk::DrawingArea::on_motion_notify_event(e);
}

bool TracksCanvas::on_leave_notify_event(GdkEventCrossing* e) {
    if (!gestures_->dragging() && !activeOverlay_) setCursor("default");
    // Forgetting the shown tip lets the same region show it again when the pointer returns;
    // otherwise hoverOverlays would see no change and stay silent.
    shownTip_.reset();
    regionTip_->hide();
    return Gtk::DrawingArea::on_leave_notify_event(e);
}

void TracksCanvas::on_realize() {
    Gtk::DrawingArea::on_realize();
    if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) {
        // A widget can be realized more than once, possibly under another toplevel, so any earlier
        // connection is dropped before the new one is made.
        focusOut_.disconnect();
        focusOut_ = top->signal_focus_out_event().connect([this](GdkEventFocus*) {
            cancelPointer();
            return false;
        });
    }
}

void TracksCanvas::on_unrealize() {
    // Interactions are cancelled while the window still exists. Clearing cursor_ matters too: the
    // next window starts with no cursor of its own, and a remembered name would make setCursor
    // skip setting it.
    cancelPointer();
    focusOut_.disconnect();
    cursor_.clear();
    Gtk::DrawingArea::on_unrealize();
}

void TracksCanvas::openEmptyMenu(const EmptyMenu& m, double x, double y) {
    // The menu is a member because it has to outlive this call while it is open. Opening another
    // one destroys the previous menu.
    menu_ = std::make_unique<Gtk::Menu>();
    for (const auto& item : m.items) {
        auto* entry = Gtk::manage(new Gtk::MenuItem());
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(translate(item.key));
        row->pack_start(*label, false, false);
        entry->add(*row);
        entry->set_size_request(-1, 36);
        entry->set_sensitive(item.enabled);
        entry->set_name(std::string(item.value));
        // The handler runs after this function has returned, so it captures its own copies of the
        // menu description and the value.
        const std::string value(item.value);
        std::weak_ptr<bool> alive = alive_;
        entry->signal_activate().connect([this, alive, m, value] {
            if (alive.lock()) runEmptyMenu(m, value, area_.deps().timeline);
        });
        menu_->append(*entry);
    }
    menu_->show_all();
    menu_->attach_to_widget(*this);
    GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    if (get_window()) menu_->popup_at_rect(get_window(), Gdk::Rectangle(&at), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

void TracksCanvas::openFadeMenu(const std::string& clipId, double x, double y) {
    // Without a view state there is no menu: the clip is not in the built window, or its state has
    // been dropped.
    ClipViewState* vs = area_.views().find(clipId);
    if (!vs) return;
    menu_ = std::make_unique<Gtk::Menu>();
    for (const auto& e : fadeMenu(vs->fade, &translate)) {
        if (e.kind == FadeEntryKind::separator) {
            menu_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        Gtk::MenuItem* item;
        if (e.kind == FadeEntryKind::curve || e.kind == FadeEntryKind::fadeInLength || e.kind == FadeEntryKind::fadeOutLength) {
            auto* check = Gtk::manage(new Gtk::CheckMenuItem());
            // Must come before the activate handler is connected. In GTK 3 changing the tick emits
            // activate, so the other order would run the choice just by building the menu.
            check->set_active(e.ticked);
            item = check;
        } else {
            item = Gtk::manage(new Gtk::MenuItem());
        }
        item->set_label(e.text);  // set_label is plain text
        item->set_use_underline(false);
        item->set_name(e.id);
        std::weak_ptr<bool> alive = alive_;
        const std::string id = e.id;
        item->signal_activate().connect([this, alive, clipId, id] {
            if (!alive.lock()) return;
            // Clip and view state are looked up again by id, because the timeline may have changed
            // or scrolled while the menu was open. A pointer captured from vs could dangle once
            // the view states are trimmed.
            ClipViewState* v = area_.views().find(clipId);
            auto clip = be::byId(*area_.deps().timeline.current().clips, clipId);
            if (!v || !clip) return;
            chooseFadeEntry(id, v->fade, *clip, area_.deps().playback.state().rate, area_.deps().timeline);
        });
        menu_->append(*item);
    }
    menu_->show_all();
    menu_->attach_to_widget(*this);
    GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    if (get_window()) menu_->popup_at_rect(get_window(), Gdk::Rectangle(&at), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

void TracksCanvas::editTitle(const std::string& clipId) {
    auto& hooks = area_.deps().hooks;
    auto clip = be::byId(*area_.deps().timeline.current().clips, clipId);
    if (!hooks.editTitle || !clip || !clip->title) return;
    auto task = hooks.editTitle(*clip->title);
    std::weak_ptr<bool> alive = alive_;
    // The task is captured in its own completion so that its result can be read there. A failure
    // or an empty result leaves the title as it was, and the update goes by id rather than through
    // the clip found earlier.
    task.onComplete([this, alive, task, clipId] {
        if (!alive.lock() || task.failed() || !task.result()) return;
        area_.deps().timeline.updateTitle(clipId, *task.result());
    });
}

// --- TracksArea ---

TracksArea::TracksArea(TimelineDeps& deps)
    : deps_(deps), hadj_(Gtk::Adjustment::create(0, 0, 1, 50, 500, 1)), vadj_(Gtk::Adjustment::create(0, 0, 1, 50, 200, 1)),
      ruler_(*this), headerViewport_(Gtk::Adjustment::create(0, 0, 1), vadj_), canvas_(*this), hbar_(hadj_, true),
      vbar_(vadj_, false) {
    get_style_context()->add_class("talvo-tracks-area");
    set_hexpand(true);
    set_vexpand(true);
    setSize(corner_, static_cast<int>(kHeaderWidth), static_cast<int>(kRulerHeight));
    corner_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintCorner(cr, corner_.get_allocated_width(), corner_.get_allocated_height());
        return true;
    });
    attach(corner_, 0, 0);
    attach(ruler_, 1, 0);
    // Scrolled only through the shared adjustment: no bar of its own, and no minimum height of
    // the whole column, so the rows can overflow.
    headerViewport_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
    headerViewport_.set_shadow_type(Gtk::SHADOW_NONE);
    headerViewport_.set_overlay_scrolling(false);
    headerViewport_.add(headerColumn_);
    headerViewport_.set_size_request(static_cast<int>(kHeaderWidth), -1);
    headerViewport_.set_vexpand(true);
    headerViewport_.set_hexpand(false);  // the names expand inside the column, not the column
    corner_.set_hexpand(false);
    attach(headerViewport_, 0, 1);
    attach(canvas_, 1, 1);
    attach(vbar_, 2, 1);
    attach(hbar_, 0, 2, 2, 1);
    setSize(filler_, 16, 16);
    filler_.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        fillRect(cr, 0, 0, 16, 16, palette::nearBlack);
        return true;
    });
    attach(filler_, 2, 2);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&ruler_, &headerViewport_, &canvas_, &corner_}) {
        w->add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
        // Connected ahead of the default handlers. Because wheel returns true, the header's
        // scrolled window never acts on the event itself, and all four widgets scroll through the
        // shared adjustments.
        w->signal_scroll_event().connect([this, w](GdkEventScroll* e) { return scrollOn(e, *w); }, false);
    }
    hadj_->signal_value_changed().connect([this] { onHScroll(); });
    // The gestures hit-test at the offset the rows are drawn at, or a click after a scroll lands on
    // another row.
    vadj_->signal_value_changed().connect([this] {
        canvas_.gestures().setView(layout_, hOffset(), vOffset(), index_, views_);
        canvas_.invalidateAll();
    });
    vadj_->signal_changed().connect([this] { onVScrollExtent(); });
    signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // Only a width change affects the layout made here. Height changes reach the vertical bar
        // through vadj_'s own extents, and skipping them avoids needless relayouts.
        if (a.get_width() != areaWidth_) {
            areaWidth_ = a.get_width();
            relayout();
        }
    });
    std::weak_ptr<bool> alive = alive_;
    timelineSub_ = deps_.timeline.listen([this, alive](const bt::StatePtr&) {
        if (alive.lock()) onTimeline();
    });
    playbackSub_ = deps_.playback.listen([this, alive](const be::PlaybackState& pb) {
        if (alive.lock()) onPlayback(pb);
    });
    show_all_children();
    // Set after show_all_children, so that a later show_all from a parent does not bring back bars
    // that are meant to be hidden.
    vbar_.set_no_show_all(true);
    filler_.set_no_show_all(true);
    hbar_.set_no_show_all(true);
    vbar_.hide();
    filler_.hide();
    lastFrame_ = deps_.playback.state().position;
    frameClock_ = std::make_unique<support::WidgetFrameClock>(*this);
    layers_.push_back(installAutomationLanes(*this));  // under the flags: asked after them
    layers_.push_back(installSubtitleLane(*this));
    layers_.push_back(installMarkerFlags(*this));
    layers_.push_back(installCompositionBars(*this));
    drops_ = installTimelineDrops(*this);
    // The first layout comes last, once the subscriptions, overlay layers and drop handling are in
    // place.
    relayout();
}

TracksArea::~TracksArea() { *alive_ = false; }

bool TracksArea::scrollOn(GdkEventScroll* e, Gtk::Widget& from) {
    double dx = 0, dy = 0;
    switch (e->direction) {
        case GDK_SCROLL_UP: dy = -kWheelNotch; break;
        case GDK_SCROLL_DOWN: dy = kWheelNotch; break;
        case GDK_SCROLL_LEFT: dx = -kWheelNotch; break;
        case GDK_SCROLL_RIGHT: dx = kWheelNotch; break;
        case GDK_SCROLL_SMOOTH:
            // Smooth deltas are in units of one notch, so a delta of 0.5 moves half of
            // kWheelNotch.
            dx = e->delta_x * kWheelNotch;
            dy = e->delta_y * kWheelNotch;
            break;
    }
    int ax = 0, ay = 0;
    // Events come from four different widgets, so the position is brought into the area's
    // coordinates. The translation works in whole pixels; the fraction is added back, so 12.7 is
    // translated as 12 and regains its 0.7.
    from.translate_coordinates(*this, static_cast<int>(e->x), static_cast<int>(e->y), ax, ay);
    return wheel(dx, dy, static_cast<GdkModifierType>(e->state), ax + (e->x - std::floor(e->x)));
}

// With Ctrl or Meta held, the vertical delta scales the current zoom. Otherwise wheelAmounts
// splits the deltas between the axes, taking Shift into account, and each result is clamped to its
// scroll range.
bool TracksArea::wheel(double dx, double dy, GdkModifierType state, double areaX) {
    if (state & (GDK_CONTROL_MASK | GDK_META_MASK)) {
        const double oldPps = layout_.pps;
        const double c = areaX - kHeaderWidth;
        deps_.timeline.setZoom(deps_.timeline.current().pixelsPerSecond * zoomFactor(dy));
        if (c >= 0) zoomAnchor_ = std::tuple{hOffset(), c, oldPps};
        return true;
    }
    const WheelMove m = wheelAmounts(dx, dy, (state & GDK_SHIFT_MASK) != 0);
    if (m.h != 0) hadj_->set_value(clampLow(hOffset() + m.h, 0, maxH()));
    if (m.v != 0) vadj_->set_value(clampLow(vOffset() + m.v, 0, maxV()));
    return true;
}

void TracksArea::onTimeline() {
    canvas_.gestures().stateChanged();
    relayout();
}

void TracksArea::onPlayback(const be::PlaybackState& pb) {
    // A new frame rate changes how frames map to seconds, so everything is laid out again. The
    // relayout reads the playback state itself, which makes the early return enough.
    if (fpsOf(pb.rate) != layout_.fps) return relayout();
    // layoutOf subtracts the header width, so it is added back here to arrive at the same
    // viewport. A longer programme may widen the canvas, and that too needs a relayout rather than
    // a strip repaint.
    const Layout next = layoutOf(deps_.timeline.current(), pb, layout_.viewport + kHeaderWidth);
    if (next.canvasWidth != layout_.canvasWidth) return relayout();
    if (pb.isPlaying) {
        if (auto to = followOffset(pb.position, pb.rate, safePps(deps_.timeline.current().pixelsPerSecond), hOffset(),
                                   layout_.viewport, maxH()))
            hadj_->set_value(*to);  // the scroll redraws everything
    }
    if (pb.position != lastFrame_) {
        canvas_.playheadMoved(lastFrame_, pb.position);
        ruler_.queue_draw();
        lastFrame_ = pb.position;
    }
}

void TracksArea::onHScroll() {
    // The built window reaches one viewport beyond each side of the view, so short scrolls can
    // reuse it.
    if (needsRebuild(hOffset(), lastBuilt_, layout_.viewport)) rebuildWindow();
    // The gestures keep their own view for hit testing. It has to be refreshed with every scroll,
    // even when the window was not rebuilt.
    canvas_.gestures().setView(layout_, hOffset(), vOffset(), index_, views_);
    canvas_.invalidateAll();
    ruler_.queue_draw();
    hbar_.queue_draw();
}

void TracksArea::onVScrollExtent() {
    const bool scrollable = vadj_->get_upper() - vadj_->get_page_size() > 0;
    if (scrollable == vScrollable_ || !frameClock_) return;
    std::weak_ptr<bool> alive = alive_;
    // Shown or hidden after the current frame, when the new extents are final.
    frameClock_->afterNextFrame([this, alive] {
        // The extents may have changed again by the time this runs, so scrollability is measured
        // afresh. The filler only appears when both bars meet in its corner.
        if (!alive.lock()) return;
        const bool now = vadj_->get_upper() - vadj_->get_page_size() > 0;
        if (now == vScrollable_) return;
        vScrollable_ = now;
        vbar_.set_visible(now);
        filler_.set_visible(now && layout_.hScrollbar);
    });
}

void TracksArea::rebuildWindow() {
    lastBuilt_ = hOffset();
    const auto& s = deps_.timeline.current();
    const Window w = builtWindow(lastBuilt_, layout_.viewport, layout_.pps);
    // The keys and values are views into the current clips, so this map is used only within this
    // call.
    std::unordered_map<std::string_view, std::string_view> built;
    std::vector<std::pair<std::string, std::string>> ask;
    for (std::size_t row = 0; row < s.tracks->size(); ++row) {
        const bool audio = (*s.tracks)[row]->kind == TrackKind::audio;
        index_.visit(row, w.from, w.to, [&](const TimelineClip& c) {
            built.emplace(c.id, c.trackId);
            ClipViewState& v = views_.enter(c);
            // Peaks are asked for once per view state, and only on audio tracks for clips with a
            // path. The flag stays set after a failed task, so the request is not repeated until
            // the path changes or the state is dropped.
            if (audio && c.path && !c.path->empty() && !v.peaksAsked) {
                v.peaksAsked = true;
                ask.emplace_back(c.id, *c.path);
            }
        });
    }
    // States of clips outside the window go here, before the waveform tasks start, so a task that
    // completes at once would find the views already settled.
    views_.retain(built);
    std::weak_ptr<bool> alive = alive_;
    for (auto& [id, path] : ask) {
        auto task = deps_.hooks.peaks ? deps_.hooks.peaks(path) : media::WaveformService::peaks(path);
        task.onComplete([this, alive, task, id, path] {
            if (!alive.lock() || task.failed()) return;
            ClipViewState* v = views_.find(id);
            auto clip = be::byId(*deps_.timeline.current().clips, id);
            // Only for the same clip with the same path, and never an empty envelope.
            if (!v || !clip || clip->path != path || v->path != path || task.result().empty()) return;
            v->peaks = task.result();
            canvas_.invalidateAll();
        });
    }
}

void TracksArea::relayout() {
    const auto& s = deps_.timeline.current();
    // GTK reports a width of 1 before the first allocation. Until then the width is estimated from
    // the area's own width without the header.
    const double canvasWidth = canvas_.get_allocated_width() > 1 ? canvas_.get_allocated_width()
                                                                  : std::max(areaWidth_ - kHeaderWidth, 0.0);
    const double oldPps = layout_.pps;
    layout_ = layoutOf(s, deps_.playback.state(), canvasWidth + kHeaderWidth);
    index_.update(s.clips, s.tracks);
    const double V = layout_.viewport;
    deps_.timeline.setViewWidth(V);
    double value = hOffset();
    // A pending fit scrolls to the start and overrides any zoom anchor. An anchor lasts for a
    // single relayout: it is used if the scale changed and discarded if not.
    if (deps_.timeline.takeFitScroll()) {
        value = 0;
        zoomAnchor_.reset();
    } else if (zoomAnchor_ && layout_.pps != oldPps) {
        const auto [o, c, from] = *zoomAnchor_;
        value = zoomAnchorOffset(o, c, from, layout_.pps, std::max(layout_.canvasWidth - V, 0.0));
        zoomAnchor_.reset();
    } else if (zoomAnchor_ && layout_.pps == oldPps) {
        zoomAnchor_.reset();
    }
    // Value and extents are set together, because a shorter canvas can leave the old offset out of
    // range. With a canvas of 2000 and a viewport of 800 the offset stops at 1200. A page step is
    // 90% of the viewport, leaving some overlap.
    hadj_->configure(clampLow(value, 0, std::max(layout_.canvasWidth - V, 0.0)), 0, layout_.canvasWidth, 50, V * 0.9, V);
    headerColumn_.set_size_request(static_cast<int>(kHeaderWidth), -1);
    rebuildHeaders();
    // Rebuilt even if the offset did not move, because the clips, the scale or the viewport may
    // have changed. It follows the index update and the adjustment, both of which it reads.
    rebuildWindow();
    hbar_.set_visible(layout_.hScrollbar);
    filler_.set_visible(layout_.hScrollbar && vScrollable_);
    canvas_.gestures().setView(layout_, hOffset(), vOffset(), index_, views_);
    canvas_.invalidateAll();
    ruler_.queue_draw();
    hbar_.queue_draw();
    vbar_.queue_draw();
}

}  // namespace talvo::ui::editor::timeline
