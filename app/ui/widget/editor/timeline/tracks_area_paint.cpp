/*
 * Draws the visible part of the tracks canvas with cairo. paintCanvas clips to the viewport, works
 * out which rows are in view, then paints from the bottom up: row backgrounds, range bands, clips,
 * guides, marquee and playhead, with the slot layers run at fixed places between them. Positions
 * start in canvas coordinates and become viewport-local through the scene's localX and localY.
 * Nothing is kept between calls, so the scene must carry all that a redraw needs.
 */
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

#include <algorithm>
#include <cmath>

#include "ui/widget/editor/timeline/clip_view_paint.hpp"
#include "ui/widget/editor/timeline/keyframe_lane_model.hpp"
#include "ui/widget/editor/timeline/ruler_model.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

namespace {

// Pixels a span may reach past either side of the viewport. Edges cut at this distance fall
// outside the clip, so they don't show.
constexpr double kMargin = 16;

// Each layer runs in its own save and restore, so a colour, clip or transform it sets doesn't leak
// into the next one.
void runSlot(const Cr& cr, const CanvasScene& s, CanvasSlot slot) {
    if (!s.slots) return;
    for (const auto& layer : (*s.slots)[static_cast<std::size_t>(slot)]) {
        cr->save();
        layer(cr, s);
        cr->restore();
    }
}

// The fill uses the trimmed span, but the side lines go by the true ends, so a cut band shows no
// false edge. In a view 800 wide, a band from local -500 to 300 is filled from -16 and gets its
// right line alone.
void band(const Cr& cr, const CanvasScene& s, double canvasX, double w, double h, std::uint32_t fill,
          std::uint32_t sides, double sideWidth) {
    auto span = localSpan(s, canvasX, w);
    if (!span) return;
    fillRect(cr, span->first, 0, span->second, h, fill);
    const double x = s.localX(canvasX);
    if (x >= -kMargin) vline(cr, x, 0, h, sideWidth, sides);
    if (x + w <= s.width + kMargin) vline(cr, x + w - sideWidth, 0, h, sideWidth, sides);
}

void paintRowBackground(const Cr& cr, const CanvasScene& s, std::size_t row) {
    const auto& track = *(*s.state->tracks)[row];
    const double H = s.layout.rowHeight;
    const double y = s.localY(static_cast<double>(row) * H);
    const bool subtitle = track.kind == TrackKind::subtitle;
    if (track.locked) fillRect(cr, 0, y, s.width, H, palette::dark, 0.4);
    else fillRect(cr, 0, y, s.width, H, subtitle ? kAccent : trackColour(track.kind), 0.04);
    // The divider takes the row's own last pixel; the next row's background starts below it and
    // doesn't cover it.
    fillRect(cr, 0, y + H - 1, s.width, 1, palette::darkGrey);
}

// Touching clips each under kRunBelow pixels on screen, drawn as one square box: drawn one by one,
// thousands of rounded shapes to a view at the widest zoom cost several frames a redraw.
struct ClipRun {
    // A fresh run has its right end left of its left end, so it counts as closed and flush draws
    // nothing.
    double left = 0, right = -1;
    bool open() const { return right >= left; }
};

// On whole pixels, so its edges stay sharp as the view scrolls.
void paintRun(const Cr& cr, const ClipRun& run, double y, double h, std::uint32_t colour, double opacity) {
    // Rounding outwards keeps the whole run covered: 10.4 to 18.6 becomes 10 to 19, 9 px wide.
    const double left = std::floor(run.left), w = std::ceil(run.right) - left;
    fillRect(cr, left, y, w, h, colour, 0.16 * opacity);
    fillRect(cr, left + 1, y + 1, std::max(w - 2, 0.0), std::min(kLabelBarHeight, std::max(h - 2, 0.0)), colour,
             0.95 * opacity);
    cr->save();
    setColour(cr, colour, opacity);
    cr->set_line_width(1);
    // A 1 px stroke is centred on its path, so the half-pixel shift puts it on one pixel instead
    // of blurring it over two.
    cr->rectangle(left + 0.5, y + 0.5, std::max(w - 1, 0.0), std::max(h - 1, 0.0));
    cr->stroke();
    cr->restore();
}

void paintRowClips(const Cr& cr, const CanvasScene& s, std::size_t row) {
    const auto& track = *(*s.state->tracks)[row];
    if (track.kind == TrackKind::subtitle || !s.index) return;
    const double H = s.layout.rowHeight;
    const double opacity = track.hidden || track.muted ? kHiddenTrackOpacity : 1.0;
    const double pps = s.layout.pps;
    // A clip is drawn at least 8 px wide, so one that ended just left of the view can still reach
    // into it. At 10 px per second and an offset of 100, the search starts at 9.2 s, not 10.
    const double from = (s.hOffset - kMinClipWidth) / pps, to = (s.hOffset + s.width) / pps;
    const bool razor = s.state->tool == bt::TimelineTool::razor;
    const std::uint32_t colour = trackColour(track.kind);
    // The look-ups by id or path are made only when something can be found.
    const bool anySelected = !s.state->selectedIds->empty();
    const bool anyMissing = !s.state->missingMedia->empty();
    const bool anyViews = s.views && s.views->size() > 0;
    // The box is made viewport-local here, which is why the visible range handed on is 0 to the
    // view's width.
    auto lookOf = [&](const TimelineClip& c, bool selected, bool offline) {
        ClipPaint p;
        Rect box = clipRect(c, row, pps, H);
        box.x = s.localX(box.x);
        box.y = s.localY(box.y);
        p.look = {&c, offline ? kOfflineRed : colour, track.kind == TrackKind::audio, track.locked,
                  selected, razor, box, offline};
        p.opacity = opacity;
        p.visibleFrom = 0;
        p.visibleTo = s.width;
        p.offlineText = s.offlineText;
        return p;
    };
    // Clips kept off the engine while their file is missing are drawn where they were saved; they
    // take no clicks, as the engine does not hold them.
    for (const auto& c : *s.state->offlineClips)
        if (c->trackId == track.id && s.state->isOffline(*c) && c->end() >= from && c->start <= to) {
            ClipPaint p = lookOf(*c, false, true);
            p.look.razor = true;  // no trim handles
            paintClip(cr, p);
        }
    const double boxY = s.localY(static_cast<double>(row) * H + kClipInset);
    const double boxH = std::max(H - 2 * kClipInset, 0.0);
    ClipRun run;
    auto flush = [&] {
        if (run.open()) paintRun(cr, run, boxY, boxH, colour, opacity);
        run = {};
    };
    s.index->visit(row, from, to, [&](const TimelineClip& c) {
        const bool selected = anySelected && s.state->isSelected(c.id);
        const bool offline = anyMissing && s.state->isOffline(c);
        // Clips that have something of their own to show, such as a selection, an offline mark, a
        // disabled look or a colour label, are painted singly however narrow they are.
        if (c.duration * pps < kRunBelow && !selected && !offline && c.enabled && !c.colorLabel) {
            const double left = s.localX(c.start * pps);
            // The run goes by the drawn width, so small gaps in time close up. At 1 px per second,
            // clips of 1 s at 0 and 5 s cover 0 to 8 and 5 to 13 and become one box from 0 to 13.
            const double right = left + std::max(c.duration * pps, kMinClipWidth);
            if (run.open() && left <= run.right) {
                run.right = std::max(run.right, right);
            } else {
                flush();
                run = {left, right};
            }
            return;
        }
        // The pending run holds clips that start earlier, so it is painted before this one to keep
        // the stacking in start order.
        flush();
        ClipPaint p = lookOf(c, selected, offline);
        const ClipViewState* v = anyViews ? s.views->find(c.id) : nullptr;
        if (v) {
            p.lane = v->lane;
            // The peaks are lent by pointer, so the view state must stay in place until paintClip
            // returns.
            if (v->peaks) p.peaks = &*v->peaks;
        }
        if (track.kind != TrackKind::audio && !c.effects.empty()) {
            const auto lanes = videoLanes(c);
            p.keyframeLanes = static_cast<int>(lanes.size());
            if (auto a = activeLane(lanes, v ? v->keyframeLane : 0)) p.keyframeLabel = laneLabel(a->parameter().name());
        }
        paintClip(cr, p);
    });
    // A run at the end of the row has no later clip to flush it.
    flush();
}

}  // namespace

