#pragma once
// Hooks the title editor, title generation, the subtitle style dialog and the cue editor into the
// editor: the title editor for `editTitle`, "title_gen" and "subtitle_style" for `openDialog`, and
// "cue_editor" (the cue's index as decimal text) for `openDialogFor`.
namespace talvo::ui::support {
struct EditorHooks;
}

namespace talvo::ui::editor {

void installTitleDialogHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
