#pragma once
// The account dialog over the signed-in user (verification mail, password change, deletion,
// sign-out) and the change-password dialog. Each task completes when its dialog closes.
#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

pyrane::core::Task<> showAccountDialog(support::EditorContext& context);
pyrane::core::Task<> showChangePasswordDialog(support::EditorContext& context);

}  // namespace talvo::ui::editor
