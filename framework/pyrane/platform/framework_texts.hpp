#pragma once
// The framework's own texts for its sign-in, settings, account and chat pages, in English, Polish
// and German; consulted after the application's catalogue.
#include <optional>
#include <string>
#include <string_view>

namespace pyrane::platform {

std::optional<std::string> frameworkText(std::string_view language, std::string_view key);

}  // namespace pyrane::platform
