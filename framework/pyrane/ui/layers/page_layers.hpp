#pragma once
// The layers a framework page opens over the window, reached from any context below the app:
// transient message bars, questions, bottom sheets and full-window views. They live on the one
// layer stack of the window (never windows of their own), and Escape goes to the top one.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"

namespace Gtk {
class Widget;
}

namespace pyrane::ui::layers {

// The layer stack provided nearest above the context (the app's), or null.
LayerStack* stackOf(const core::Context& context);

// One open page layer. Closing it, or a layer that has already gone, is safe.
class PageLayer {
public:
    PageLayer() = default;
    void close();
    bool isOpen() const;
    // The frame holding the caller's view (null once closed).
    Gtk::Widget* frame() const;

    struct State;
    explicit PageLayer(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

enum class MessageKind { error, success };
inline constexpr core::Duration kMessageDuration = std::chrono::seconds(2);

// A bar along the bottom: red, reading "Error: " and the text, or green with a check mark. It
// hides after `duration` on the event loop. Without a stack above the context nothing shows.
PageLayer showMessage(const core::Context& context, const std::string& text, MessageKind kind,
                      core::Duration duration = kMessageDuration);
// A bar along the bottom with the text as given, green or red, and a close icon.
PageLayer showOutcome(const core::Context& context, const std::string& text, bool success,
                      core::Duration duration = kMessageDuration);

// A question with one button per action (shown as given); answers the pressed action's index, or
// none when it is dismissed (Escape or a press beside it) or there is no stack to show it on.
core::Task<std::optional<int>> ask(const core::Context& context, const std::string& title, const std::string& text,
                                   const std::vector<std::string>& actions);

// A sheet along the bottom over a scrim; a press on the scrim or Escape closes it, and nothing of
// the view's own runs then. `view` is a managed widget; the layer owns it.
PageLayer openSheet(const core::Context& context, Gtk::Widget* view);

// The view over the whole window; Escape closes it.
PageLayer openFullWindow(const core::Context& context, Gtk::Widget* view);

}  // namespace pyrane::ui::layers
