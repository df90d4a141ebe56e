#pragma once
// The run's error log in the temporary folder: rewritten at each start, at most 10 entries, the
// signed-in token masked. Installed in front of the error hooks, passing every error on.
#include <string>

namespace talvo::service::diagnostics {

inline constexpr int kMaxErrorLogEntries = 10;

// The log's place: the temporary folder and "talvo_ui_errors.log".
std::string errorLogPath();

// Writes the header and wraps the two error hooks. Answers false, installing nothing, when the
// file cannot be written or is not a regular file of this user (a planted link stays untouched).
bool installErrorFileDump(const std::string& path = errorLogPath());

// The text with the held token (also percent-encoded), "token=" values and "Bearer " values masked.
std::string maskSecretText(std::string text);

}  // namespace talvo::service::diagnostics
