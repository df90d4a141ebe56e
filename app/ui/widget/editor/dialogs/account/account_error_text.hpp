#pragma once
// The user's message for an account error code. Codes the backend and the account holder name
// map to their own texts; everything else (HTTP statuses, "not_authenticated", unknown codes, and
// any text the catalogue lacks) reads as the generic failure.
#include <functional>
#include <string>
#include <string_view>

namespace talvo::ui::editor {

// `translate` looks a key up (the key itself when the catalogue lacks it); the process's
// catalogue when unset.
std::string accountErrorText(std::string_view code,
                             const std::function<std::string(std::string_view)>& translate = {});

}  // namespace talvo::ui::editor
