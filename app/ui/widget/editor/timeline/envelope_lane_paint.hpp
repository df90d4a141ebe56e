#pragma once
// Painters of the timeline's automation lanes: a clip's envelope lane, its keyframe lanes and an
// audio track's pan lane, and the canvas layer that lays them over the visible rows. Coordinates
// are local to the surface; (x, y) is a lane's top-left corner.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/widget/editor/timeline/keyframe_lane_model.hpp"
#include "ui/widget/editor/timeline/painters_paint.hpp"
#include "ui/widget/editor/timeline/track_pan_lane_model.hpp"

namespace talvo::ui::editor::timeline {

struct CanvasScene;

// A polyline through lane-local points, `width` px wide.
void paintLaneLine(const Cr& cr, double x, double y, const std::vector<LinePoint>& line, double width,
                   std::uint32_t colour, double alpha = 1.0);
// The 1-px line at half the height, at 25 % of the colour.
void paintCentreLine(const Cr& cr, double x, double y, double W, double H, std::uint32_t colour);
// A 7-px mark of a shape with a 1-px white border, centred on (cx, cy).
void paintLaneDot(const Cr& cr, double cx, double cy, DotShape shape, std::uint32_t colour);

struct EnvelopeLanePaint {
    double x = 0, y = 0, W = 0, H = 0;
    LaneSpec spec;
    std::vector<LinePoint> line;
    std::vector<LaneDot> dots;
};
void paintEnvelopeLane(const Cr& cr, const EnvelopeLanePaint& p);

struct KeyframeLanePaint {
    double x = 0, y = 0, W = 0, H = 0;
    bool centreLine = false;
    std::vector<FaintCurve> faint;
    std::vector<LinePoint> curve;
    std::vector<KeyDot> keys;
    std::vector<HandleDot> handles;
};
void paintKeyframeLane(const Cr& cr, const KeyframeLanePaint& p);

struct PanLanePaint {
    double x = 0, y = 0, W = 0, H = 0;
    double visibleW = 1e300;  // the surface's width
    PanLaneGeometry geometry;
    std::vector<LinePoint> line;  // lane-local
    std::vector<LaneDot> dots;
    std::optional<std::size_t> dragged;
};
void paintPanLane(const Cr& cr, const PanLanePaint& p);

// What the lanes layer needs besides the scene.
struct LanesView {
    const std::set<std::string>* panLanes = nullptr;
    std::optional<std::pair<std::string, std::size_t>> panDragged;  // track id, point index
};
// The lanes of the clips and tracks in view, row by row, at the row's opacity.
void paintLanes(const Cr& cr, const CanvasScene& scene, const LanesView& view);

}  // namespace talvo::ui::editor::timeline
