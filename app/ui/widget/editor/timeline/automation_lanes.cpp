// The automation lanes on the canvas: which lane a press belongs to, the drags it starts, the
// long press that opens the interpolation picker, and the click a pan lane passes to the clip.
#include "ui/widget/editor/timeline/automation_lanes.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/timeline/envelope_lane_paint.hpp"
#include "ui/widget/editor/timeline/menu_widgets.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;

namespace {

// A press on a key dot that is held this long without leaving the click slop opens the
// interpolation picker instead of cycling the key on release.
constexpr auto kLongPress = std::chrono::milliseconds(500);
constexpr const char* kPickerCss =
    "menu, .menu { background-color: #1B1B1E; padding: 4px 0; }"
    "menuitem { min-height: 34px; padding: 0 12px; }"
    "menuitem label { font-size: 12px; color: #D8D8DC; }"
    "menuitem:disabled label { color: #55555A; }"
    "separator { background-color: #3A3A3E; margin: 3px 0; min-height: 1px; }";

// One press at a time runs through here: press() finds the lane and the dot under the pointer and
// records a mode, motion() starts the edit once the pointer leaves the click slop, and release()
// or cancel() closes it. Clips are remembered by id and looked up again on each event, so an edit
// works on the clip as the timeline holds it now. Pointer positions arrive in viewport pixels;
// adding the area's scroll offsets gives canvas pixels, which hit tests use.
class AutomationLanes final : public CanvasLayer, public CanvasOverlay {
public:
    // The three editors are built from timeline(), which reads area_, so area_ has to stay
    // declared ahead of them.
    explicit AutomationLanes(TracksArea& area)
        : area_(area), envelope_(timeline()), keys_(timeline()), pan_(timeline()) {
        auto& slot = area_.canvas().slots()[static_cast<std::size_t>(CanvasSlot::clipLanes)];
        // view() is evaluated at each paint, so the painter sees the pan dot being dragged at that
        // moment.
        slot.push_back([this](const Cr& cr, const CanvasScene& s) { paintLanes(cr, s, view()); });
        area_.canvas().overlays().push_back(this);
    }
    // Undoes both registrations, because the painter and the overlay entry refer to this object.
    // The painter is removed by position, so layers sharing the slot have to be destroyed in the
    // reverse order of their installation.
    ~AutomationLanes() override {
        longPress_.cancel();
        auto& slot = area_.canvas().slots()[static_cast<std::size_t>(CanvasSlot::clipLanes)];
        if (!slot.empty()) slot.pop_back();
        std::erase(area_.canvas().overlays(), this);
        cancel();
    }

    // Returns true when a lane takes the press. False leaves mode_ at none, and a later motion or
    // release then edits nothing.
    bool press(const Pointer& p) override {
        reset();
        const double cx = p.x + area_.hOffset(), cy = p.y + area_.vOffset();
        pressAt_ = p;
        last_ = p;
        // Tested before the clips and for every button: an open pan lane covers its whole row,
        // including clips on it, and also answers the secondary button.
        if (auto track = panTrackAt(cy)) return pressPan(p, *track, cx, cy);
        const Hit h = area_.canvas().gestures().hitTest(cx, cy);
        if (h.region != Region::clipBody || !h.clip || h.locked || p.button != 1) return false;
        const Rect box = clipRect(*h.clip, h.row, layout().pps, layout().rowHeight);
        const Rect lane = laneBox(box);
        if (!showsLanes(box, h.locked, razor()) || !lane.contains(cx, cy)) return false;
        clipId_ = h.clip->id;
        const double lx = cx - lane.x, ly = cy - lane.y;
        const bool audio = (*timeline().current().tracks)[h.row]->kind == TrackKind::audio;
        return audio ? pressEnvelope(p, *h.clip, lane, lx, ly) : pressKeys(p, *h.clip, lane, lx, ly);
    }

