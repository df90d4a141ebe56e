#pragma once
// The project commands as the editor's views call them: the GTK-free actions wired to the editor's
// choosers, message bar, confirmation dialog, recent-projects dialog and thumbnail hook.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/project_actions_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// "Discard unsaved changes?": true only when Discard was pressed.
pyrane::core::Task<bool> confirmDiscard(support::EditorContext& context);

// The recent-projects dialog over the listing: the path of the row tapped, or none.
pyrane::core::Task<std::optional<std::string>> showRecentProjectsDialog(support::EditorContext& context,
                                                                        RecentListing listing);

// The ports of an action started from a view whose liveness is `shown`.
ProjectActionPorts projectActionPorts(support::EditorContext& context, std::weak_ptr<bool> shown,
                                      std::function<void(std::function<void()>)> afterNextFrame);

// A liveness that never ends, for callers whose editor outlives the action anyway.
std::weak_ptr<bool> alwaysShown();

// The File menu's commands over the editor. Each runs to its end on its own; after every wait it
// stops when `shown` (the liveness of the view it was started from) has ended.
pyrane::core::Task<> newProject(support::EditorContext& context, std::weak_ptr<bool> shown = alwaysShown());
pyrane::core::Task<> openRecent(support::EditorContext& context, std::weak_ptr<bool> shown = alwaysShown());
pyrane::core::Task<> importSrt(support::EditorContext& context, std::weak_ptr<bool> shown = alwaysShown());
pyrane::core::Task<> exportSrt(support::EditorContext& context, std::weak_ptr<bool> shown = alwaysShown());

// Fills the thumbnail hook: the project's picture after a save.
void installProjectThumbHook(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
