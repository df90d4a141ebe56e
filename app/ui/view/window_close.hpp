#pragma once
// The unsaved-changes question of the window close, as an editor dialog.
#include <optional>

#include "pyrane/core/task.hpp"
#include "ui/view/window_close_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::view {

// "Close without saving" (in the alert colour), "Cancel", "Save and close"; none when it is closed
// any other way (Escape, a press beside it).
pyrane::core::Task<std::optional<CloseAnswer>> askUnsavedChanges(support::EditorContext& context);

}  // namespace talvo::ui::view
