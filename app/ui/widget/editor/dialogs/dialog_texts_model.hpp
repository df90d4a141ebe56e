#pragma once
// Value texts the editing dialogs' rows share.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::ui::editor {

// The level rounded to a whole number: "-20 dB", "30 dB".
std::string wholeDbText(double db);
// A text whose first value is a count: the key's "_one" form for exactly one, then `more`.
std::string countText(std::string_view key, std::size_t count, const std::vector<std::string>& more = {});

}  // namespace talvo::ui::editor
