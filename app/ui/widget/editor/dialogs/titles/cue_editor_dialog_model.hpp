#pragma once
// The cue editor's working values and how Apply reads them, free of the toolkit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bloc/editor/subtitles.hpp"

namespace talvo::ui::editor {

// A time typed in seconds: the trimmed text read whole as a decimal number with a point (a
// leading "+" allowed); none when it cannot be read or is not finite, since such a time would
// corrupt the project file, the SRT and the overlay.
std::optional<double> parseCueTime(std::string_view text);

struct CueTimes {
    double start = 0, end = 0;
};
// Unreadable start: 0; unreadable end: start + 1; an end not after the start: start + 0.5.
CueTimes cueTimes(std::string_view start, std::string_view end);

// Whether the editor opens for that index of the cue list.
bool cueEditorOpens(const bloc::editor::SubtitlesCubit& cues, long index);

class CueEditorModel {
public:
    explicit CueEditorModel(const bloc::editor::SubtitleCue& cue);

    void pickPosition(bloc::editor::SubtitlePosition p) {
        position = p;
        picked_ = true;
    }
    // The active position toggle; none while the cue keeps its free position.
    std::optional<bloc::editor::SubtitlePosition> activePosition() const;
    bool showsFreeNote() const { return keepsFreePosition(); }
    bool keepsFreePosition() const { return hadFree_ && !picked_; }

    // The cue Apply stores, given the cue that is at the index now.
    bloc::editor::SubtitleCue result(const bloc::editor::SubtitleCue& now) const;
    // One undo step: the cue replaced and the list re-sorted (an index out of range is ignored).
    void apply(bloc::editor::SubtitlesCubit& cues, std::size_t index) const;

    std::string text, start, end;  // the three fields as typed
    std::uint32_t color;
    bool bold, italic;
    bloc::editor::SubtitlePosition position;
    double size;
    std::string font;

private:
    bool hadFree_ = false;
    bool picked_ = false;
};

}  // namespace talvo::ui::editor
