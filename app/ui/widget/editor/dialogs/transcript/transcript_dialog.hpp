#pragma once
// The transcript dialogs: the timeline's transcript segment by segment (a click seeks, a delete
// cuts the segment's time out of the timeline), and what one clip says, from its media file's
// stored transcript, made on request when there is none.
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// Completes when the dialog closes.
pyrane::core::Task<> showTranscriptDialog(support::EditorContext& context);
// Completes when the dialog closes, or at once when the clip is not on the timeline or plays no
// media file (then nothing opens).
pyrane::core::Task<> showClipTranscriptDialog(support::EditorContext& context, std::string clipId);

// "transcript" by name, and "clip_transcript" over a clip.
void installTranscriptDialogHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