// Trimming keeps the huge coordinates of a long, zoomed-in canvas away from cairo, whose number
// range is limited. In a view 800 wide, local -100 to 1000 gives a left of -16 and a width of 832.
std::optional<std::pair<double, double>> localSpan(const CanvasScene& s, double canvasX, double w) {
    const double x = s.localX(canvasX);
    if (!std::isfinite(x) || !std::isfinite(w)) return std::nullopt;
    const double left = std::max(x, -kMargin), right = std::min(x + w, s.width + kMargin);
    if (!(right > left)) return std::nullopt;
    return std::pair{left, right - left};
}

// paintPlayhead takes its place from here too, so the range to invalidate and the strip drawn
// agree.
std::pair<double, double> playheadStrip(const CanvasScene& s, std::int64_t frame) {
    const double x = playheadX(frame, s.layout.fps, s.layout.pps, s.layout.canvasWidth);
    return {s.localX(x) - kPlayheadStrip / 2, kPlayheadStrip};
}

void paintPlayhead(const Cr& cr, const CanvasScene& s) {
    const auto [left, w] = playheadStrip(s, s.playheadFrame);
    if (left > s.width + kMargin || left + w < -kMargin) return;
    const double bottom = std::min(s.localY(s.layout.canvasHeight), s.height);
    const double cx = left + w / 2;
    fillRect(cr, cx - 0.75, s.localY(0), 1.5, bottom - s.localY(0), kAccent);
    // The head is a triangle pointing down, placed by localY, so it scrolls away with the rows.
    const double top = s.localY(-1);
    cr->save();
    setColour(cr, kAccent);
    cr->move_to(left, top);
    cr->line_to(left + w, top);
    cr->line_to(left + w / 2, top + 8);
    cr->close_path();
    cr->fill();
    cr->restore();
}

