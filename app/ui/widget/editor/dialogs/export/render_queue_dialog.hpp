#pragma once
// The render queue dialog over the editor's render queue: its jobs in order, reordered by dragging
// a row's handle, removed one by one, the finished ones cleared and the pending ones rendered.
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// Completes when the dialog closes; closing never stops a render.
pyrane::core::Task<> showRenderQueueDialog(support::EditorContext& context);

}  // namespace talvo::ui::editor
