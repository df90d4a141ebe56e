#pragma once
// Dialogs and sheets of the editor: modal layers over the window (never a window of their own and
// never a nested main loop). `show` builds the content with an answer handle and completes with
// the answer, or with nothing when the layer is dismissed (Escape, a press beside it, the host
// going). Layers stack; Escape goes to the top one; the focus returns where it was when a layer
// closes; while one is open no key reaches the shortcut route.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "pyrane/core/task.hpp"

namespace Gtk {
class Widget;
}
namespace pyrane::ui::layers {
class LayerStack;
}

namespace talvo::ui::support {

enum class ModalKind {
    dialog,  // a card in the middle of the window
    sheet    // a panel along the bottom edge
};

struct ModalOptions {
    bool dismissible = true;   // a press beside the content closes it with no answer
    bool escapeCloses = true;  // Escape closes it with no answer
    bool barrier = true;       // dims the window below and keeps the pointer from it
    std::optional<std::uint32_t> barrierColour;  // 0xAARRGGBB; none: the standard dimming
    ModalKind kind = ModalKind::dialog;
};

using ModalId = std::uint64_t;

class ModalHost;

namespace detail {
template <class T>
struct ModalState {
    pyrane::core::Completer<std::optional<T>> completer;
    ModalHost* host = nullptr;
    std::optional<ModalId> id;
    bool settled = false;
    void settle(std::optional<T> value, bool closeLayer);
};
}  // namespace detail

// The content's handle on its own layer; copies share one answer, and only the first counts.
template <class T>
class Modal {
public:
    void answer(T value) const { state_->settle(std::move(value), true); }
    void cancel() const { state_->settle(std::nullopt, true); }
    bool open() const { return !state_->settled; }

private:
    friend class ModalHost;
    explicit Modal(std::shared_ptr<detail::ModalState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ModalState<T>> state_;
};

class ModalHost {
public:
    virtual ~ModalHost() = default;

    // `build(Modal<T>)` makes the content (a std::unique_ptr<Gtk::Widget>; the host keeps it until
    // the layer closes). The task completes on the event loop, after the layer has closed.
    template <class T, class Build>
    pyrane::core::Task<std::optional<T>> show(Build&& build, ModalOptions options = {}) {
        auto state = std::make_shared<detail::ModalState<T>>();
        state->host = this;
        auto content = std::forward<Build>(build)(Modal<T>(state));
        if (state->settled) return state->completer.task();
        // The host's dismissal keeps the answer alive: content that never answers (an
        // information sheet) still completes with nothing when it is dismissed.
        state->id = open(std::move(content), options, [state] { state->settle(std::nullopt, false); });
        return state->completer.task();
    }

    // True while a layer that takes the keyboard is open (a modal of this host or any other layer).
    virtual bool capturesKeys() const = 0;
    // Open modals of this host.
    virtual std::size_t depth() const = 0;

protected:
    template <class T>
    friend struct detail::ModalState;
    // Shows the content; `dismissed` runs once when the layer closes without an answer.
    virtual ModalId open(std::unique_ptr<Gtk::Widget> content, const ModalOptions& options,
                         std::function<void()> dismissed) = 0;
    // Closes the layer; nothing runs `dismissed` then.
    virtual void close(ModalId id) = 0;
};

template <class T>
void detail::ModalState<T>::settle(std::optional<T> value, bool closeLayer) {
    if (settled) return;
    settled = true;
    if (closeLayer && host && id) host->close(*id);
    completer.complete(std::move(value));
}

// The modal layers on the window's layer stack.
class LayerModalHost final : public ModalHost {
public:
    // `layers` must outlive the host. Modals still open when the host goes complete with nothing.
    explicit LayerModalHost(pyrane::ui::layers::LayerStack& layers);
    ~LayerModalHost() override;

    bool capturesKeys() const override;
    std::size_t depth() const override;

protected:
    ModalId open(std::unique_ptr<Gtk::Widget> content, const ModalOptions& options,
                 std::function<void()> dismissed) override;
    void close(ModalId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::ui::support