void paintCanvas(const Cr& cr, const CanvasScene& s) {
    if (!s.state || !(s.width > 0) || !(s.height > 0)) return;
    const auto& st = *s.state;
    const double H = s.layout.rowHeight;
    const double pps = s.layout.pps;
    const double canvasBottom = std::min(s.localY(s.layout.canvasHeight), s.height);
    cr->save();
    cr->rectangle(0, 0, s.width, s.height);
    cr->clip();
    // Rows, only those in view.
    const auto rows = st.tracks->size();
    // Rows cut by the view's edges are included: offset 100, height 200 and rows of 66 give 1 and
    // 5, so rows 1 to 4 are painted. The max with 0 comes before the cast because a negative value
    // has no unsigned index.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(s.vOffset / H)));
    const auto last = std::min(rows, static_cast<std::size_t>(std::max(0.0, std::ceil((s.vOffset + s.height) / H))));
    for (std::size_t r = first; r < last; ++r) paintRowBackground(cr, s, r);
    // Range bands over the canvas's whole height, beneath the clips: laid over them, their tint
    // took the small names on the label bars below 4.5:1.
    for (const auto& r : *st.previewRanges)
        band(cr, s, r->start * pps, std::max((r->end - r->start) * pps, 2.0), canvasBottom, 0x33FFA726, 0xCCFFA726, 1);
    // The 2 px minimum keeps a very short range visible at a low zoom.
    for (const auto& m : *st.rangeMarkers)
        band(cr, s, m->start * pps, std::max((m->end - m->start) * pps, 2.0), canvasBottom, 0x2633D17A, 0x9933D17A, 1);
    for (std::size_t r = first; r < last; ++r) paintRowClips(cr, s, r);
    runSlot(cr, s, CanvasSlot::clipLanes);
    runSlot(cr, s, CanvasSlot::markerFlags);
    runSlot(cr, s, CanvasSlot::subtitleLane);
    for (const auto& g : *st.guides) {
        const double x = s.localX(g->position * pps);
        if (x >= -1 && x <= s.width + 1) vline(cr, x, 0, canvasBottom, 1, kGuideColour);
    }
    if (s.marquee) {
        const Rect& m = *s.marquee;
        if (auto span = localSpan(s, m.x, m.w)) {
            const double y = s.localY(m.y);
            fillRect(cr, span->first, y, span->second, m.h, 0x33448AFF);
            cr->save();
            setColour(cr, 0xFF448AFF);
            cr->set_line_width(1);
            cr->rectangle(span->first + 0.5, y + 0.5, std::max(span->second - 1, 0.0), std::max(m.h - 1, 0.0));
            cr->stroke();
            cr->restore();
        }
    }
    // These layers lie over the guides and the marquee; the playhead comes after them and stays on
    // top.
    runSlot(cr, s, CanvasSlot::dropHover);
    runSlot(cr, s, CanvasSlot::ghosts);
    runSlot(cr, s, CanvasSlot::transitionHover);
    runSlot(cr, s, CanvasSlot::compositions);
    paintPlayhead(cr, s);
    cr->restore();
}

}  // namespace talvo::ui::editor::timeline
