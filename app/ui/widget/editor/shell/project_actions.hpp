#pragma once
// The project commands as the editor's views call them: the GTK-free actions wired to the editor's
// choosers, message bar, confirmation dialog, recent-projects dialog and thumbnail hook.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/shell/project_actions_model.hpp"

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

// The editor's own liveness: it ends when the editor's message bar goes with the shell (never, for
// an editor without that bar).
std::weak_ptr<bool> editorLiveness(support::EditorContext& context);

// The File menu's commands over the editor. Each runs to its end on its own; after every wait it
// stops when `shown` (the liveness of the view it was started from; the editor's own when none is
// given) has ended.
pyrane::core::Task<> newProject(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown = {});
pyrane::core::Task<> openRecent(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown = {});
pyrane::core::Task<> importSrt(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown = {});
pyrane::core::Task<> exportSrt(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown = {});

// Fills the thumbnail hook: the project's picture after a save.
void installProjectThumbHook(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
