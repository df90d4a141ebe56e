/*
 * Paints the automation lanes over the timeline's rows: envelope or keyframe lanes inside clips,
 * and pan lanes across whole audio rows. paintLanes picks the visible rows and clips, clipLanes
 * builds one clip's lane, and paintPanLane draws a prepared pan lane. Positions are computed in
 * lane or row coordinates and shifted to the surface when drawn, with a 16 px margin so shapes cut
 * by an edge still appear.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/envelope_lane_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

void paintPanLane(const Cr& cr, const PanLanePaint& p) {
    const auto& g = p.geometry;
    // Only the part over the surface is filled: a row can be far wider than it.
    const double left = std::max(p.x, -16.0), right = std::min(p.x + p.W, p.visibleW + 16);
    if (right > left) {
        fillRect(cr, left, p.y, right - left, p.H, palette::nearBlack, 0.45);
        // The centre line marks pan 0; flooring its offset within the row avoids a fractional
        // position from panToY.
        fillRect(cr, left, p.y + std::floor(g.panToY(0)), right - left, 1, palette::darkGrey);
    }
    const TextStyle letters{.px = 7, .monospace = true, .weight = 400, .colour = palette::grey};
    if (p.x + 2 > -16) {
        drawText(cr, "L", p.x + 2, p.y + g.panToY(-1), letters);
        drawText(cr, "R", p.x + 2, p.y + g.panToY(1) - 8, letters);
    }
    if (p.line.empty()) return;
    paintLaneLine(cr, p.x, p.y, p.line, 1.6, kPanLine);
    for (const auto& d : p.dots) {
        cr->save();
        cr->arc(p.x + d.x, p.y + d.y, kPanDot / 2, 0, 2 * std::numbers::pi);
        setColour(cr, p.dragged == d.index ? kPanDragged : kPanLine);
        // Preserving the path lets the same circle be outlined in white afterwards.
        cr->fill_preserve();
        setColour(cr, palette::white);
        cr->set_line_width(1);
        cr->stroke();
        cr->restore();
    }
}

namespace {

constexpr double kCut = 16;

void clipLanes(const Cr& cr, const CanvasScene& s, const TimelineClip& c, std::size_t row, bool audio) {
    const Layout& l = s.layout;
    Rect box = clipRect(c, row, l.pps, l.rowHeight);
    if (!showsLanes(box, false, s.state->tool == bt::TimelineTool::razor)) return;
    const Rect lane = laneBox(box);
    // The viewport's left edge lies at -x in lane coordinates. With x = -300 and a surface 800
    // wide, the span is 284 to 1116.
    const double x = s.localX(lane.x), y = s.localY(lane.y);
    // Lane-local span of the viewport.
    const double from = -x - kCut, to = s.width - x + kCut;
    const ClipViewState* v = s.views ? s.views->find(c.id) : nullptr;
    if (audio) {
        const AutoLane which = v ? v->lane : AutoLane::volume;
        EnvelopeLanePaint p{x, y, lane.w, lane.h, laneSpec(which), {}, {}};
        const LaneGeometry g{l.pps, l.fps, lane.h, p.spec.min, p.spec.max};
        const Points& points = lanePoints(c, which);
        // The line is built from all the points, not just the visible dots, so a segment whose
        // ends are both off screen can still cross the view.
        p.line = envelopeLine(points, g, lane.w, from, to);
        for (const auto& d : envelopeDots(points, g))
            if (d.x >= from && d.x <= to) p.dots.push_back(d);
        paintEnvelopeLane(cr, p);
        return;
    }
    const auto lanes = videoLanes(c);
    if (lanes.empty()) return;
    const int index = v ? v->keyframeLane : 0;
    const auto n = static_cast<int>(lanes.size());
    // Wraps any stored index into range, negatives included: with 3 lanes, 3 gives 0 and -1 gives
    // 2. The empty check above keeps n from being zero.
    const auto active = static_cast<std::size_t>(((index % n) + n) % n);
    const KeyframeLane& a = lanes[active];
    KeyframeLanePaint p;
    p.x = x, p.y = y, p.W = lane.w, p.H = lane.h;
    p.faint = faintCurves(c, lanes, active, l.pps, l.fps, lane.h, lane.w, from, to);
    // A zero line makes sense only where the parameter's range has values on both sides of zero.
    p.centreLine = a.parameter().min < 0 && 0 < a.parameter().max;
    if (const Keyframes* keys = laneCurve(c, a)) {
        const auto g = keyframeGeometry(a, l.pps, l.fps, lane.h);
        p.curve = curveSamples(*keys, g, lane.w, 2, from, to);
        for (const auto& k : keyDots(*keys, g))
            if (k.x >= from && k.x <= to) p.keys.push_back(k);
        p.handles = handleDots(*keys, g);
    } else {
        p.centreLine = false;  // an empty lane draws nothing
    }
    paintKeyframeLane(cr, p);
}

}  // namespace

void paintLanes(const Cr& cr, const CanvasScene& s, const LanesView& view) {
    if (!s.state || !s.index) return;
    const auto& st = *s.state;
    const Layout& l = s.layout;
    const double H = l.rowHeight;
    const auto rows = st.tracks->size();
    // Rows from first up to but not including last touch the view. With 66 px rows, an offset of
    // 100 and a height of 300, that is rows 1 to 6. Clamping at zero comes before the cast because
    // converting a negative double to an unsigned type is undefined.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(s.vOffset / H)));
    const auto last = std::min(rows, static_cast<std::size_t>(std::max(0.0, std::ceil((s.vOffset + s.height) / H))));
    // Pixels divided by pixels per second give a time range. The left end reaches back by the
    // minimum clip width, as a very short clip may be drawn wider than its duration.
    const double from = (s.hOffset - kMinClipWidth) / l.pps, to = (s.hOffset + s.width) / l.pps;
    for (std::size_t row = first; row < last; ++row) {
        const auto& track = *(*st.tracks)[row];
        if (track.kind == TrackKind::subtitle) continue;
        const bool audio = track.kind == TrackKind::audio;
        const bool pan = audio && view.panLanes && view.panLanes->contains(track.id);
        // A lock hides the clips' lanes but not an open pan lane.
        if (track.locked && !pan) continue;
        const bool dim = track.hidden || track.muted;
        cr->save();
        if (dim) {
            cr->rectangle(0, s.localY(row * H), s.width, H);
            cr->clip();
            // A dimmed row is drawn into a group and faded once as a whole, so overlapping lines
            // and dots don't show through each other. The clip confines the group to this row, and
            // it must be popped before the restore that lifts the clip.
            cr->push_group();
        }
        if (!track.locked)
            s.index->visit(row, from, to, [&](const TimelineClip& c) { clipLanes(cr, s, c, row, audio); });
        if (pan) {
            PanLanePaint p;
            p.x = s.localX(0), p.y = s.localY(row * H), p.W = l.canvasWidth, p.H = H;
            p.geometry = {l.pps, l.fps, H};
            // Pan points count x from the timeline's start, so the visible span begins at hOffset,
            // not at a clip's edge.
            p.line = panLine(track.panEnv, p.geometry, l.canvasWidth, s.hOffset - kCut, s.hOffset + s.width + kCut);
            for (const auto& d : panDots(track.panEnv, p.geometry))
                if (d.x >= s.hOffset - kCut && d.x <= s.hOffset + s.width + kCut) p.dots.push_back(d);
            if (view.panDragged && view.panDragged->first == track.id) p.dragged = view.panDragged->second;
            p.visibleW = s.width;
            paintPanLane(cr, p);
        }
        if (dim) {
            cr->pop_group_to_source();
            cr->paint_with_alpha(kHiddenTrackOpacity);
        }
        cr->restore();
    }
}

}  // namespace talvo::ui::editor::timeline
