#pragma once
// The project settings dialog over the project and the playback holders of the editor.
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// Completes when the dialog closes; the preview quality applies at once, the rest on Save.
pyrane::core::Task<> showProjectSettingsDialog(support::EditorContext& context);
void installProjectSettingsHook(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
