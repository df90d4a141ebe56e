/*
 * Declares the timeline's GTK widgets and the state they share. TimelineParts owns the
 * dependencies, the toolbar and the TracksArea; the area owns the scroll adjustments, the layout
 * and the clip index, and the ruler and the canvas read them through a reference to it. Layers and
 * the drop target add their drawing and input to the canvas. The order of members matters, since
 * they are built from the top down and destroyed from the bottom up.
 */
#pragma once
// The timeline's widgets. Included only by the timeline's own sources and tests.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/support/frame_clock.hpp"
#include "ui/widget/editor/timeline/ruler_model.hpp"
#include "ui/widget/editor/timeline/scrollbars_model.hpp"
#include "ui/widget/editor/timeline/canvas_overlay.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace talvo::ui::support {
// Declared only, so a class that owns one through unique_ptr needs its destructor defined where
// the full type is known; TracksCanvas does it that way.
class DelayedTooltip;
}

namespace talvo::ui::editor::timeline {

class TracksArea;
class CanvasDrops;

// The one canvas: rows, clips and overlays of the visible part, with all drag state.
class TracksCanvas : public Gtk::DrawingArea {
public:
    explicit TracksCanvas(TracksArea& area);
    ~TracksCanvas() override;
    CanvasGestures& gestures() { return *gestures_; }
    // Painters by CanvasSlot. Whoever adds one that refers to itself has to remove it before it
    // goes, as the drop target does.
    CanvasSlots& slots() { return slots_; }
    // Layers asked first for the pointer, the last added first.
    std::vector<CanvasOverlay*>& overlays() { return overlays_; }
    // The hover text of the overlays' regions (400 ms), for the tests.
    support::DelayedTooltip& regionTip() { return *regionTip_; }
    // Rectangles handed to queue_draw_area since the last reset, for the redraw tests.
    double invalidatedArea() const { return invalidated_; }
    int invalidations() const { return invalidationCount_; }
    void resetInvalidations() { invalidated_ = 0, invalidationCount_ = 0; }
    void invalidate(double x, double y, double w, double h);
    void invalidateAll();
    void playheadMoved(std::int64_t from, std::int64_t to);
    CanvasScene scene() const;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    void on_unrealize() override;
    void on_realize() override;

private:
    Pointer pointerAt(double x, double y, guint button, int presses) const;
    void setCursor(std::string_view name);
    void openEmptyMenu(const EmptyMenu& menu, double x, double y);
    void openFadeMenu(const std::string& clipId, double x, double y);
    void editTitle(const std::string& clipId);
    void hoverOverlays(double x, double y);
    void cancelPointer();

    TracksArea& area_;
    // Raw pointers that the canvas doesn't own: an overlay must leave the list before it is
    // destroyed, and activeOverlay_ mustn't outlast it either.
    std::vector<CanvasOverlay*> overlays_;
    CanvasOverlay* activeOverlay_ = nullptr;
    std::unique_ptr<support::DelayedTooltip> regionTip_;
    std::optional<RegionTip> shownTip_;
    std::unique_ptr<CanvasGestures> gestures_;
    CanvasSlots slots_;
    Glib::RefPtr<Gtk::GestureMultiPress> press_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    double dragX_ = 0, dragY_ = 0;
    std::string cursor_;
    pyrane::core::TimerHandle clickTimer_;
    std::unique_ptr<Gtk::Menu> menu_;
    sigc::connection focusOut_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    double invalidated_ = 0;
    int invalidationCount_ = 0;
};

// The ruler row. GTK reports press, move and release as separate events, so what a press began is
// kept in members until the release.
class RulerStrip : public Gtk::DrawingArea {
public:
    explicit RulerStrip(TracksArea& area);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    void scrub(double x);
    TracksArea& area_;
    bool down_ = false;
    std::optional<RulerHit> pressHit_;
    double pressX_ = 0;
};

// One class for both directions, chosen by `horizontal`. It shares its adjustment with the area,
// so the scroll position lives in one place and the bar keeps only its input state.
class ScrollbarView : public Gtk::DrawingArea {
public:
    ScrollbarView(Glib::RefPtr<Gtk::Adjustment> adjustment, bool horizontal);
    ScrollMetrics metrics() const;
    double track() const;
    const ScrollbarInput& input() const { return input_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    void jump(std::optional<double> to);
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    bool horizontal_;
    ScrollbarInput input_;
};

class TrackHeaderView;

// The tracks area: ruler row, header column and canvas in a shared vertical scroll, scrollbars.
class TracksArea : public Gtk::Grid {
public:
    // The reference is kept, so `deps` must outlive the area.
    explicit TracksArea(TimelineDeps& deps);
    // Defined out of line because drops_ holds a CanvasDrops, which is only declared here, and
    // deleting it needs the full type.
    ~TracksArea() override;

