#pragma once
// The notes panel without the toolkit: when the field's text is handed to the project, which text
// from the project replaces the field's, the chips of the times written in the notes, laid out in
// one wrapping area with its own hit test, and where a chip seeks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/note_timestamps.hpp"
#include "pyrane/core/event_loop.hpp"

namespace talvo::bloc::editor {
class ProjectCubit;
class PlaybackCubit;
}  // namespace talvo::bloc::editor

namespace talvo::ui::editor {

inline constexpr int kNotesInset = 8;
inline constexpr int kNotesChipGap = 6;
inline constexpr int kNotesChipsTop = 8;
inline constexpr int kNotesChipHeight = 22;
inline constexpr int kNotesChipPadding = 7;
inline constexpr int kNotesChipIcon = 12;
inline constexpr int kNotesChipIconGap = 4;
inline constexpr auto kNotesSaveDelay = std::chrono::milliseconds(400);

// The field's text against the project's notes. Only an edit not yet handed over is ever written,
// and only to the project it was typed for: notes that the project brings and that differ from the
// last text the panel saw or handed over replace the field and drop the pending save.
class NotesEditor {
public:
    // `show` puts a text into the field (without it counting as an edit).
    NotesEditor(bloc::editor::ProjectCubit& project, pyrane::core::EventLoop& timers, std::function<void(const std::string&)> show);
    ~NotesEditor();
    NotesEditor(const NotesEditor&) = delete;
    NotesEditor& operator=(const NotesEditor&) = delete;

    // The text at the start, as the field shows it.
    const std::string& known() const { return known_; }
    // The user changed the field's text.
    void edited(std::string text);
    // The project's holder emitted.
    void projectChanged();
    // A pending edit is handed over now (to the project it was typed for).
    void flushNow() { flush(); }
    // The panel goes away: a pending edit is handed over now, and nothing after.
    void dispose();
    bool pending() const { return pending_.has_value(); }

private:
    // True when the project's notes are still what the panel last knew of them.
    bool projectUnchanged() const;
    void flush();

    bloc::editor::ProjectCubit& project_;
    pyrane::core::EventLoop& timers_;
    std::function<void(const std::string&)> show_;
    std::string known_;                   // the last text seen from the project or handed to it
    std::optional<std::string> pending_;  // an edit not yet handed over
    pyrane::core::TimerHandle timer_;
    bool disposing_ = false;
    bool disposed_ = false;
};

struct ChipRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The chips of the timestamps laid out left to right and wrapped in `width`, 6 px apart both ways.
// `charWidth` is the width of one character of the chips' monospaced face.
class ChipLayout {
public:
    void layout(std::vector<bloc::editor::NoteTimestamp> stamps, double width, double charWidth);
    const std::vector<bloc::editor::NoteTimestamp>& stamps() const { return stamps_; }
    const std::vector<ChipRect>& rects() const { return rects_; }
    double height() const { return height_; }
    // The chip under a point, none between chips.
    std::optional<std::size_t> hit(double x, double y) const;
    // The chips that meet the rows from `top` to `bottom`.
    std::pair<std::size_t, std::size_t> visible(double top, double bottom) const;

private:
    std::vector<bloc::editor::NoteTimestamp> stamps_;
    std::vector<ChipRect> rects_;
    double height_ = 0;
};

// The frame a chip seeks to: seconds × rate (25 when not above 0), halves away from zero.
std::int64_t chipFrame(double seconds, double rate);

}  // namespace talvo::ui::editor
