/*
 * Converts between pan points and lane pixels, finds the point under the pointer and turns
 * gestures into edits on the timeline holder. A drag runs start, moveTo, then end or cancel;
 * index_ holds the hit point in between, and moveTo does nothing without it.
 */
#include "ui/widget/editor/timeline/track_pan_lane_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor::timeline {

double PanLaneGeometry::xToFrame(double x) const {
    // Written as a negated test so that NaN is refused along with zero and negative zooms.
    if (!(zoom > 0)) return 0;
    // Multiplied first, so 402 px at 100 px/s and 25 fps is exactly 100.5 frames.
    return std::max(0.0, static_cast<double>(bloc::editor::roundToInt(x * rate / zoom)));
}

// Keeps 5 px free at top and bottom: at height 66, pan -1, 0 and 1 give y 5, 33 and 61.
double PanLaneGeometry::panToY(double pan) const { return (std::clamp(pan, -1.0, 1.0) + 1) / 2 * (height - 10) + 5; }

double PanLaneGeometry::yToPan(double y) const {
    if (!(height > 10)) return 0;
    return std::clamp((y - 5) / (height - 10) * 2 - 1, -1.0, 1.0);
}

// The index is the place in the full list, not among the dots, so skipping a non-finite point
// doesn't shift later edits onto the wrong one.
std::vector<LaneDot> panDots(const Points& points, const PanLaneGeometry& g) {
    std::vector<LaneDot> out;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::isfinite(points[i][0]) && std::isfinite(points[i][1]))
            out.push_back({i, g.frameToX(points[i][0]), g.panToY(points[i][1])});
    return out;
}

std::optional<std::size_t> panHit(const Points& points, const PanLaneGeometry& g, double x, double y) {
    for (const auto& d : panDots(points, g))
        if (std::hypot(x - d.x, y - d.y) <= kPanHitRadius) return d.index;
    return std::nullopt;
}

std::vector<LinePoint> panLine(const Points& points, const PanLaneGeometry& g, double W, double xFrom, double xTo) {
    return lineThrough(panDots(points, g), W, xFrom, xTo);
}

void TrackPanLaneEdit::doubleClick(const std::string& trackId, const PanLaneGeometry& g, double x, double y) {
    timeline_->addTrackPanPoint(trackId, g.xToFrame(x), g.yToPan(y));
}

bool TrackPanLaneEdit::secondary(const std::string& trackId, const PanLaneGeometry& g, double x, double y) {
    const auto track = timeline_->current().trackById(trackId);
    if (!track) return false;
    const auto hit = panHit(track->panEnv, g, x, y);
    if (!hit) return false;
    timeline_->removeTrackPanPoint(trackId, static_cast<std::int64_t>(*hit));
    return true;
}

bool TrackPanLaneEdit::start(const std::string& trackId, const PanLaneGeometry& g, double x, double y) {
    const auto track = timeline_->current().trackById(trackId);
    // A miss also clears any index left from before, so later moves have no target.
    index_ = track ? panHit(track->panEnv, g, x, y) : std::nullopt;
    if (!index_) return false;
    trackId_ = trackId;
    scope_.open();
    return true;
}

void TrackPanLaneEdit::moveTo(const PanLaneGeometry& g, double x, double y) {
    if (!index_) return;
    timeline_->dragTrackPanPoint(trackId_, static_cast<std::int64_t>(*index_), g.xToFrame(x), g.yToPan(y));
}

void TrackPanLaneEdit::end() {
    // Sorting waits until the drag is over because index_ addresses the point by position. It runs
    // before the scope closes.
    if (index_) timeline_->sortTrackPanEnv(trackId_);
    index_.reset();
    scope_.close();
}

void TrackPanLaneEdit::cancel() {
    index_.reset();
    scope_.close();
}

}  // namespace talvo::ui::editor::timeline
