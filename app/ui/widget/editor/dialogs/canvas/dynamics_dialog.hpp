#pragma once
// The dynamics dialog over one clip: its compressor threshold and ratio and its reverb amount.
// It holds no values: every move goes to the timeline holder and it redraws from its states.
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// Completes when the dialog closes (also when its clip disappears); nothing opens for an id that
// names no clip.
pyrane::core::Task<> showClipDynamicsDialog(support::EditorContext& context, std::string clipId);

}  // namespace talvo::ui::editor
