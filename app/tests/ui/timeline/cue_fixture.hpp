#pragma once
// Subtitle cues for the lane's tests, by their times and text.
#include <string>
#include <utility>

#include "bloc/editor/subtitles.hpp"

namespace cue_test {

inline talvo::bloc::editor::SubtitleCue cue(double start, double end, std::string text = {}) {
    talvo::bloc::editor::SubtitleCue c;
    c.start = start;
    c.end = end;
    c.text = std::move(text);
    return c;
}

}  // namespace cue_test
