#pragma once
// The clip marker dialog (add or edit a marker inside a clip) and the guide dialog (rename or remove
// a guide), on the editor's dialog frame. Free of toolkit headers.
#include <cstdint>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor::timeline {

// With `index`, edits the clip's marker there; else adds one at `position` (seconds from the
// clip's start). Completes once the outcome has been applied.
pyrane::core::Task<> showClipMarkerDialog(support::EditorContext& context, std::string clipId,
                                          std::optional<std::int64_t> index, std::optional<double> position);
// Renames or removes the guides at exactly that position.
pyrane::core::Task<> editGuideDialog(support::EditorContext& context, double position);

// Answers `openDialogFor(context, "guide", position)` (the ruler's guide flags); other names go to
// the hook it held before.
void installGuideDialogHook(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor::timeline