    // Offsets are measured from the press, not from the previous event. Until their length reaches
    // kClickSlop the press still counts as a click; a move of 3 px across and 4 px down has length
    // 5. Once moved_ is set, coming back to the start doesn't make it a click again.
    void motion(const Pointer& p) override {
        const double dx = p.x - pressAt_.x, dy = p.y - pressAt_.y;
        if (!moved_ && std::hypot(dx, dy) < kClickSlop) return;
        const bool first = !moved_;
        moved_ = true;
        longPress_.cancel();
        const auto clip = timeline().clip(clipId_);
        switch (mode_) {
            case Mode::envelopeDot:
                if (!clip) return;
                if (first) envelope_.start(*clip, lane_, dotIndex_);
                envelope_.moveBy(envelopeGeometry(*clip), snapFor(*clip), dx, dy);
                break;
            case Mode::keyDot:
                // Once the picker is open the key stays put, even if the button is still held and
                // the pointer moves.
                if (!clip || !keyLane_ || picked_) return;
                if (first) keys_.startKey(*clip, *keyLane_, keyFrame_);
                keys_.moveKeyBy(keyGeometry(*clip), snapFor(*clip), dx, dy);
                break;
            case Mode::handle:
                if (!clip || !keyLane_) return;
                if (first) keys_.startHandle(*clip, *keyLane_, keyFrame_, handleOut_);
                // Handles take steps rather than the total offset. The first step is the whole way
                // from the press, so the slop distance isn't lost: pressed at x 100 and past the
                // slop at 106 gives 6, then moving to 109 gives 3.
                keys_.moveHandleBy(keyGeometry(*clip), first ? dx : p.x - last_.x, first ? dy : p.y - last_.y);
                break;
            case Mode::panDot:
                if (first) {
                    // Starts from the pressed point, not the current one, so the dot that was hit
                    // is grabbed even if the pointer has already left it.
                    pan_.start(panTrack_, panGeometry(), pressAt_.x + area_.hOffset(), rowY(pressAt_.y));
                    area_.canvas().invalidateAll();
                }
                pan_.moveTo(panGeometry(), p.x + area_.hOffset(), rowY(p.y));
                break;
            default: break;
        }
        last_ = p;
    }

    void release(const Pointer& p) override {
        longPress_.cancel();
        // The mode is cleared before any edit is closed, so a cancel() that comes afterwards finds
        // nothing to close.
        const Mode mode = std::exchange(mode_, Mode::none);
        switch (mode) {
            case Mode::envelopeDot: envelope_.end(); break;
            case Mode::keyDot:
                // Three endings: a drag is finished, a plain click cycles the key's interpolation,
                // and a press that opened the picker changes nothing here because the menu makes
                // the choice.
                if (moved_) keys_.end();
                else if (!picked_)
                    if (auto clip = timeline().clip(clipId_); clip && keyLane_) keys_.cycle(*clip, *keyLane_, keyFrame_);
                break;
            case Mode::handle: keys_.end(); break;
            case Mode::panDot:
                // Only a real drag is committed and reported to the mix hook; a click on a pan dot
                // is dropped.
                if (pan_.dragged()) {
                    pan_.end();
                    mixChanged();
                } else {
                    pan_.cancel();
                }
                area_.canvas().invalidateAll();
                break;
            case Mode::panEmpty:
                // A click on the lane still selects and seeks on the clip beneath.
                if (!moved_) {
                    auto& g = area_.canvas().gestures();
                    // press() claimed this click, so both halves are replayed, the press at the
                    // point where it first landed.
                    g.press(pressAt_);
                    g.release(p);
                }
                break;
            default: break;
        }
    }

    // Can be called with no press under way, since mode none closes nothing. Key and handle drags
    // are closed with the same end() that release() uses, while envelope and pan edits have a
    // cancel() of their own.
    void cancel() override {
        longPress_.cancel();
        const Mode mode = std::exchange(mode_, Mode::none);
        if (mode == Mode::envelopeDot) envelope_.cancel();
        if (mode == Mode::keyDot || mode == Mode::handle) keys_.end();
        if (mode == Mode::panDot) pan_.cancel();
    }

