#pragma once
// The clip's sound controls without the toolkit: the gain bar's read-out, fill and pointer law,
// the pan slider's label, detent and knob (shared with the mixer's strips), the EQ and DYN lights,
// and the pointer gesture of a value bar: a tap, a drag or a double tap, each one bracket of
// start ... end around its values.
#include <functional>
#include <optional>
#include <string>

namespace talvo::bloc::editor::timeline {
struct TimelineClip;
}

namespace talvo::ui::editor {

// --- Gain ---
inline constexpr double kGainBarWidth = 160;
inline constexpr double kGainBarHeight = 6;
std::string gainReadout(double gain);  // 1 -> "100%", 3 -> "300%"
// The filled part of the bar: gain / 2, a sliver at 0, full from 2 up.
double gainBarFill(double gain);
// The gain under x of a bar `width` px wide: 0 at the left end, 2 at the right.
double gainAt(double x, double width);

// --- Pan ---
inline constexpr double kPanDetent = 0.06;
inline constexpr double kPanSliderHeight = 14;
inline constexpr double kPanKnobWidth = 8;
inline constexpr double kPanKnobHeight = 12;
// "C" at 0 or below 0.02 in magnitude, else "L" or "R" and the magnitude × 100 (R50, L25).
std::string panLabel(double pan);
// The pan under x of an area `width` px wide: within the centre detent it is 0.
double panAt(double x, double width);
double panKnobCentre(double pan, double width);
// The knob is drawn in the audio colour unless the pan is exactly 0.
bool panKnobLit(double pan);

// --- The clip audio block's buttons ---
bool eqLit(const bloc::editor::timeline::TimelineClip& clip);
bool dynamicsLit(const bloc::editor::timeline::TimelineClip& clip);

// What a value bar calls: start before the first value, end after the last.
struct BarCalls {
    std::function<void()> start;
    std::function<void(double x)> value;  // the pointer's x; the control maps it
    std::function<void()> end;
};

// Press, moves and release on a value bar. A press that moves past the slop is a drag: start at
// once, a value per move, end on release or cancel. Otherwise the release is a tap: start, the value
// at the release, end. With double taps on, a tap waits (the widget runs the wait and calls
// tapTimeout) and a second press within it centres instead: start, value at `centreX`, end.
class BarGesture {
public:
    static constexpr double kSlop = 3;
    BarGesture(BarCalls calls, bool doubleTaps = false) : calls_(std::move(calls)), doubleTaps_(doubleTaps) {}
    // A pending tap asks the widget for its wait through this.
    std::function<void()> startTapWait;

    void press(double x, int presses = 1, double centreX = 0);
    void motion(double x);
    void release(double x);
    // Grab loss, unrealize or a cancelled drag: an open drag ends now.
    void cancel();
    void tapTimeout();
    bool dragging() const { return dragging_; }
    bool tapPending() const { return pendingTap_.has_value(); }

private:
    void tap(double x);
    BarCalls calls_;
    bool doubleTaps_;
    bool pressed_ = false, dragging_ = false, swallowRelease_ = false;
    double pressX_ = 0;
    std::optional<double> pendingTap_;
};

}  // namespace talvo::ui::editor
