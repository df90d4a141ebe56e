#pragma once
// The transient message strip at the bottom of the window: one message at a time, shown for 4 s;
// a new message replaces the one shown and its time starts again. Every "snackbar", transient
// message and short notice of the editor goes here.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/event_loop.hpp"

namespace Gtk {
class Widget;
}
namespace pyrane::ui::layers {
class LayerStack;
}

namespace talvo::ui::support {

class MessageBar {
public:
    static constexpr std::chrono::seconds shownFor{4};
    virtual ~MessageBar() = default;
    // Shows `text` as plain text (never markup).
    virtual void show(const std::string& text) = 0;
};

// The strip on the window's layer stack: a revealer above the page, below the dialogs.
class RevealerMessageBar final : public MessageBar {
public:
    // Its timer runs on `timers`; both arguments must outlive the bar.
    RevealerMessageBar(pyrane::ui::layers::LayerStack& layers, pyrane::core::EventLoop& timers);
    ~RevealerMessageBar() override;

    void show(const std::string& text) override;
    void hide();
    // The message on screen, if any.
    std::optional<std::string> shownText() const;
    Gtk::Widget& widget();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui::support
