#pragma once
// An audio track's pan lane without the toolkit: its geometry over the whole row (full left near
// the top), the first point near the pointer, and the edits double clicks, right clicks and drags
// make through the timeline holder. x counts from the timeline's start, y from the row's top.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/widget/editor/timeline/envelope_lane_model.hpp"

namespace talvo::ui::editor::timeline {

inline constexpr double kPanHitRadius = 10;
inline constexpr double kPanDot = 10;
inline constexpr std::uint32_t kPanLine = kAudioColour;
inline constexpr std::uint32_t kPanDragged = kAccent;

struct PanLaneGeometry {
    double zoom = 100, rate = 25, height = 66;
    double frameToX(double frame) const { return rate > 0 ? frame / rate * zoom : 0; }
    double xToFrame(double x) const;
    double panToY(double pan) const;
    double yToPan(double y) const;
};

// The dots of the points with a finite frame and pan, in list order.
std::vector<LaneDot> panDots(const Points& points, const PanLaneGeometry& g);
// The first point in list order at most 10 px from (x, y); not the nearest.
std::optional<std::size_t> panHit(const Points& points, const PanLaneGeometry& g, double x, double y);
// The lane's line across a row W wide, flat before the first and after the last point.
std::vector<LinePoint> panLine(const Points& points, const PanLaneGeometry& g, double W, double xFrom = -1e300,
                               double xTo = 1e300);

class TrackPanLaneEdit {
public:
    explicit TrackPanLaneEdit(bloc::editor::TimelineCubit& timeline) : timeline_(&timeline), scope_(timeline) {}
    // Adds a point; a double click never removes one.
    void doubleClick(const std::string& trackId, const PanLaneGeometry& g, double x, double y);
    // Removes the point hit by a secondary press; false when none was hit.
    bool secondary(const std::string& trackId, const PanLaneGeometry& g, double x, double y);
    // A drag starting here; opens the undo step only when a point was hit.
    bool start(const std::string& trackId, const PanLaneGeometry& g, double x, double y);
    // The point follows the pointer; nothing snaps.
    void moveTo(const PanLaneGeometry& g, double x, double y);
    void end();
    void cancel();
    std::optional<std::size_t> dragged() const { return index_; }
    const std::string& trackId() const { return trackId_; }

private:
    bloc::editor::TimelineCubit* timeline_;
    GestureScope scope_;
    std::string trackId_;
    std::optional<std::size_t> index_;
};

}  // namespace talvo::ui::editor::timeline
