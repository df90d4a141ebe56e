#pragma once
// A frame clock for tests: frames happen when the test draws one.
#include <map>
#include <memory>
#include <vector>

#include "ui/support/frame_clock.hpp"

namespace talvo::ui::testing {

class FakeFrameClock final : public support::FrameClock {
public:
    void afterNextFrame(std::function<void()> callback) override { after_.push_back(std::move(callback)); }
    pyrane::core::TimerHandle onTick(TickCallback onTick) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        ticks_.push_back({std::move(onTick), cancelled});
        return pyrane::core::TimerHandle(cancelled);
    }
    // One frame at `time`: the ticks first, then what waited for the frame to be drawn.
    void drawFrame(pyrane::core::Duration time) {
        ++frames_;
        auto ticks = ticks_;
        for (auto& t : ticks)
            if (!t.cancelled->load()) t.callback(time);
        std::erase_if(ticks_, [](const Tick& t) { return t.cancelled->load(); });
        auto after = std::move(after_);
        after_.clear();
        for (auto& f : after) f();
    }
    std::size_t waiting() const { return after_.size(); }
    std::size_t ticking() const {
        std::size_t n = 0;
        for (auto& t : ticks_) n += !t.cancelled->load();
        return n;
    }
    int frames() const { return frames_; }

private:
    struct Tick {
        TickCallback callback;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    std::vector<std::function<void()>> after_;
    std::vector<Tick> ticks_;
    int frames_ = 0;
};

}  // namespace talvo::ui::testing
