/*
 * Holds typed notes back until typing pauses, then hands them to the project, and places and finds
 * the time chips. Text enters through edited() into pending_, and the timer, flushNow() or
 * dispose() leads to flush(). Both directions compare the project's notes with known_ to tell who
 * changed them last. ChipLayout stores its rectangles in layout(), and the hit test and visible
 * range read only those.
 */
#include "ui/widget/editor/inspector/notes_panel_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/project_cubit.hpp"

namespace talvo::ui::editor {

NotesEditor::NotesEditor(bloc::editor::ProjectCubit& project, pyrane::core::EventLoop& timers,
                         std::function<void(const std::string&)> show)
    : project_(project), timers_(timers), show_(std::move(show)), known_(project.state().notes) {}

NotesEditor::~NotesEditor() { dispose(); }

bool NotesEditor::projectUnchanged() const { return project_.isClosed() || project_.state().notes == known_; }

void NotesEditor::edited(std::string text) {
    if (disposed_) return;
    // Each change restarts the delay, so a run of keystrokes ends in one save holding the latest
    // text.
    timer_.cancel();
    pending_ = std::move(text);
    timer_ = timers_.postDelayed(kNotesSaveDelay, [this] { flush(); });
}

void NotesEditor::flush() {
    timer_.cancel();
    if (!pending_) return;
    // Notes the project brought since the panel last knew them win over a pending edit.
    if (!projectUnchanged()) {
        // During disposal the edit is dropped without calling show_, so no text is pushed into a
        // field that is going away.
        if (disposing_)
            pending_.reset();
        else
            projectChanged();
        return;
    }
    // known_ is set before setNotes(), so a projectChanged() that this call leads to finds equal
    // text and leaves the field alone.
    known_ = std::move(*pending_);
    pending_.reset();
    if (!project_.isClosed()) project_.setNotes(known_);
}

void NotesEditor::projectChanged() {
    if (disposed_ || project_.isClosed()) return;
    const std::string& now = project_.state().notes;
    if (now == known_) return;
    timer_.cancel();
    pending_.reset();
    known_ = now;
    if (show_) show_(known_);
}

void NotesEditor::dispose() {
    if (disposed_) return;
    disposing_ = true;
    flush();
    disposed_ = true;
    timer_.cancel();
}

void ChipLayout::layout(std::vector<bloc::editor::NoteTimestamp> stamps, double width, double charWidth) {
    stamps_ = std::move(stamps);
    rects_.clear();
    rects_.reserve(stamps_.size());
    double x = 0, y = 0;
    for (const auto& s : stamps_) {
        const double w = 2 * kNotesChipPadding + kNotesChipIcon + kNotesChipIconGap + charWidth * double(s.text.size());
        // With 7 px characters a five-character time is 14 + 12 + 4 + 35 = 65 wide. In a width of
        // 100 a second one would end at 136, so it moves to x 0, y 28. The x > 0 test keeps an
        // overwide chip from leaving an empty row above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kNotesChipHeight + kNotesChipGap;
        }
        rects_.push_back({x, y, w, double(kNotesChipHeight)});
        x += w + kNotesChipGap;
    }
    height_ = rects_.empty() ? 0 : y + kNotesChipHeight;
}

std::pair<std::size_t, std::size_t> ChipLayout::visible(double top, double bottom) const {
    // Rows only grow downwards: the first chip whose row ends below `top`, the first that starts below `bottom`.
    auto from = std::partition_point(rects_.begin(), rects_.end(), [&](const ChipRect& r) { return r.y + r.h <= top; });
    auto to = std::partition_point(from, rects_.end(), [&](const ChipRect& r) { return r.y < bottom; });
    return {static_cast<std::size_t>(from - rects_.begin()), static_cast<std::size_t>(to - rects_.begin())};
}

std::optional<std::size_t> ChipLayout::hit(double x, double y) const {
    // The one-pixel band narrows the search to the rows near y by bisection; contains() then rules
    // out the gaps.
    auto [from, to] = visible(y, y + 1);
    for (std::size_t i = from; i < to; ++i)
        if (rects_[i].contains(x, y)) return i;
    return std::nullopt;
}

std::int64_t chipFrame(double seconds, double rate) {
    const double fps = rate > 0 && std::isfinite(rate) ? rate : 25.0;
    // 1.5 s at 25 gives 37.5, hence frame 38.
    const double f = std::round(seconds * fps);
    if (!std::isfinite(f)) return 0;
    // The limits lie inside the 64-bit range; casting a larger double would be undefined.
    return static_cast<std::int64_t>(std::clamp(f, -9.0e18, 9.0e18));
}

}  // namespace talvo::ui::editor