    // Makes the same tests in the same order as press(), so the grab cursor shows just where a
    // drag could begin. A change to the hit rules in one has to be made in the other.
    std::optional<std::string_view> cursorAt(double x, double y) const override {
        const double cx = x + area_.hOffset(), cy = y + area_.vOffset();
        if (auto track = panTrackAt(cy)) {
            const auto t = timeline().current().trackById(*track);
            if (t && panHit(t->panEnv, panGeometry(), cx, rowY(y))) return "grab";
            return std::nullopt;
        }
        const Hit h = area_.canvas().gestures().hitTest(cx, cy);
        if (h.region != Region::clipBody || !h.clip || h.locked) return std::nullopt;
        const Rect box = clipRect(*h.clip, h.row, layout().pps, layout().rowHeight);
        const Rect lane = laneBox(box);
        if (!showsLanes(box, h.locked, razor()) || !lane.contains(cx, cy)) return std::nullopt;
        const double lx = cx - lane.x, ly = cy - lane.y;
        if ((*timeline().current().tracks)[h.row]->kind == TrackKind::audio) {
            const AutoLane which = laneOf(h.clip->id);
            const LaneSpec spec = laneSpec(which);
            const LaneGeometry g{layout().pps, layout().fps, lane.h, spec.min, spec.max};
            if (dotUnder(envelopeDots(lanePoints(*h.clip, which), g), lx, ly)) return "grab";
            return std::nullopt;
        }
        const auto lanes = videoLanes(*h.clip);
        const auto active = activeLane(lanes, keyframeIndexOf(h.clip->id));
        if (!active) return std::nullopt;
        const Keyframes* curve = laneCurve(*h.clip, *active);
        if (!curve) return std::nullopt;
        const auto g = keyframeGeometry(*active, layout().pps, layout().fps, lane.h);
        if (handleUnder(handleDots(*curve, g), lx, ly) || dotUnder(asLaneDots(keyDots(*curve, g)), lx, ly))
            return "grab";
        return std::nullopt;
    }
    std::optional<RegionTip> tipAt(double, double) const override { return std::nullopt; }

private:
    enum class Mode { none, envelopeDot, keyDot, handle, panDot, panEmpty };

    be::TimelineCubit& timeline() const { return area_.deps().timeline; }
    const Layout& layout() const { return area_.layout(); }
    bool razor() const { return timeline().current().tool == bt::TimelineTool::razor; }
    // Turns a viewport y into the distance from the top of its row. With rows of 60 px and a
    // scroll of 30, y 100 is canvas y 130, which lies in row 2, 10 px down.
    double rowY(double viewportY) const {
        const double cy = viewportY + area_.vOffset();
        return cy - std::floor(cy / layout().rowHeight) * layout().rowHeight;
    }
    // A clip without stored view state shows its volume lane; keyframeIndexOf() likewise falls
    // back to lane 0.
    AutoLane laneOf(const std::string& id) const {
        const ClipViewState* v = area_.views().find(id);
        return v ? v->lane : AutoLane::volume;
    }
    int keyframeIndexOf(const std::string& id) const {
        const ClipViewState* v = area_.views().find(id);
        return v ? v->keyframeLane : 0;
    }
    LanesView view() const {
        LanesView v{&area_.panLanes(), std::nullopt};
        if (auto i = pan_.dragged()) v.panDragged = std::pair{pan_.trackId(), *i};
        return v;
    }
    PanLaneGeometry panGeometry() const { return {layout().pps, layout().fps, layout().rowHeight}; }
    // The audio track whose pan lane is open on the row at a canvas y.
    std::optional<std::string> panTrackAt(double cy) const {
        const auto& s = timeline().current();
        // Written as negated comparisons so that a NaN is turned away too, before the cast to an
        // unsigned row number. With 60 px rows, canvas y 130 gives row 2.
        if (!(cy >= 0) || !(cy < layout().rowsHeight)) return std::nullopt;
        const auto row = static_cast<std::size_t>(cy / layout().rowHeight);
        if (row >= s.tracks->size()) return std::nullopt;
        const auto& t = *(*s.tracks)[row];
        if (t.kind != TrackKind::audio || !area_.panLanes().contains(t.id)) return std::nullopt;
        return t.id;
    }
    // The playhead is read on each call, so snapping during playback uses its current position.
    SnapContext snapFor(const TimelineClip& clip) const {
        return snapContext(timeline().current(), clip, layout().fps, layout().pps, area_.deps().playback.state().position);
    }
    // Drags have no clip rectangle at hand and work the height out from the row. It has to match
    // the height of laneBox() used at the press, or a dot would move at a different scale than the
    // one it was hit at. Very low rows give 0 rather than a negative height.
    double laneHeight() const { return std::max(layout().rowHeight - 2 * kClipInset - kLaneTop, 0.0); }
    LaneGeometry envelopeGeometry(const TimelineClip&) const {
        const LaneSpec spec = laneSpec(lane_);
        return {layout().pps, layout().fps, laneHeight(), spec.min, spec.max};
    }
    // keyLane_ must be set before this is called; motion() checks it first.
    LaneGeometry keyGeometry(const TimelineClip&) const {
        return keyframeGeometry(*keyLane_, layout().pps, layout().fps, laneHeight());
    }
    void mixChanged() {
        if (area_.deps().hooks.trackMixChanged) area_.deps().hooks.trackMixChanged();
    }
    // Clears the state of the previous press without closing an edit; that is the work of
    // cancel(). The ids, frames and indices left behind are acted on only under a mode that sets
    // them anew.
    void reset() {
        mode_ = Mode::none;
        moved_ = false;
        picked_ = false;
        keyLane_.reset();
        longPress_.cancel();
    }

