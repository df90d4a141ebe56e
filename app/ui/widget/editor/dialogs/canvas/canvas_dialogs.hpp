#pragma once
// Hooks the editing dialogs over one clip or track into the editor: "clip_eq", "track_eq",
// "speed_ramp", "clip_dynamics" and "auto_duck" through `openDialogFor` (other names go to the
// opener hooked before), and the colour-curves editor through `editCurves`.

namespace talvo::ui::support {
struct EditorHooks;
}

namespace talvo::ui::editor {

void installCanvasDialogHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
