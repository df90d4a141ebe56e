#pragma once
// What the mouse does on the tracks area, without the toolkit: snapping, the gesture bracket, the
// canvas's hit test and gestures (select, move across rows, trims, razor, label-row controls,
// playhead drag, click to seek, marquee, the empty-canvas menu), wheel scrolling and zoom at the
// pointer, and following the playhead. All drag state lives here, so a clip changing row keeps
// its drag.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/clip_view_model.hpp"
#include "ui/widget/editor/timeline/ruler_model.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr double kSnapPixels = 8;
inline constexpr double kClickSlop = 4;
inline constexpr double kWheelNotch = 50;
inline constexpr double kZoomFactor = 1.15;

// --- Snapping ---

// 0, the playhead, the start, end and markers of every clip that does not move with `exceptClipId`
// (itself and the clips linked to it on unlocked tracks) in list order, then the guides.
std::vector<double> snapPoints(const TimelineState& state, double playhead, std::string_view exceptClipId);
// The start of a moved clip after snapping its start or end (strictly nearer wins; start before
// end on one point); never below 0.
double snapMove(const std::vector<double>& points, double start, double duration, double pps);
double snapEdge(const std::vector<double>& points, double time, double pps);

// --- The gesture bracket ---

// Opens one undo step and one gesture (beginEdit, beginGesture) and closes it exactly once, on the
// end, a cancel or its own destruction; a move calls finalizeMove just before.
class GestureScope {
public:
    explicit GestureScope(bloc::editor::TimelineCubit& timeline) : timeline_(&timeline) {}
    ~GestureScope() { close(); }
    GestureScope(const GestureScope&) = delete;
    GestureScope& operator=(const GestureScope&) = delete;
    void open(std::optional<std::string> movedClipId = std::nullopt);
    void close();
    bool isOpen() const { return open_; }

private:
    bloc::editor::TimelineCubit* timeline_;
    bool open_ = false;
    std::optional<std::string> moved_;
};

// --- Wheel, zoom and follow ---

struct WheelMove {
    double h = 0, v = 0;
};
// The plain and Shift wheel: a horizontal delta always scrolls horizontally.
WheelMove wheelAmounts(double dx, double dy, bool shift);
double zoomFactor(double dy);
// The offset that keeps the time under a pointer c px into the viewport after a zoom.
double zoomAnchorOffset(double offset, double c, double oldPps, double newPps, double maxExtent);
// Where the view jumps while playing so the playhead shows; none when it stays.
std::optional<double> followOffset(std::int64_t position, double rate, double pps, double offset, double viewport,
                                   double maxExtent);
// The built window is redone after half a viewport of scrolling.
bool needsRebuild(double offset, double lastBuilt, double viewport);

// --- Marquee and the empty-canvas menu ---

// Selects the clips of the rows a canvas rectangle spans that overlap it in time (strictly).
void selectInRect(const Rect& r, bool additive, double pps, double rowHeight, bloc::editor::TimelineCubit& timeline);

struct EmptyMenuItem {
    std::string_view value;
    std::string_view key;
    bool enabled = true;
};
struct EmptyMenu {
    std::string trackId;
    double time = 0;
    std::vector<EmptyMenuItem> items;
};
// The menu for a canvas point; none below the last track.
std::optional<EmptyMenu> emptyMenuAt(const TimelineState& state, double x, double y, double pps, double rowHeight);
void runEmptyMenu(const EmptyMenu& menu, std::string_view value, bloc::editor::TimelineCubit& timeline);

// --- The canvas ---

enum class Region { none, playhead, handleLeft, handleRight, labelControl, clipBody, empty };

struct Hit {
    Region region = Region::none;
    const TimelineClip* clip = nullptr;
    std::size_t row = 0;
    bool locked = false;
    LabelItemKind control = LabelItemKind::label;
};

struct Pointer {
    double x = 0, y = 0;  // viewport-local
    int button = 1;
    int presses = 1;  // 2 for the second press of a double click
    bool ctrl = false;
    bool shift = false;
};

// What the canvas asks of its widget.
struct CanvasRequests {
    std::function<void()> redraw;
    // A single click waits for the double-click time; the widget calls clickTimeout after it.
    std::function<void()> startClickTimer;
    std::function<void(const std::string& clipId, double x, double y)> clipMenu;
    std::function<void(const EmptyMenu&, double x, double y)> emptyMenu;
    std::function<void(const std::string& clipId, double x, double y)> fadeMenu;
    std::function<void(const std::string& clipId)> editTitle;
    std::function<void(const std::string& clipId)> speedRamp;
};

class CanvasGestures {
public:
    CanvasGestures(bloc::editor::TimelineCubit& timeline, bloc::editor::PlaybackCubit& playback, CanvasRequests requests);
    ~CanvasGestures();

    // The view's current frame of reference: layout, scroll offsets and the built index.
    void setView(const Layout& layout, double hOffset, double vOffset, const ClipIndex& index, ClipViewStates& states);
    void setDragThreshold(double px) { threshold_ = px; }

    Hit hitTest(double canvasX, double canvasY) const;
    // The named cursor for a viewport-local point.
    std::string_view cursorAt(double x, double y) const;

    void press(const Pointer& p);
    void motion(const Pointer& p);
    void release(const Pointer& p);
    // A grab broken, focus lost, the widget unrealized: any open gesture ends.
    void cancel();
    // The double-click time passed: a waiting single click acts.
    void clickTimeout();
    // A new timeline state: a drag whose clip is gone ends.
    void stateChanged();

    std::optional<Rect> marquee() const { return marquee_; }
    bool dragging() const { return kind_ != Kind::idle; }
    bool gestureOpen() const { return scope_.isOpen(); }
    bool clickPending() const { return pendingClick_.has_value(); }

private:
    enum class Kind { idle, pending, move, trim, playhead, marquee, tap };
    double canvasX(double x) const { return x + hOffset_; }
    double canvasY(double y) const { return y + vOffset_; }
    std::int64_t frameOf(double seconds) const { return frameAt(seconds, layout_.fps); }
    const TimelineClip* live() const;
    // What lies under a canvas point apart from the playhead line.
    Hit clipHit(double canvasX, double canvasY) const;
    void startDrag(const Pointer& p);
    void moveTo(const Pointer& p);
    void finish();
    void tapControl(const Pointer& p);
    void doubleClick(const TimelineClip& clip);
    void seekEmpty(double cx);

    bloc::editor::TimelineCubit* timeline_;
    bloc::editor::PlaybackCubit* playback_;
    CanvasRequests requests_;
    Layout layout_;
    double hOffset_ = 0, vOffset_ = 0;
    const ClipIndex* index_ = nullptr;
    ClipViewStates* states_ = nullptr;
    double threshold_ = 8;

    GestureScope scope_;
    Kind kind_ = Kind::idle;
    Hit pressHit_;
    Pointer pressAt_;
    std::string clipId_;
    double dragStartTime_ = 0;
    std::optional<std::size_t> startTrackIndex_;
    double lastX_ = 0;
    PlayheadDrag playheadDrag_;
    std::optional<Rect> marquee_;
    struct PendingClick {
        std::string clipId;
        bool ctrl;
        std::int64_t frame;
    };
    std::optional<PendingClick> pendingClick_;
};

}  // namespace talvo::ui::editor::timeline
