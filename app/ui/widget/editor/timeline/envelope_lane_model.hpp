#pragma once
// An audio clip's envelope lane without the toolkit: which envelope a lane shows and its range,
// the lane's geometry, its dots and curve, snapping of point frames, and the edits a double click
// or a dot drag make through the timeline holder. Shared with the keyframe lanes: geometry,
// snapping and the dot searches.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/record_json.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace talvo::ui::editor::timeline {

using bloc::editor::timeline::Points;

inline constexpr double kLaneTop = 14;        // the lanes start under the label bar
inline constexpr double kDotGrab = 10;        // a dot takes the pointer in this square
inline constexpr double kRemoveWithin = 12;   // a double click this close to a dot removes it

struct LaneSpec {
    double min = 0, max = 1;
    std::uint32_t colour = kAudioColour;
    bool centreLine = false;  // exactly when the minimum is below 0
};
LaneSpec laneSpec(AutoLane lane);
const Points& lanePoints(const TimelineClip& clip, AutoLane lane);

// A lane H px high at a zoom and frame rate, over values min..max; x and y local to the lane.
struct LaneGeometry {
    double zoom = 100, rate = 25, height = 1;
    double min = 0, max = 1;
    double xOf(double frame) const { return frame / rate * zoom; }
    // The maximum at the top; values outside the range are held to its edges.
    double yOf(double value) const;
    // Halves away from zero, never below 0.
    double frameAtX(double x) const;
    double valueAtY(double y) const;
};

// The lane's box on the canvas: the clip's box below the label bar.
Rect laneBox(const Rect& clipBox);
// A clip shows its lanes when it is not tiny, its track is unlocked and the tool is select.
bool showsLanes(const Rect& clipBox, bool locked, bool razor);

struct LaneDot {
    std::size_t index = 0;  // in the list the dots were made from
    double x = 0, y = 0;    // lane-local
};
// One dot per point with a finite frame and value.
std::vector<LaneDot> envelopeDots(const Points& points, const LaneGeometry& g);
// The dot whose grab square of `size` holds the point; the last drawn (topmost) of several.
std::optional<LaneDot> dotUnder(const std::vector<LaneDot>& dots, double x, double y, double size = kDotGrab);
// The dot strictly closer than `within`; the earlier one on equal distances.
std::optional<LaneDot> nearestDot(const std::vector<LaneDot>& dots, double x, double y, double within = kRemoveWithin);

struct LinePoint {
    double x = 0, y = 0;
};
// The envelope's line across a lane W wide: flat from the left edge to the first point, through
// every point in list order, flat to the right edge. Only what lies in xFrom..xTo (plus the point
// on either side) is kept, so a long clip costs what shows of it. Empty without finite points.
std::vector<LinePoint> envelopeLine(const Points& points, const LaneGeometry& g, double W, double xFrom = -1e300,
                                    double xTo = 1e300);
// The same line through dots already placed.
std::vector<LinePoint> lineThrough(const std::vector<LaneDot>& dots, double W, double xFrom = -1e300,
                                   double xTo = 1e300);

// What a point frame snaps to, all in frames from the clip's start.
struct SnapContext {
    double clipStart = 0, clipDuration = 0;  // seconds
    double rate = 25, zoom = 100;
    std::int64_t playhead = 0;               // timeline frame
    std::vector<double> guides;              // seconds, in the state's order
    std::vector<double> laneFrames;          // the lane's own points or keyframes, in order
    std::optional<std::size_t> dragged;      // left out of the lane targets
};
SnapContext snapContext(const TimelineState& state, const TimelineClip& clip, double rate, double zoom,
                        std::int64_t playhead);
// The playhead, then the guides (both only inside the clip), then the lane's targets; 8 px in
// frames, inclusive; the first of equally near targets wins.
double snapFrame(double frame, const SnapContext& c);

// A double click and dot drags on one clip's envelope lane, through the holder.
class EnvelopeLaneEdit {
public:
    explicit EnvelopeLaneEdit(bloc::editor::TimelineCubit& timeline) : timeline_(&timeline), scope_(timeline) {}
    // Removes the point near (x, y) or adds one there, snapped; one undo step.
    void doubleClick(const TimelineClip& clip, AutoLane lane, const LaneGeometry& g, SnapContext snap, double x,
                     double y);
    // Opens the drag's one undo step on the point at `index`.
    void start(const TimelineClip& clip, AutoLane lane, std::size_t index);
    // The point at its place at the drag's start moved by the whole drag (dx, dy) so far.
    void moveBy(const LaneGeometry& g, SnapContext snap, double dx, double dy);
    // Puts the points back in frame order and closes the step.
    void end();
    // Closes the step without reordering.
    void cancel();
    std::optional<std::size_t> dragged() const { return index_; }
    const std::string& clipId() const { return clipId_; }

private:
    bloc::editor::TimelineCubit* timeline_;
    GestureScope scope_;
    std::string clipId_;
    AutoLane lane_ = AutoLane::volume;
    std::optional<std::size_t> index_;
    double startFrame_ = 0, startValue_ = 0;
};

}  // namespace talvo::ui::editor::timeline
