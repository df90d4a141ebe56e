/*
 * Places cues as blocks on the canvas and turns pointer gestures into changes of the cue list. Hit
 * testing and the search for cues in a range share one block geometry. An edit runs from a press
 * through motions to a release or a cancel, and the distance moved decides whether it was a tap or
 * a drag. Adding and deleting cues work on the same holders without a gesture.
 */
#include "ui/widget/editor/timeline/subtitle_lane_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/playback_cubit.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;

std::optional<Rect> cueRect(const be::SubtitleCue& cue, double pps, double laneTop, double laneHeight) {
    if (!std::isfinite(cue.start) || !std::isfinite(cue.end)) return std::nullopt;
    const double w = std::max((cue.end - cue.start) * pps, kCueMinWidth);
    return Rect{cue.start * pps, laneTop + kCueInset, w, std::max(laneHeight - 2 * kCueInset, 0.0)};
}

std::vector<std::size_t> cuesIn(const std::vector<be::SubtitleCue>& cues, double pps, double fromX, double toX) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        // Only the horizontal extent counts here, so the lane's place is given as 0.
        const auto r = cueRect(cues[i], pps, 0, 0);
        if (r && r->right() >= fromX && r->x <= toX) out.push_back(i);
    }
    return out;
}

std::optional<CueHit> cueAt(const std::vector<be::SubtitleCue>& cues, double pps, double laneTop, double laneHeight,
                            double x, double y) {
    // Runs backwards so that, where blocks overlap, the later one wins.
    for (std::size_t i = cues.size(); i-- > 0;) {
        const auto r = cueRect(cues[i], pps, laneTop, laneHeight);
        if (!r || !r->contains(x, y)) continue;
        // In a block of the minimum 10 px the end edge takes the last 7 px and the start edge the
        // first 3, leaving no body. A body needs more than 14 px.
        if (x >= r->right() - kCueHandle) return CueHit{i, CuePart::endEdge};
        if (x < r->x + kCueHandle) return CueHit{i, CuePart::startEdge};
        return CueHit{i, CuePart::body};
    }
    return std::nullopt;
}

std::string cueLabel(const std::string& text) {
    std::string out = text;
    std::ranges::replace(out, '\n', ' ');
    std::ranges::replace(out, '\r', ' ');
    return out;
}

void CueLaneEdit::press(CueHit hit, double x, bool ctrl) {
    hit_ = hit;
    pressX_ = lastX_ = x;
    ctrl_ = ctrl;
    dragging_ = false;
}

void CueLaneEdit::motion(double x, double pps) {
    if (!hit_ || !(pps > 0) || !std::isfinite(x)) return;
    if (!dragging_) {
        if (std::abs(x - pressX_) < kClickSlop) return;
        dragging_ = true;
        selection_.clear();
        // Taken once, before the first change, so that one undo reverts the whole drag.
        cues_.pushUndoSnapshot();
        lastX_ = pressX_;
    }
    // Each motion applies only the step since the last one: 30 px at 60 px per second is 0.5 s.
    // The first step counts from the press, so the slop distance is not lost.
    const double dt = (x - lastX_) / pps;
    lastX_ = x;
    // The list may have become shorter since the press, so the index is checked before each use.
    if (hit_->index >= cues_.cues().size() || dt == 0) return;
    const auto& cue = cues_.cues()[hit_->index];
    switch (hit_->part) {
        case CuePart::body: cues_.moveCue(hit_->index, dt); break;
        case CuePart::startEdge: cues_.trimCue(hit_->index, {.start = cue.start + dt}); break;
        case CuePart::endEdge: cues_.trimCue(hit_->index, {.end = cue.end + dt}); break;
    }
}

void CueLaneEdit::release(double fps) {
    // Clears the hit first, so the edit is no longer active when the editor callback runs.
    const auto hit = std::exchange(hit_, std::nullopt);
    if (!hit) return;
    if (dragging_) {
        dragging_ = false;
        // Sorting waits for the end of the drag, because the held index must mean the same cue
        // throughout.
        cues_.sortCues();
        return;
    }
    // A tap with ctrl changes only the selection; it neither seeks nor opens the editor.
    if (ctrl_) return selection_.toggle(hit->index);
    if (hit->index >= cues_.cues().size()) return;
    selection_.clear();
    (void)playback_.seek(frameAt(cues_.cues()[hit->index].start, fps));
    if (openEditor_) openEditor_(hit->index);
}

void CueLaneEdit::cancel() {
    // A drag already moved the cue: it stays, sorted, and undo takes it back.
    if (std::exchange(hit_, std::nullopt) && std::exchange(dragging_, false)) cues_.sortCues();
}

std::size_t addCueAtPlayhead(be::SubtitlesCubit& cues, be::CueSelectionCubit& selection, const be::SubtitleStyle& style,
                             std::int64_t playheadFrame, double rate, const std::function<void(std::size_t)>& openEditor) {
    selection.clear();
    const std::size_t index = cues.addAt(style, static_cast<double>(playheadFrame) / fpsOf(rate));
    if (openEditor) openEditor(index);
    return index;
}

void deleteSelectedCues(be::SubtitlesCubit& cues, be::CueSelectionCubit& selection) {
    // Works on a copy of the selection. It is cleared after the removal because its indices no
    // longer match the shortened list.
    const auto chosen = selection.state();
    cues.removeAtMany(chosen);
    selection.clear();
}

}  // namespace talvo::ui::editor::timeline
