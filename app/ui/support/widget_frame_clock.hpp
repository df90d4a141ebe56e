#pragma once
// The frames of one widget's window: work after the next drawn frame, ticks while it is shown.
#include <memory>

#include "ui/support/frame_clock.hpp"

namespace Gtk {
class Widget;
}

namespace talvo::ui::support {

class WidgetFrameClock final : public FrameClock {
public:
    // `widget` must outlive the clock. Work asked for before the widget is realised waits for it.
    explicit WidgetFrameClock(Gtk::Widget& widget);
    ~WidgetFrameClock() override;

    void afterNextFrame(std::function<void()> callback) override;
    pyrane::core::TimerHandle onTick(TickCallback onTick) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui::support
