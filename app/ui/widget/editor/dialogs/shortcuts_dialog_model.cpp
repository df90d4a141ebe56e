/*
 * Supplies the fixed table of key names and descriptions that the shortcuts dialog shows, in
 * display order.
 */
#include "ui/widget/editor/dialogs/shortcuts_dialog_model.hpp"

namespace talvo::ui::editor {

namespace {

// Text for display only: a row holds no key code or action, so editing it changes what the dialog
// says and not what a key does.
constexpr ShortcutRow kRows[] = {
    {"Space", "Play / Pause"},
    {"← / →", "Step ∓1 frame"},
    {"Shift + ← / →", "Step ∓10 frames"},
    {"Home / End", "Jump to start / end"},
    {"I / O", "Set zone in / out"},
    {"Shift + X", "Extract timeline zone (ripple)"},
    {"V / B", "Insert / overwrite source at playhead"},
    {"G", "Add / remove guide at playhead"},
    {"Ctrl + ← / →", "Jump to previous / next guide"},
    {"Delete / Backspace", "Remove selected clip"},
    {"Shift + Delete", "Ripple delete (close the gap)"},
    {"Ctrl + C / Ctrl + V", "Copy / paste clip(s) at playhead (honours edit mode)"},
    {"Ctrl + X / Ctrl + D", "Cut / duplicate selected clip(s)"},
    {"Ctrl + Shift + C / Ctrl + Shift + V", "Copy / paste effect stack"},
    {"Ctrl + Z", "Undo"},
    {"Ctrl + Shift + Z / Ctrl + Y", "Redo"},
    {"Ctrl + S", "Save project (to current file)"},
};

}  // namespace

// The span points into an array that lives as long as the program, so callers may keep it; its
// length follows the table.
std::span<const ShortcutRow> shortcutRows() { return kRows; }

}  // namespace talvo::ui::editor
