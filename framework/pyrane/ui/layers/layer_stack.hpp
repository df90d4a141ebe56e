#pragma once
// The one overlay layer mechanism of the program: dialogs, sheets, message strips and highlights are
// layers inside the window's overlay, never windows of their own. The stack keeps them ordered by
// level, dims and blocks what lies below a barrier, sends Escape to the top layer that takes keys,
// closes a dismissible layer on a click beside it and gives the focus back when a layer goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Gtk {
class Overlay;
class Widget;
}  // namespace Gtk

namespace pyrane::ui::layers {

// Where a layer's content sits in the overlay.
enum class Placement {
    centre,      // a dialog card in the middle
    bottom,      // a sheet along the bottom edge, full width
    bottomStrip,  // a strip centred on the bottom edge, as wide as its content
    fill          // the whole window
};

// Layers of a higher level always stay above those of a lower one, whatever the order they opened.
namespace level {
inline constexpr int message = 100;
inline constexpr int modal = 200;
inline constexpr int spotlight = 300;
}  // namespace level

struct LayerOptions {
    bool dismissible = true;   // a press beside the content closes the layer
    bool escapeCloses = true;  // Escape closes it when it is the top layer that takes keys
    bool barrier = true;       // dims what lies below and keeps the pointer from it
    // The barrier's colour as 0xAARRGGBB; none: the standard dimming.
    std::optional<std::uint32_t> barrierColour;
    bool takesKeys = true;     // the keyboard goes to it while open; no key passes below it
    Placement placement = Placement::centre;
    int level = level::modal;
};

using LayerId = std::uint64_t;

// Marks the control that takes the focus when the layer holding it opens, in place of the first one
// in the tab order: a remove or reset button there would act on the first Space or Enter.
void focusOnOpen(Gtk::Widget& control);

class LayerStack {
public:
    // Layers are added as overlay children of `host`, above its main child.
    explicit LayerStack(Gtk::Overlay& host);
    ~LayerStack();
    LayerStack(const LayerStack&) = delete;
    LayerStack& operator=(const LayerStack&) = delete;

    // Shows `content` (owned by the caller, who keeps it alive until the layer closes) as the top
    // layer of its level. `onDismissed` runs after Escape or a press beside it closed the layer;
    // never after `close`.
    LayerId push(Gtk::Widget& content, const LayerOptions& options, std::function<void()> onDismissed = {});
    // Removes the layer and hands the focus back to where it was when the layer opened. Closing a
    // closed layer does nothing.
    void close(LayerId id);
    bool isOpen(LayerId id) const;

    std::size_t size() const;
    // True while a layer that takes keys is open. The keyboard focus is then inside it, Escape and
    // Tab are handled there and no key bubbles past it; a window-level key route that runs before
    // the focus widget must leave every key alone while this holds.
    bool capturesKeys() const;

    Gtk::Overlay& host();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pyrane::ui::layers
