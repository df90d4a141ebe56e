/*
 * Maps a clip's volume, pan and EQ envelopes to dots and lines in lane pixels and back, and edits
 * their points through the timeline. Frames are counted from the clip's start, and each dot
 * carries the index of its point, which the edits refer to. A drag runs as start, any number of
 * moveBy calls, then end or cancel. moveBy works from the values saved in start, and sorting is
 * requested only in end, because the saved index has to name the same point throughout the drag.
 */
#include "ui/widget/editor/timeline/envelope_lane_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/eq_curve.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor::timeline {

using bloc::editor::EqBand;

namespace {

// Empty for volume and pan; callers rule those two out before they dereference the result.
std::optional<EqBand> bandOf(AutoLane lane) {
    switch (lane) {
        case AutoLane::eqLow: return EqBand::low;
        case AutoLane::eqMid: return EqBand::mid;
        case AutoLane::eqHigh: return EqBand::high;
        default: return std::nullopt;
    }
}

bool finitePoint(const bloc::editor::timeline::Point& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

}  // namespace

LaneSpec laneSpec(AutoLane lane) {
    switch (lane) {
        case AutoLane::volume: return {0, 2, kAudioColour, false};
        case AutoLane::pan: return {-1, 1, kAccent, true};
        default: return {-24, 24, kSelectionBlue, true};
    }
}

const Points& lanePoints(const TimelineClip& clip, AutoLane lane) {
    if (lane == AutoLane::volume) return clip.gainEnv;
    if (lane == AutoLane::pan) return clip.panEnv;
    // Every lane other than volume and pan must be known to bandOf; a new one missing there would
    // dereference an empty optional here.
    return clip.eqEnvFor(bloc::editor::eqBandKey(*bandOf(lane)));
}

// The maximum is at the top: on a 0 to 2 lane 40 px high, 1.5 lies at y = 10. Values outside the
// range stick to the edge, and an empty range gives the middle.
double LaneGeometry::yOf(double value) const {
    const double span = max - min;
    if (!(span > 0)) return height / 2;
    return (1 - std::clamp((value - min) / span, 0.0, 1.0)) * height;
}

// Rounds to a whole frame and stops at 0, with no upper limit. At zoom 100 and rate 48000, x = 50
// is frame 24000.
double LaneGeometry::frameAtX(double x) const {
    return std::max(0.0, static_cast<double>(bloc::editor::roundToInt(x * rate / zoom)));
}

// The inverse of yOf within the range; the height check avoids a division by zero on a collapsed
// lane.
double LaneGeometry::valueAtY(double y) const {
    if (!(height > 0)) return min;
    return std::clamp(min + (1 - y / height) * (max - min), min, max);
}

// A clip box lower than the lane's top offset gets height 0, which the geometry functions and
// moveBy check for.
Rect laneBox(const Rect& clipBox) {
    return {clipBox.x, clipBox.y + kLaneTop, clipBox.w, std::max(clipBox.h - kLaneTop, 0.0)};
}

bool showsLanes(const Rect& clipBox, bool locked, bool razor) { return !isTiny(clipBox.w) && !locked && !razor; }

// Non-finite points are skipped, so a dot's place in the result can differ from its index; use the
// index for edits.
std::vector<LaneDot> envelopeDots(const Points& points, const LaneGeometry& g) {
    std::vector<LaneDot> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (finitePoint(points[i])) out.push_back({i, g.xOf(points[i][0]), g.yOf(points[i][1])});
    return out;
}

std::optional<LaneDot> dotUnder(const std::vector<LaneDot>& dots, double x, double y, double size) {
    // Searched from the end, so the later of two overlapping dots is taken. The target is a square
    // with its edges included.
    for (auto d = dots.rbegin(); d != dots.rend(); ++d)
        if (std::abs(x - d->x) <= size / 2 && std::abs(y - d->y) <= size / 2) return *d;
    return std::nullopt;
}

std::optional<LaneDot> nearestDot(const std::vector<LaneDot>& dots, double x, double y, double within) {
    std::optional<LaneDot> best;
    double bestDistance = within;
    for (const auto& d : dots) {
        const double distance = std::hypot(x - d.x, y - d.y);
        // Strictly less, so a dot exactly at the limit is not hit and the first of two equally
        // near dots stays.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = d;
        }
    }
    return best;
}

