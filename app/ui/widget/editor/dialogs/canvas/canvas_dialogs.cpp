/*
 * Routes requests for an editing dialog, by name, to the function that shows it. Names not handled
 * here fall through to the opener that was installed before, so several installers can be chained.
 */
#include "ui/widget/editor/dialogs/canvas/canvas_dialogs.hpp"

#include "ui/support/editor_hooks.hpp"
#include "ui/widget/editor/dialogs/canvas/auto_duck_dialog.hpp"
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog.hpp"
#include "ui/widget/editor/dialogs/canvas/dynamics_dialog.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog.hpp"
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog.hpp"

namespace talvo::ui::editor {

namespace {

// The dialog runs on after the call; its task is kept until it completes.
void keep(pyrane::core::Task<> running) {
    // The handler's copy of the task is what keeps it. The error is read and dropped, so a dialog
    // that fails does so silently.
    running.onComplete([running] { (void)running.error(); });
}

}  // namespace

void installCanvasDialogHooks(support::EditorHooks& hooks) {
    // Copied before the next line overwrites it. When no earlier opener exists, an unknown name
    // does nothing.
    auto previous = hooks.openDialogFor;
    hooks.openDialogFor = [previous](support::EditorContext& context, std::string_view dialog, const std::string& id) {
        if (dialog == "clip_eq") return keep(showClipEqDialog(context, id));
        if (dialog == "track_eq") return keep(showTrackEqDialog(context, id));
        if (dialog == "speed_ramp") return keep(showSpeedRampDialog(context, id));
        if (dialog == "clip_dynamics") return keep(showClipDynamicsDialog(context, id));
        if (dialog == "auto_duck") return keep(showAutoDuckDialog(context, id));
        if (previous) previous(context, dialog, id);
    };
    // Replaces an earlier hook outright, unlike the opener above.
    hooks.editCurves = [](support::EditorContext& context, CurveMap curves) {
        return CurvesEditorDialog::show(context, std::move(curves));
    };
}

}  // namespace talvo::ui::editor
