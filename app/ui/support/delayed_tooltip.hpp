#pragma once
// A tooltip with a delay of its own choosing (the toolkit's are fixed at about 500 ms): a small
// popover beside the control, opened when the pointer has rested on it for the delay and closed
// when it leaves or presses.
#include <chrono>
#include <memory>
#include <string>

#include "pyrane/core/event_loop.hpp"

namespace Gtk {
class Widget;
}

namespace talvo::ui::support {

namespace tooltipDelay {
inline constexpr std::chrono::milliseconds quick{350};
inline constexpr std::chrono::milliseconds normal{400};
inline constexpr std::chrono::milliseconds windowButton{600};
}  // namespace tooltipDelay

class DelayedTooltip {
public:
    // The anchor must take crossing events (buttons and event boxes do) and outlive the tooltip;
    // the delay runs on `timers`.
    DelayedTooltip(Gtk::Widget& anchor, std::string text, std::chrono::milliseconds delay,
                   pyrane::core::EventLoop& timers);
    ~DelayedTooltip();
    DelayedTooltip(const DelayedTooltip&) = delete;
    DelayedTooltip& operator=(const DelayedTooltip&) = delete;

    void setText(const std::string& text);
    // For an anchor with regions of its own: the text and the anchor-local box it points at, the
    // delay started again. `hide` closes it (and stops the delay) until the next `showFor`.
    void showFor(const std::string& text, int x, int y, int width, int height);
    void hide();
    bool shown() const;
    // The popover, for tests and styling.
    Gtk::Widget& popup();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui::support
