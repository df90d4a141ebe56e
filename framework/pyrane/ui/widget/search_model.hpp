#pragma once
// What the search bar does with a submitted text, without the toolkit.
#include <optional>
#include <string>
#include <string_view>

namespace pyrane::ui {

inline constexpr const char* kSearchHintKey = "search-hint";
inline constexpr const char* kSearchBlankKey = "enter-some-text-please";

// The validator's message key for a blank text (spaces, tabs and line feeds only, or nothing);
// none for any other text.
std::optional<std::string> searchTextError(std::string_view text);
// The text to search for, exactly as typed (never trimmed), or none when it is blank.
std::optional<std::string> searchedText(std::string_view text);

}  // namespace pyrane::ui
