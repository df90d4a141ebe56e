#pragma once
// Media dragged from the bin onto the tracks canvas, without the toolkit: which row and time a
// point lands on, the hover rectangle, and the drops still waiting for their probe.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor::timeline {

// The time under canvas x, never below 0, on the nearest frame (halves away from zero).
double dropTime(double x, double pps, double fps);
// The row under canvas y; none above the first or below the last track.
std::optional<std::size_t> dropRow(double y, std::size_t rows, double rowHeight);

struct BinDropSpot {
    std::size_t row = 0;
    std::string trackId;
    double at = 0;  // seconds, on a frame
};
std::optional<BinDropSpot> binDropSpot(double x, double y, const List<TimelineTrack>& tracks, double pps,
                                       double rowHeight, double fps);
// Where a clip of `duration` seconds would land, drawn on any track row.
std::optional<Rect> binHoverRect(double x, double y, std::size_t rows, double pps, double rowHeight, double fps,
                                 double duration);

struct PendingDrop {
    std::uint64_t id = 0;
    double at = 0;
    std::shared_ptr<BinDrag> drag;
    std::string trackId;
};
struct DropGhost {
    std::string label;
    Rect rect;
};

// The canvas's media drops: the hover point and payload, and the drops waiting for their probe.
// A drop goes on when its canvas goes; only the redraws stop.
class BinDrops {
public:
    explicit BinDrops(std::function<void()> redraw);
    ~BinDrops();
    BinDrops(const BinDrops&) = delete;
    BinDrops& operator=(const BinDrops&) = delete;

    // The pointer moved over the canvas (canvas coordinates) carrying `drag`.
    void hover(double x, double y, std::shared_ptr<BinDrag> drag);
    void leave();
    // The drop itself: the ghost at once, then the clip once the probe has answered.
    pyrane::core::Task<> accept(bloc::editor::TimelineCubit& timeline, double x, double y,
                                std::shared_ptr<BinDrag> drag, const List<TimelineTrack>& tracks, double pps,
                                double rowHeight, double fps);

    std::optional<std::pair<double, double>> hoverPoint() const;
    std::shared_ptr<BinDrag> hoverDrag() const;
    const std::vector<PendingDrop>& pending() const;
    std::optional<Rect> hoverRect(std::size_t rows, double pps, double rowHeight, double fps) const;
    // Ghosts of the pending drops whose track still exists.
    std::vector<DropGhost> ghosts(const List<TimelineTrack>& tracks, double pps, double rowHeight) const;

private:
    struct Shared;
    static pyrane::core::Task<> place(std::shared_ptr<Shared> shared, bloc::editor::TimelineCubit& timeline,
                                      PendingDrop drop);
    std::shared_ptr<Shared> shared_;
};

// A transition family dragged from the transitions panel: applied to the clip under the pointer.
enum class TransitionDrop { nothing, applied, refused };
// The clip a family would go on at canvas (x, y), as the hover shows it.
std::optional<std::string> transitionDropClip(const TimelineState& state, double x, double y, double pps,
                                              double rowHeight);
// The hovered clip's extent in canvas coordinates; none when the clip or its track has gone.
std::optional<Rect> transitionHoverRect(const TimelineState& state, const std::string& clipId, double pps,
                                        double rowHeight);
// Empty canvas: nothing, and nothing to say. Otherwise the holder's answer; a frame rate that is not
// positive counts as 25.
TransitionDrop acceptTransitionDrop(bloc::editor::TimelineCubit& timeline, double x, double y,
                                    bloc::editor::timeline::TransitionFamily family, double pps, double rowHeight,
                                    double fps);

}  // namespace talvo::ui::editor::timeline
