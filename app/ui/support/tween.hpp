#pragma once
// A value moving from one number to another over a fixed time, sampled once per drawn frame.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "ui/support/frame_clock.hpp"

namespace talvo::ui::support {

enum class Curve { linear, easeOut, easeOutQuart, easeInOut };

struct Tween {
    double from = 0;
    double to = 1;
    pyrane::core::Duration length{0};
    Curve curve = Curve::easeOut;

    // Progress 0..1 after `elapsed`; a zero length is finished at once.
    double progress(pyrane::core::Duration elapsed) const {
        if (length.count() <= 0) return 1;
        double t = std::clamp(double(elapsed.count()) / double(length.count()), 0.0, 1.0);
        switch (curve) {
            case Curve::linear: return t;
            case Curve::easeOut: return 1 - (1 - t) * (1 - t) * (1 - t);
            case Curve::easeOutQuart: return 1 - (1 - t) * (1 - t) * (1 - t) * (1 - t);
            case Curve::easeInOut: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
        }
        return t;
    }
    double valueAt(pyrane::core::Duration elapsed) const {
        double p = progress(elapsed);
        return p >= 1 ? to : from + (to - from) * p;
    }
    bool finishedAt(pyrane::core::Duration elapsed) const { return elapsed >= length; }
};

// Plays `tween` on the clock's frames: `onValue` gets each frame's value, the last call exactly
// `to`, then `onDone` runs. The first frame counts as time 0. Cancelling the handle stops it.
inline pyrane::core::TimerHandle animate(FrameClock& clock, Tween tween, std::function<void(double)> onValue,
                                         std::function<void()> onDone = {}) {
    auto start = std::make_shared<std::optional<pyrane::core::Duration>>();
    auto finished = std::make_shared<bool>(false);
    auto handle = std::make_shared<pyrane::core::TimerHandle>();
    *handle = clock.onTick([tween, onValue = std::move(onValue), onDone = std::move(onDone), start, finished,
                            handle](pyrane::core::Duration frameTime) {
        if (*finished) return;
        if (!*start) *start = frameTime;
        auto elapsed = frameTime - **start;
        onValue(tween.valueAt(elapsed));
        if (tween.finishedAt(elapsed)) {
            *finished = true;
            handle->cancel();
            if (onDone) onDone();
        }
    });
    return *handle;
}

}  // namespace talvo::ui::support
