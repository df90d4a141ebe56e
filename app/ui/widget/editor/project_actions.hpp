#pragma once
// The project commands as the editor's views call them: the GTK-free actions wired to the editor's
// choosers, message bar, confirmation dialog and thumbnail hook.
#include <functional>
#include <memory>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/project_actions_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// "Discard unsaved changes?": true only when Discard was pressed.
pyrane::core::Task<bool> confirmDiscard(support::EditorContext& context);

// The ports of an action started from a view whose liveness is `shown`.
ProjectActionPorts projectActionPorts(support::EditorContext& context, std::weak_ptr<bool> shown,
                                      std::function<void(std::function<void()>)> afterNextFrame);

}  // namespace talvo::ui::editor
