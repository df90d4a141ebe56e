#pragma once
// Composition bars and add-composition buttons on the tracks canvas, and the shared entry that adds
// a composition with feedback. Free of toolkit headers.
#include <memory>
#include <string>

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor::timeline {

class TracksArea;
class CanvasLayer;

// Adds a composition over the clip's window; a refusal shows "composition_no_target".
void addCompositionWithFeedback(support::EditorContext& context, const std::string& clipId);
// Fills `addComposition` (the U key) with it.
void installCompositionHook(support::EditorHooks& hooks);

// The bars and buttons: drawn in the canvas's composition slot, with their gestures, type menu,
// cursors and 400-ms hover texts.
std::unique_ptr<CanvasLayer> installCompositionBars(TracksArea& area);

}  // namespace talvo::ui::editor::timeline
