#pragma once
// The analysis tools' dialogs, opened from the Tools menu by name. Each completes when its dialog
// closes.
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

pyrane::core::Task<> showTranscribeDialog(support::EditorContext& context);
pyrane::core::Task<> showSilenceDialog(support::EditorContext& context);
pyrane::core::Task<> showHighlightsDialog(support::EditorContext& context);
pyrane::core::Task<> showChaptersDialog(support::EditorContext& context);
pyrane::core::Task<> showTranslateDialog(support::EditorContext& context);
pyrane::core::Task<> showSceneSplitDialog(support::EditorContext& context);

// "transcribe", "silence", "highlights", "chapters", "translate" and "scene_split".
void installAnalysisToolHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
