#pragma once
// The project's subtitle style, edited from presets with undo and redo of the style holder, saved
// or stamped onto every cue; and the single-cue editor that shares its controls.
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// Completes when the dialog closes.
pyrane::core::Task<> showSubtitleStyleDialog(support::EditorContext& context);
// Opens nothing (and completes at once) for an index outside the cue list.
pyrane::core::Task<> showCueEditorDialog(support::EditorContext& context, long index);

}  // namespace talvo::ui::editor
