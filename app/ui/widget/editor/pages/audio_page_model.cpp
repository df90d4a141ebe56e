/*
 * Scales the window height within limits: 500 px gives 160, while 300 or a non-finite height gives
 * 120.
 */
#include "ui/widget/editor/pages/audio_page_model.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::ui::editor {

double compactAudioTimelineHeight(double windowHeight) {
    const double h = std::isfinite(windowHeight) ? windowHeight : 0;
    return std::clamp(0.32 * h, 120.0, 280.0);
}

}  // namespace talvo::ui::editor
