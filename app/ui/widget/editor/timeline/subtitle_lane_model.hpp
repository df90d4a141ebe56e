#pragma once
// The subtitle lane without the toolkit: where each cue block lies, which block and edge a point
// meets, and what a tap, a drag or an edge drag does on the subtitle holders.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bloc/editor/subtitles.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace talvo::bloc::editor {
class PlaybackCubit;
}

namespace talvo::ui::editor::timeline {

inline constexpr double kCueMinWidth = 10;
inline constexpr double kCueInset = 3;
inline constexpr double kCueHandle = 7;

// A block from start × pps, 3 px inside the lane, at least 10 px wide (so a cue ending before its
// start is the minimum block at its start); none for a non-finite time.
std::optional<Rect> cueRect(const bloc::editor::SubtitleCue& cue, double pps, double laneTop, double laneHeight);

// The indices, in list order, of the cues whose blocks meet canvas x from .. to.
std::vector<std::size_t> cuesIn(const std::vector<bloc::editor::SubtitleCue>& cues, double pps, double fromX, double toX);

enum class CuePart { body, startEdge, endEdge };
struct CueHit {
    std::size_t index = 0;
    CuePart part = CuePart::body;
    bool operator==(const CueHit&) const = default;
};
// The topmost block under a canvas point: later blocks over earlier ones, in a block the end edge
// over the start edge over the body.
std::optional<CueHit> cueAt(const std::vector<bloc::editor::SubtitleCue>& cues, double pps, double laneTop,
                            double laneHeight, double x, double y);

// A cue's text on one line: each line break a space.
std::string cueLabel(const std::string& text);

// Taps and drags on the lane's blocks. The whole drag is one undo step, recorded when it starts.
class CueLaneEdit {
public:
    CueLaneEdit(bloc::editor::SubtitlesCubit& cues, bloc::editor::CueSelectionCubit& selection,
                bloc::editor::PlaybackCubit& playback, std::function<void(std::size_t)> openEditor)
        : cues_(cues), selection_(selection), playback_(playback), openEditor_(std::move(openEditor)) {}

    void press(CueHit hit, double x, bool ctrl);
    // Canvas x of the pointer now; movements under the click slop are no drag yet.
    void motion(double x, double pps);
    void release(double fps);
    void cancel();
    bool active() const { return hit_.has_value(); }

private:
    bloc::editor::SubtitlesCubit& cues_;
    bloc::editor::CueSelectionCubit& selection_;
    bloc::editor::PlaybackCubit& playback_;
    std::function<void(std::size_t)> openEditor_;
    std::optional<CueHit> hit_;
    double pressX_ = 0, lastX_ = 0;
    bool ctrl_ = false, dragging_ = false;
};

// The add button: an empty cue styled from the style, 2 s from the playhead, one undo step, its
// editor opened. Answers the new cue's index.
std::size_t addCueAtPlayhead(bloc::editor::SubtitlesCubit& cues, bloc::editor::CueSelectionCubit& selection,
                             const bloc::editor::SubtitleStyle& style, std::int64_t playheadFrame, double rate,
                             const std::function<void(std::size_t)>& openEditor);

// The delete-selected button: the selected cues removed as one undo step, the selection cleared.
void deleteSelectedCues(bloc::editor::SubtitlesCubit& cues, bloc::editor::CueSelectionCubit& selection);

}  // namespace talvo::ui::editor::timeline
