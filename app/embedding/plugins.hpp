#pragma once
// The desktop plugins' working, on the view's top-level window.
#include <gtk/gtk.h>

#include <memory>

#include "pyrane/platform/plugins.hpp"
#include "talvo_embedding.h"

namespace talvo::embedding {

// The binding through which the framework attaches its root view to `view`.
std::shared_ptr<pyrane::platform::Binding> makeBinding(TvView* view);

// The minimum size actually applied for a request: clamped to the work area when one is known.
struct Size {
    int width;
    int height;
};
Size clampToWorkArea(Size wanted, const GdkRectangle* workArea);

}  // namespace talvo::embedding