std::vector<LinePoint> envelopeLine(const Points& points, const LaneGeometry& g, double W, double xFrom, double xTo) {
    return lineThrough(envelopeDots(points, g), W, xFrom, xTo);
}

// The first and last values are held out to 0 and W. With dots at 100, 500 and 900 and the span
// 550 to 600, the dot at 100 is dropped, while 500 and 900 stay because the segment between them
// crosses the span.
std::vector<LinePoint> lineThrough(const std::vector<LaneDot>& dots, double W, double xFrom, double xTo) {
    std::vector<LinePoint> line;
    if (dots.empty()) return line;
    line.push_back({0, dots.front().y});
    // Uses min and max because a point dragged past its neighbour leaves the dots out of order for
    // a while.
    const auto overlaps = [&](double a, double b) { return std::min(a, b) <= xTo && std::max(a, b) >= xFrom; };
    for (std::size_t i = 0; i < dots.size(); ++i) {
        // A point off the shown span still matters when a segment to it crosses the span.
        const double x = dots[i].x;
        const bool left = i == 0 ? overlaps(0, x) : overlaps(dots[i - 1].x, x);
        const bool right = i + 1 == dots.size() ? overlaps(x, W) : overlaps(x, dots[i + 1].x);
        if (left || right) line.push_back({x, dots[i].y});
    }
    line.push_back({W, dots.back().y});
    return line;
}

// Leaves laneFrames and dragged unset; the edit methods fill them from the current points. Guides
// are in seconds, the playhead in frames.
SnapContext snapContext(const TimelineState& state, const TimelineClip& clip, double rate, double zoom,
                        std::int64_t playhead) {
    SnapContext c;
    c.clipStart = clip.start;
    c.clipDuration = clip.duration;
    c.rate = rate;
    c.zoom = zoom;
    c.playhead = playhead;
    for (const auto& g : *state.guides) c.guides.push_back(g->position);
    return c;
}

double snapFrame(double frame, const SnapContext& c) {
    const double S = static_cast<double>(bloc::editor::roundToInt(c.clipStart * c.rate));
    const double N = static_cast<double>(bloc::editor::roundToInt(c.clipDuration * c.rate));
    // The reach is 8 px expressed in frames: 3840 at zoom 100 and rate 48000. Starting best at T +
    // 1 lets a target at exactly T still count.
    const double T = 8 / c.zoom * c.rate;
    double result = frame, best = T + 1;
    const auto consider = [&](double g) {
        const double d = std::abs(frame - g);
        // Distances are taken from the original frame, so the nearest target wins; on a tie the
        // earlier one stays, in the order playhead, guides, other points.
        if (d <= T && d < best) {
            result = g;
            best = d;
        }
    };
    const auto inside = [&](double g) { return g >= 0 && g <= N; };
    // Timeline positions become clip frames by subtracting the clip's start: playhead 96000 with a
    // start of 48000 is frame 48000. Targets outside the clip are ignored, not clamped.
    const double playhead = static_cast<double>(c.playhead) - S;
    if (inside(playhead)) consider(playhead);
    for (double guide : c.guides) {
        if (!std::isfinite(guide)) continue;
        const double g = static_cast<double>(bloc::editor::roundToInt(guide * c.rate)) - S;
        if (inside(g)) consider(g);
    }
    for (std::size_t i = 0; i < c.laneFrames.size(); ++i) {
        if (c.dragged == i || !std::isfinite(c.laneFrames[i])) continue;
        const double g = static_cast<double>(bloc::editor::roundToInt(c.laneFrames[i]));
        // A point already on this frame would have distance 0 and beat every other target.
        if (g != frame) consider(g);
    }
    return result;
}

