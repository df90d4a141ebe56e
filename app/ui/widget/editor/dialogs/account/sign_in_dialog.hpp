#pragma once
// The sign-in dialog (e-mail sign-in, registration, outside providers through the browser) and the
// password-reset dialog. Both only collect input and follow the session's account holder; each
// task completes when its dialog closes.
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

pyrane::core::Task<> showSignInDialog(support::EditorContext& context);
pyrane::core::Task<> showForgotPasswordDialog(support::EditorContext& context, std::string email);

}  // namespace talvo::ui::editor