    bool pressPan(const Pointer& p, const std::string& trackId, double cx, double cy) {
        const double y = cy - std::floor(cy / layout().rowHeight) * layout().rowHeight;
        if (p.button == 3) {
            // When there is nothing for the secondary button to act on, the press is not claimed.
            if (!pan_.secondary(trackId, panGeometry(), cx, y)) return false;
            mixChanged();
            return true;
        }
        if (p.button != 1) return false;
        // The double click is complete at the press: mode_ stays none, so the release that follows
        // does nothing more.
        if (p.presses >= 2) {
            pan_.doubleClick(trackId, panGeometry(), cx, y);
            mixChanged();
            return true;
        }
        panTrack_ = trackId;
        const auto t = timeline().current().trackById(trackId);
        // A miss is claimed as well, and release() then decides whether it was a click to hand to
        // the clip.
        mode_ = t && panHit(t->panEnv, panGeometry(), cx, y) ? Mode::panDot : Mode::panEmpty;
        return true;
    }

    // A double click is handled anywhere in the lane, but a single press is taken only on a dot;
    // elsewhere it returns false.
    bool pressEnvelope(const Pointer& p, const TimelineClip& clip, const Rect& lane, double lx, double ly) {
        lane_ = laneOf(clip.id);
        const LaneSpec spec = laneSpec(lane_);
        const LaneGeometry g{layout().pps, layout().fps, lane.h, spec.min, spec.max};
        if (p.presses >= 2) {
            envelope_.doubleClick(clip, lane_, g, snapFor(clip), lx, ly);
            return true;
        }
        const auto dot = dotUnder(envelopeDots(lanePoints(clip, lane_), g), lx, ly);
        if (!dot) return false;
        mode_ = Mode::envelopeDot;
        dotIndex_ = dot->index;
        return true;
    }

    bool pressKeys(const Pointer& p, const TimelineClip& clip, const Rect& lane, double lx, double ly) {
        const auto lanes = videoLanes(clip);
        // Kept in a member because motion, release and the picker all need the lane after this
        // press has returned.
        keyLane_ = activeLane(lanes, keyframeIndexOf(clip.id));
        if (!keyLane_) return false;
        const Keyframes* curve = laneCurve(clip, *keyLane_);
        if (!curve) return false;  // an empty lane takes no input
        const auto g = keyframeGeometry(*keyLane_, layout().pps, layout().fps, lane.h);
        if (p.presses >= 2) {
            keys_.doubleClick(clip, *keyLane_, g, snapFor(clip), lx, ly);
            return true;
        }
        // Handles are tried before keys, so a handle lying over a key dot can still be grabbed.
        if (auto h = handleUnder(handleDots(*curve, g), lx, ly)) {
            mode_ = Mode::handle;
            keyFrame_ = h->frame;
            handleOut_ = h->out;
            return true;
        }
        const auto dots = keyDots(*curve, g);
        const auto dot = dotUnder(asLaneDots(dots), lx, ly);
        if (!dot) return false;
        mode_ = Mode::keyDot;
        // The key is remembered by its frame, which is how the key edits address it. The dot's
        // index is used on keys(), so the dots must keep the order of the curve's keys.
        keyFrame_ = curve->keys()[dot->index].frame;
        // The timer callback looks at this token first and reads the members only if the layer
        // still exists.
        std::weak_ptr<bool> alive = alive_;
        longPress_ = area_.deps().timers.postDelayed(kLongPress, [this, alive, x = p.x, y = p.y] {
            if (alive.lock() && mode_ == Mode::keyDot && !moved_) openPicker(x, y);
        });
        return true;
    }

