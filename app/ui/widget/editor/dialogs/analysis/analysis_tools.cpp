/*
 * Links the dialog names of the editor's hooks to the coroutines that show the analysis tools. The
 * registered list and the comparisons must hold the same strings, since a name without a branch
 * would open nothing.
 */
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"

#include <string>

#include "ui/support/editor_hooks.hpp"

namespace talvo::ui::editor {

void installAnalysisToolHooks(support::EditorHooks& hooks) {
    support::addDialogs(hooks, {"transcribe", "silence", "highlights", "chapters", "translate", "scene_split"},
                        [](support::EditorContext& context, std::string_view dialog) {
                            // Held in a local and not awaited here, so the hook itself does not
                            // wait for the dialog to close.
                            pyrane::core::Task<> showing;
                            if (dialog == "transcribe") showing = showTranscribeDialog(context);
                            else if (dialog == "silence") showing = showSilenceDialog(context);
                            else if (dialog == "highlights") showing = showHighlightsDialog(context);
                            else if (dialog == "chapters") showing = showChaptersDialog(context);
                            else if (dialog == "translate") showing = showTranslateDialog(context);
                            else if (dialog == "scene_split") showing = showSceneSplitDialog(context);
                        });
}

}  // namespace talvo::ui::editor
