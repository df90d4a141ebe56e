#pragma once
// Title suggestions for a video from its transcript: its most frequent keywords, and the
// sentences that mention the most of them.
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor {

// The lower-cased text split at every run of characters other than a-z, 0-9 and the Polish and
// German letters; empty pieces dropped.
std::vector<std::string> tokenizeWords(std::string_view text);

// Up to 4 tokens of at least 4 characters that are not stop words, most frequent first, ties
// by first appearance.
std::vector<std::string> extractKeywords(const std::vector<std::string>& texts);

// Up to 3 titles, best first: the first 3 keywords joined by " · ", then the sentences that
// hold the most keywords. None when the transcript has no keyword.
std::vector<std::string> generateTitleSuggestions(const std::vector<TranscriptSegment>& segments);

namespace detail {
// At most 8 words, capitalised, "…" appended when there were more.
std::string trimWords(std::string_view text);
// The first character in upper case, the rest unchanged.
std::string capitalize(std::string_view text);
}  // namespace detail

}  // namespace talvo::bloc::editor