    void openPicker(double x, double y) {
        // Set before the menu is built; it stops motion() from dragging the key and release() from
        // cycling it.
        picked_ = true;
        auto* canvas = &area_.canvas();
        picker_ = std::make_unique<Gtk::Menu>();
        picker_->set_name("interp-picker");
        // The menu items hold copies, because the menu outlives the press and the next press
        // resets keyLane_ and may change the clip and the frame.
        const std::string clipId = clipId_;
        const KeyframeLane lane = *keyLane_;
        const std::int32_t frame = keyFrame_;
        const auto tr = [](std::string_view key) { return pyrane::platform::tr(key); };
        for (const auto& e : interpMenu(keys_.copied(), tr("kf_copy"), tr("kf_paste"))) {
            // An entry without a value stands for a separator.
            if (e.value.empty()) {
                picker_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
                continue;
            }
            auto* item = Gtk::manage(new Gtk::MenuItem());
            item->add(*plainLabel(e.text));
            item->set_name(e.value);
            item->set_sensitive(e.enabled);
            std::weak_ptr<bool> alive = alive_;
            item->signal_activate().connect([this, alive, clipId, lane, frame, value = e.value] {
                if (!alive.lock()) return;
                // The lane as the clip has it now: the effects may have changed while the menu was open.
                auto clip = timeline().clip(clipId);
                if (!clip) return;
                // Lanes are matched by effect and parameter id, not by position in the list. If
                // the lane is gone, the choice has no effect.
                for (const auto& l : videoLanes(*clip))
                    if (l.effect == lane.effect && l.parameter().id == lane.parameter().id)
                        return keys_.choose(*clip, l, frame, value);
            });
            picker_->append(*item);
        }
        picker_->show_all();
        styleTree(*picker_, cssOf(kPickerCss));
        picker_->attach_to_widget(*canvas);
        // The menu opens while the long press still holds the button: the release that ends the
        // press would close a menu that has no trigger event, so that one release is kept from it.
        auto holding = std::make_shared<bool>(true);
        // Connected ahead of GTK's own handler, where returning true stops the event. The exchange
        // yields true once and false from then on, so later releases choose items as usual.
        picker_->signal_button_release_event().connect(
            [holding](GdkEventButton*) { return std::exchange(*holding, false); }, false);
        picker_->signal_button_press_event().connect(
            [holding](GdkEventButton*) {
                *holding = false;
                // A new press means the release after it belongs to the menu, so the guard is
                // dropped and the event passes on.
                return false;
            },
            false);
        GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
        // Before the canvas is realized it has no window to place the menu against, so nothing is
        // popped up.
        if (canvas->get_window())
            picker_->popup_at_rect(canvas->get_window(), Gdk::Rectangle(&at), Gdk::GRAVITY_NORTH_WEST,
                                   Gdk::GRAVITY_NORTH_WEST, nullptr);
    }

    TracksArea& area_;
    EnvelopeLaneEdit envelope_;
    KeyframeLaneEdit keys_;
    TrackPanLaneEdit pan_;
    Mode mode_ = Mode::none;
    // Both are in viewport pixels; last_ equals pressAt_ until the slop is passed.
    Pointer pressAt_, last_;
    bool moved_ = false;
    bool picked_ = false;
    std::string clipId_;
    AutoLane lane_ = AutoLane::volume;
    std::size_t dotIndex_ = 0;
    std::optional<KeyframeLane> keyLane_;
    std::int32_t keyFrame_ = 0;
    bool handleOut_ = true;
    std::string panTrack_;
    pyrane::core::TimerHandle longPress_;
    // Owned here so that the menu lives on after openPicker() returns; opening another replaces
    // it.
    std::unique_ptr<Gtk::Menu> picker_;
    // Declared last and therefore destroyed first, so timer and menu callbacks see the token
    // expired before the other members go.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// The caller owns the layer and has to destroy it before the area, whose canvas the destructor
// still uses.
std::unique_ptr<CanvasLayer> installAutomationLanes(TracksArea& area) { return std::make_unique<AutomationLanes>(area); }

}  // namespace talvo::ui::editor::timeline
