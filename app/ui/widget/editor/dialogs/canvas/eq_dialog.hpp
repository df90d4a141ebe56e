#pragma once
// The EQ dialog over one clip or one track: a response curve with three draggable bands, a gain
// slider per band, the shape sliders and, for a track, the bands' automation points. It holds no
// values: every change goes to the timeline holder and the dialog redraws from its states.
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// Complete when the dialog closes (also when its record disappears).
pyrane::core::Task<> showClipEqDialog(support::EditorContext& context, std::string clipId);
pyrane::core::Task<> showTrackEqDialog(support::EditorContext& context, std::string trackId);

}  // namespace talvo::ui::editor
