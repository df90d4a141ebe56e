#pragma once
// The Help menu's list of keyboard shortcuts.
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// A dismissible dialog with one row per shortcut; completes when it closes.
pyrane::core::Task<> showShortcutsDialog(support::EditorContext& context);

}  // namespace talvo::ui::editor