    TimelineDeps& deps() { return deps_; }
    const Layout& layout() const { return layout_; }
    const ClipIndex& index() const { return index_; }
    ClipViewStates& views() { return views_; }
    Glib::RefPtr<Gtk::Adjustment> hadj() { return hadj_; }
    Glib::RefPtr<Gtk::Adjustment> vadj() { return vadj_; }
    // Canvas pixels scrolled off to the left. Adding it to a widget x gives the canvas x;
    // subtracting it goes the other way.
    double hOffset() const { return hadj_->get_value(); }
    double vOffset() const { return vadj_->get_value(); }
    // The furthest scroll position: content of 3000 pixels in a page of 1000 gives 2000. Content
    // smaller than the page gives 0, not a negative limit.
    double maxH() const { return std::max(hadj_->get_upper() - hadj_->get_page_size(), 0.0); }
    double maxV() const { return std::max(vadj_->get_upper() - vadj_->get_page_size(), 0.0); }
    // Handed out for changing in place; the change itself redraws nothing.
    std::set<std::string>& panLanes() { return panLanes_; }
    // For callbacks that may run after the area has gone: they keep this and check that it hasn't
    // expired before they touch the area.
    std::weak_ptr<bool> token() const { return alive_; }

    TracksCanvas& canvas() { return canvas_; }
    RulerStrip& ruler() { return ruler_; }
    ScrollbarView& hbar() { return hbar_; }
    ScrollbarView& vbar() { return vbar_; }
    Gtk::Box& headers() { return headerColumn_; }
    std::vector<TrackHeaderView*>& headerViews() { return headerViews_; }

    // A wheel event at x, y relative to the tracks area.
    bool wheel(double dx, double dy, GdkModifierType state, double areaX);
    // Lays out again for the current states and redraws what changed.
    void relayout();
    void rebuildHeaders();

private:
    void onTimeline();
    void onPlayback(const bloc::editor::PlaybackState& pb);
    void onHScroll();
    void onVScrollExtent();
    void rebuildWindow();
    bool scrollOn(GdkEventScroll* e, Gtk::Widget& from);

    TimelineDeps& deps_;
    // The adjustments, layout and index stand above the ruler and the canvas, so they exist by the
    // time those are built with a reference to this area.
    Glib::RefPtr<Gtk::Adjustment> hadj_, vadj_;
    Layout layout_;
    ClipIndex index_;
    ClipViewStates views_;
    std::set<std::string> panLanes_;
    double lastBuilt_ = 0;
    double areaWidth_ = 0;
    bool vScrollable_ = false;
    std::int64_t lastFrame_ = 0;
    std::optional<std::tuple<double, double, double>> zoomAnchor_;  // offset, pointer, old pps
    List<TimelineTrack> headerTracks_;
    std::optional<std::string> headerActive_;
    std::set<std::string> headerPanLanes_;
    double headerRowHeight_ = 0;

    Gtk::DrawingArea corner_;
    RulerStrip ruler_;
    Gtk::ScrolledWindow headerViewport_;
    Gtk::Box headerColumn_{Gtk::ORIENTATION_VERTICAL};
    // Raw pointers to the header widgets, so the list must be renewed together with them; an old
    // entry would dangle.
    std::vector<TrackHeaderView*> headerViews_;
    TracksCanvas canvas_;
    Gtk::Box rows_{Gtk::ORIENTATION_HORIZONTAL};
    ScrollbarView hbar_, vbar_;
    Gtk::DrawingArea filler_;
    // Declared after the widgets, as is the frame clock, so these are destroyed while the widgets
    // still exist.
    pyrane::core::Subscription timelineSub_, playbackSub_;
    std::unique_ptr<support::FrameClock> frameClock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last, so they go first: they draw on the canvas and listen to it.
    std::vector<std::unique_ptr<CanvasLayer>> layers_;
    // Declared after layers_, so it goes before them. Its destructor takes the newest painter out
    // of its slots, disconnects its handlers and stops its tick callback, all of which need a
    // living canvas_.
    std::unique_ptr<CanvasDrops> drops_;
};

class TimelineToolbar;

// Stays at one address for its whole life, held by Timeline through a unique_ptr, because the area
// keeps a reference to `deps` inside it.
class TimelineParts {
public:
    TimelineParts(TimelineDeps deps, double height);
    ~TimelineParts();
    // Must stay above `area`: it is built before the area that refers to it and destroyed after
    // it.
    TimelineDeps deps;
    Gtk::Box root{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<TimelineToolbar> toolbar;
    std::unique_ptr<TracksArea> area;
};

}  // namespace talvo::ui::editor::timeline
