#pragma once
// The speed-ramp dialog over one clip: draw its speed along its length on a log axis, then keep it
// as a live ramp or bake it into constant-speed pieces. It edits a copy read once at opening and
// writes only from its action buttons.
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// Opens nothing for an id that names no clip.
pyrane::core::Task<> showSpeedRampDialog(support::EditorContext& context, std::string clipId);

}  // namespace talvo::ui::editor
