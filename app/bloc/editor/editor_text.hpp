#pragma once
// Text helpers of the editor's tools. White space is the Unicode White_Space set plus U+FEFF
// (the byte-order mark some editors leave at the start of a text).
#include <string>
#include <string_view>
#include <vector>

namespace talvo::bloc::editor {

bool isWhiteSpace(char32_t c);
// Without white space at both ends (`trimEnd`: at the end only).
std::string trimText(std::string_view text);
std::string trimEnd(std::string_view text);
// The pieces between runs of white space, empty pieces dropped.
std::vector<std::string> splitWords(std::string_view text);
// Unicode lower case of the whole text.
std::string lowerText(std::string_view text);
// The first code point in upper case (which may make it longer, ß -> SS), the rest unchanged.
std::string upperFirst(std::string_view text);

// Reads the code point at `at` and moves `at` past it; a byte that does not start a valid
// UTF-8 sequence reads as U+FFFD and moves one byte.
char32_t nextCodePoint(std::string_view text, std::size_t& at);

}  // namespace talvo::bloc::editor
