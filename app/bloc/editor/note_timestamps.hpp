#pragma once
// Times written in the project notes (1:23, 01:02:03.5, 4:05,25) that the notes panel offers
// as jump points.
#include <string>
#include <string_view>
#include <vector>

namespace talvo::bloc::editor {

struct NoteTimestamp {
    double seconds = 0;  // the time the text denotes
    std::string text;    // the matched text as written
    bool operator==(const NoteTimestamp&) const = default;
};

// Every "m:ss" or "h:mm:ss" time, optionally with a fraction after "." or ",", that stands
// alone: no letter, digit, underscore or colon directly before or after it. In order of
// appearance; linear in the length of the text.
std::vector<NoteTimestamp> parseNoteTimestamps(std::string_view text);

}  // namespace talvo::bloc::editor
