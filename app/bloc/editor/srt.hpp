#pragma once
// SRT text to subtitle cues and back. The reader is lenient: blocks it cannot read are skipped.
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/subtitles.hpp"

namespace talvo::bloc::editor {

// Never fails; runs in time linear in the text, whatever the text holds.
std::vector<SubtitleCue> parseSrt(std::string_view text);
// Numbered from 1 in the order of the starts; every cue ends with an empty line.
std::string toSrt(const std::vector<SubtitleCue>& cues);
// HH:MM:SS,mmm; a negative time is 0, more hour digits from 100 hours on.
std::string srtTime(double seconds);

}  // namespace talvo::bloc::editor
