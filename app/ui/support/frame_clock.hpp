#pragma once
// The drawn frames of a view, for work that must wait until a frame is on screen and for
// animations that advance once per frame. Production follows a widget's frame clock; tests use a
// fake they step by hand.
#include <functional>

#include "pyrane/core/event_loop.hpp"

namespace talvo::ui::support {

class FrameClock {
public:
    using TickCallback = std::function<void(pyrane::core::Duration frameTime)>;
    virtual ~FrameClock() = default;
    // Runs `callback` once, after the next frame has been drawn.
    virtual void afterNextFrame(std::function<void()> callback) = 0;
    // Calls `onTick` with the frame's time (monotonic) at every frame until the handle is cancelled.
    virtual pyrane::core::TimerHandle onTick(TickCallback onTick) = 0;
};

}  // namespace talvo::ui::support