void EnvelopeLaneEdit::doubleClick(const TimelineClip& clip, AutoLane lane, const LaneGeometry& g, SnapContext snap,
                                   double x, double y) {
    const Points& points = lanePoints(clip, lane);
    // A dot close to the click is removed; only a click away from the dots adds a point.
    if (auto d = nearestDot(envelopeDots(points, g), x, y)) {
        const auto i = static_cast<std::int64_t>(d->index);
        if (lane == AutoLane::volume) timeline_->removeGainPoint(clip.id, i);
        else if (lane == AutoLane::pan) timeline_->removePanPoint(clip.id, i);
        else timeline_->removeEqPoint(clip.id, *bandOf(lane), i);
        return;
    }
    snap.laneFrames.clear();
    for (const auto& p : points) snap.laneFrames.push_back(p[0]);
    // No point is being moved, so all existing ones may serve as snap targets.
    snap.dragged.reset();
    const double frame = snapFrame(g.frameAtX(x), snap);
    const double value = g.valueAtY(y);
    if (lane == AutoLane::volume) timeline_->addGainPoint(clip.id, frame, value);
    else if (lane == AutoLane::pan) timeline_->addPanPoint(clip.id, frame, value);
    else timeline_->addEqPoint(clip.id, *bandOf(lane), frame, value);
}

void EnvelopeLaneEdit::start(const TimelineClip& clip, AutoLane lane, std::size_t index) {
    const Points& points = lanePoints(clip, lane);
    // A refused start opens no scope and leaves the saved point untouched.
    if (index >= points.size() || !finitePoint(points[index])) return;
    clipId_ = clip.id;
    lane_ = lane;
    index_ = index;
    startFrame_ = points[index][0];
    startValue_ = points[index][1];
    scope_.open();
}

// dx and dy are the total travel since start, not steps since the last call.
void EnvelopeLaneEdit::moveBy(const LaneGeometry& g, SnapContext snap, double dx, double dy) {
    if (!index_ || !(g.height > 0)) return;
    // Fetched anew on each call, since earlier steps may have changed the clip; if it or the point
    // has gone, the step is skipped.
    const auto clip = timeline_->clip(clipId_);
    if (!clip) return;
    const Points& points = lanePoints(*clip, lane_);
    if (*index_ >= points.size()) return;
    snap.laneFrames.clear();
    for (const auto& p : points) snap.laneFrames.push_back(p[0]);
    snap.dragged = index_;
    const double raw = std::max(0.0, static_cast<double>(bloc::editor::roundToInt(startFrame_ + dx / g.zoom * g.rate)));
    const double frame = snapFrame(raw, snap);
    // Upward travel is negative and raises the value: dy = -10 on a 40 px high 0 to 2 lane adds
    // 0.5.
    const double value = std::clamp(startValue_ - dy / g.height * (g.max - g.min), g.min, g.max);
    const auto i = static_cast<std::int64_t>(*index_);
    if (lane_ == AutoLane::volume) timeline_->dragGainPoint(clipId_, i, frame, value);
    else if (lane_ == AutoLane::pan) timeline_->dragPanPoint(clipId_, i, frame, value);
    else timeline_->dragEqPoint(clipId_, *bandOf(lane_), i, frame, value);
}

void EnvelopeLaneEdit::end() {
    if (index_) {
        // Sorted before the scope closes, so the reordering belongs to the drag. Without a started
        // drag only the close remains.
        if (lane_ == AutoLane::volume) timeline_->sortGainEnv(clipId_);
        else if (lane_ == AutoLane::pan) timeline_->sortPanEnv(clipId_);
        else timeline_->sortEqEnv(clipId_, *bandOf(lane_));
    }
    index_.reset();
    scope_.close();
}

// Ends the drag as end does, but requests no sort.
void EnvelopeLaneEdit::cancel() {
    index_.reset();
    scope_.close();
}

}  // namespace talvo::ui::editor::timeline
