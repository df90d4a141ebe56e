#pragma once
// Title suggestions from the timeline transcript, added as a title clip with the default look or
// after styling in the title editor.
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// Completes when the dialog closes.
pyrane::core::Task<> showTitleGenDialog(support::EditorContext& context);

}  // namespace talvo::ui::editor
