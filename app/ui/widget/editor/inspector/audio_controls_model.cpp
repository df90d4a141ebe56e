/*
 * Maps pointer positions to gain and pan, maps values back to drawing positions, and tells a tap,
 * a drag and a double tap apart. Positions off the bar are held at its ends. BarGesture goes from
 * press through motion to release, and cancel may cut in at any point; its flags keep every start
 * paired with one end.
 */
#include "ui/widget/editor/inspector/audio_controls_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/timeline_clip.hpp"
#include "ui/support/format_model.hpp"
#include "ui/widget/editor/inspector/transition_control_model.hpp"

namespace talvo::ui::editor {

std::string gainReadout(double gain) { return percentText(gain); }

double gainBarFill(double gain) {
    // std::clamp would pass a NaN on to the painter.
    if (std::isnan(gain)) return 0.0001;
    return std::clamp(gain / 2, 0.0001, 1.0);
}

double gainAt(double x, double width) {
    // Written as a negation so that a NaN width is caught too.
    if (!(width > 0) || std::isnan(x)) return 0;
    return 2 * std::clamp(x / width, 0.0, 1.0);
}

std::string panLabel(double pan) {
    if (std::isnan(pan) || pan == 0 || std::fabs(pan) < 0.02) return "C";
    return (pan < 0 ? "L" : "R") + support::fixed(std::fabs(pan) * 100, 0);
}

double panAt(double x, double width) {
    if (!(width > 0) || std::isnan(x)) return 0;
    double p = x / width * 2 - 1;
    // On a 56 px slider x = 29 gives about 0.036, inside the detent, so it reads 0; x = 42 gives
    // 0.5.
    if (std::fabs(p) < kPanDetent) p = 0;
    return std::clamp(p, -1.0, 1.0);
}

double panKnobCentre(double pan, double width) {
    if (std::isnan(pan)) pan = 0;
    // std::clamp needs its upper bound not below the lower one, hence the max for a negative
    // width.
    return std::clamp((pan + 1) / 2 * width, 0.0, std::max(width, 0.0));
}

bool panKnobLit(double pan) { return pan != 0; }

bool eqLit(const bloc::editor::timeline::TimelineClip& c) { return c.eqLow != 0 || c.eqMid != 0 || c.eqHigh != 0; }

bool dynamicsLit(const bloc::editor::timeline::TimelineClip& c) { return c.reverb > 0 || c.compRatio > 1; }

// --- BarGesture ---

void BarGesture::press(double x, int presses, double centreX) {
    if (doubleTaps_ && presses >= 2) {
        // The second press of a double tap: the waiting tap is dropped and the bar centres.
        pendingTap_.reset();
        pressed_ = false;
        swallowRelease_ = true;
        if (dragging_) cancel();
        if (calls_.start) calls_.start();
        if (calls_.value) calls_.value(centreX);
        if (calls_.end) calls_.end();
        return;
    }
    // Closes a drag whose release never came, so its start still gets an end.
    if (dragging_) cancel();
    pressed_ = true;
    swallowRelease_ = false;
    pressX_ = x;
}

void BarGesture::motion(double x) {
    if (!pressed_) return;
    if (!dragging_) {
        // Pressed at 10, a move to 12 is still a tap; 13 starts the drag.
        if (std::fabs(x - pressX_) < kSlop) return;
        // A drag starts: a tap still waiting is taken as it was.
        if (pendingTap_) tapTimeout();
        dragging_ = true;
        if (calls_.start) calls_.start();
    }
    if (calls_.value) calls_.value(x);
}

void BarGesture::release(double x) {
    if (swallowRelease_) {
        swallowRelease_ = false;
        return;
    }
    if (!pressed_) return;
    pressed_ = false;
    if (dragging_) {
        // Cleared before the callback, so a cancel from inside end cannot call it twice. The
        // release position is not reported: the last move's value stands.
        dragging_ = false;
        if (calls_.end) calls_.end();
        return;
    }
    if (!doubleTaps_) {
        tap(x);
        return;
    }
    if (pendingTap_) tapTimeout();
    pendingTap_ = x;
    if (startTapWait) startTapWait();
}

void BarGesture::cancel() {
    pressed_ = false;
    if (!dragging_) return;
    dragging_ = false;
    if (calls_.end) calls_.end();
}

void BarGesture::tapTimeout() {
    // Emptied first, so a late timer, after a double tap for example, finds nothing to report.
    if (auto x = std::exchange(pendingTap_, std::nullopt)) tap(*x);
}

void BarGesture::tap(double x) {
    if (calls_.start) calls_.start();
    if (calls_.value) calls_.value(x);
    if (calls_.end) calls_.end();
}

}  // namespace talvo::ui::editor
