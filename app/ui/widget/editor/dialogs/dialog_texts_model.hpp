#pragma once
// Value texts the editing dialogs' rows share.
#include <string>

namespace talvo::ui::editor {

// The level rounded to a whole number: "-20 dB", "30 dB".
std::string wholeDbText(double db);

}  // namespace talvo::ui::editor
