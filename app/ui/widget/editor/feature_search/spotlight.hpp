#pragma once
// The spotlight: darkens the window around a control for a moment, with a pulsing ring and a speech
// bubble saying what it is and where. It never takes a press from the window: its layer has an
// empty input shape, and the press that ends it is watched in the capture phase and never claimed.
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "ui/support/frame_clock.hpp"
#include "ui/widget/editor/feature_search/feature_anchors_model.hpp"

namespace Gtk {
class Overlay;
class Window;
}  // namespace Gtk
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::widget::editor::feature_search {

struct SpotlightRequest {
    std::string hint;
    Rect rect;  // the control, in window coordinates
    std::string label;
    std::string trail;
};

// Shows the spotlight over the whole window, in its top-most overlay, and completes when it has
// gone: after 2600 ms, at the first press anywhere in the window or on a pop-up of it, or when the
// layer goes, whichever is first. A control inside a shown menu, whose pop-up covers the overlay,
// gets its ring on the menu itself and the bubble beside the pop-up. Without an overlay it completes
// at once.
pyrane::core::Task<> showFeatureSpotlight(support::EditorContext& context, std::string hint, Rect rect,
                                          std::string label, std::string trail);

// The same in `layer` over `window`; the pulse follows `clock`, or the layer's own frames when null.
pyrane::core::Task<> showFeatureSpotlight(Gtk::Overlay* layer, Gtk::Window* window, pyrane::core::EventLoop& timers,
                                          support::FrameClock* clock, SpotlightRequest request);

// How many spotlights are shown now (for tests and for not stacking two).
int spotlightsShown();

}  // namespace talvo::ui::widget::editor::feature_search
