/*
 * Turns pointer input on the tracks canvas into edits, selection and seeks, with free functions
 * for snapping, zooming, following and the empty-area menu. In CanvasGestures, press records what
 * was hit, motion turns the tap into a drag once it has gone far enough, and release or cancel
 * ends it. Edits go to the timeline cubit and seeks to the playback cubit, while GestureScope
 * brackets the many steps of one move or trim. setView must supply the current layout, offsets and
 * index first, as hit tests rely on them. A plain click on a clip waits for clickTimeout, so that
 * a second press can replace it.
 */
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

#include <algorithm>
#include <cmath>

#include "ui/widget/editor/timeline/keyframe_lane_model.hpp"
#include "ui/widget/editor/timeline/trim_fade_model.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;

// --- Snapping ---

std::vector<double> snapPoints(const TimelineState& s, double playhead, std::string_view exceptClipId) {
    // Time 0 and the playhead are targets even on an empty timeline. The reserve leaves out clip
    // markers, so it is a starting size and not a limit.
    std::vector<double> out{0.0, playhead};
    out.reserve(2 + 2 * s.clips->size() + s.guides->size());
    // The clips linked to the dragged one move and trim with it: as targets they would hold it.
    std::optional<std::string> group;
    for (const auto& c : *s.clips)
        if (c->id == exceptClipId) group = c->groupId;
    // A linked clip on a locked track counts as standing still, so it stays a target.
    const auto moving = [&](const TimelineClip& c) {
        return c.id == exceptClipId || (group && c.groupId == group && !s.isLocked(c.trackId));
    };
    for (const auto& c : *s.clips) {
        if (moving(*c) || !placeable(*c)) continue;
        out.push_back(c->start);
        out.push_back(c->start + c->duration);
        // Marker positions count from the clip's start: a marker at 2 in a clip that starts at 10
        // is a target at 12.
        for (const auto& m : c->markers) out.push_back(c->start + m.position);
    }
    for (const auto& g : *s.guides) out.push_back(g->position);
    return out;
}

// Either end of the clip may catch a target, and the nearest catch wins; on a tie the first found
// stays. The reach is set in pixels and divided by pps, so it feels the same at any zoom. A 4 s
// clip dragged to 9.9 ends at 13.9, so a target at 14 within reach puts its start at 10.
double snapMove(const std::vector<double>& points, double start, double duration, double pps) {
    double best = kSnapPixels / pps;
    double result = start;
    for (double p : points) {
        if (std::abs(start - p) < best) {
            best = std::abs(start - p);
            result = p;
        }
        if (std::abs(start + duration - p) < best) {
            best = std::abs(start + duration - p);
            result = p - duration;
        }
    }
    // Catching a target with the end can push the start below 0: a 5 s clip whose end snaps to 3
    // would start at -2, and is held at 0.
    return result < 0 ? 0 : result;
}

// With no target in reach the time comes back unchanged, and unlike snapMove a negative one isn't
// raised to 0.
double snapEdge(const std::vector<double>& points, double time, double pps) {
    double best = kSnapPixels / pps;
    double result = time;
    for (double p : points)
        if (std::abs(time - p) < best) {
            best = std::abs(time - p);
            result = p;
        }
    return result;
}

// --- Gesture bracket ---

void GestureScope::open(std::optional<std::string> movedClipId) {
    // An open bracket is closed first, so that begin and end calls to the timeline stay paired.
    if (open_) close();
    timeline_->beginEdit();
    timeline_->beginGesture();
    open_ = true;
    moved_ = std::move(movedClipId);
}

void GestureScope::close() {
    if (!open_) return;
    // The flag is cleared and the id taken before the timeline is called, so a close() reached
    // again from inside those calls returns at once. The move is finalised while the gesture is
    // still open.
    open_ = false;
    if (auto id = std::exchange(moved_, std::nullopt)) timeline_->finalizeMove(*id);
    timeline_->endGesture();
}

// --- Wheel, zoom, follow ---

WheelMove wheelAmounts(double dx, double dy, bool shift) {
    // A plain wheel step scrolls sideways and Shift sends it to the rows. A horizontal amount of
    // its own wins over both: (0, 3) gives h 3, or v 3 with Shift, while (2, 3) gives h 2 and no
    // v.
    WheelMove m;
    m.h = dx != 0 ? dx : (!shift ? dy : 0);
    m.v = shift && dx == 0 ? dy : 0;
    return m;
}

// One step in and one step out multiply to 1 and cancel out. A dy of 0 falls on the zoom-out side.
double zoomFactor(double dy) { return dy < 0 ? kZoomFactor : 1 / kZoomFactor; }

double zoomAnchorOffset(double o, double c, double oldPps, double newPps, double maxExtent) {
    if (!(oldPps > 0) || !(c >= 0)) return o;
    // Keeps the time under the pointer in place: o + c is its canvas x, turned into seconds at the
    // old zoom and back into pixels at the new. With o 100, c 50 and a change from 10 to 20 px per
    // second, that is 15 s, then 300 px, so the offset becomes 250.
    const double next = std::max((o + c) / oldPps * newPps - c, 0.0);
    return clampLow(next, 0.0, maxExtent);
}

std::optional<double> followOffset(std::int64_t position, double rate, double pps, double offset, double viewport,
                                   double maxExtent) {
    if (!(viewport > 0)) return std::nullopt;
    const double x = static_cast<double>(position) / fpsOf(rate) * pps;
    if (!std::isfinite(x)) return std::nullopt;
    // The view moves only once the playhead has left it, and then puts the playhead a tenth of the
    // width from the left edge. With offset 0 and a viewport of 1000, a playhead at 1200 gives
    // 1100. No value means no scrolling is needed.
    const double target = (x < offset || x > offset + viewport) ? std::max(x - 0.1 * viewport, 0.0) : offset;
    if (target == offset) return std::nullopt;
    return clampLow(target, 0.0, maxExtent);
}

// The built window has one viewport of slack on each side, so a rebuild after half of it still
// leaves half in hand.
bool needsRebuild(double offset, double lastBuilt, double viewport) {
    return std::abs(offset - lastBuilt) > 0.5 * viewport;
}

// --- Marquee, empty menu ---

void selectInRect(const Rect& r, bool additive, double pps, double rowHeight, be::TimelineCubit& timeline) {
    const auto& s = timeline.current();
    const auto n = static_cast<std::int64_t>(s.tracks->size());
    if (n == 0) return;
    const auto rowOf = [&](double y) -> std::int64_t {
        if (!(rowHeight > 0)) return 0;
        // The row is saturated to an integer before the clamp, so a coordinate far off the canvas
        // lands on the first or last row instead of overflowing.
        return std::clamp<std::int64_t>(be::saturatingInt(std::floor(y / rowHeight)), 0, n - 1);
    };
    const auto first = rowOf(r.y), last = rowOf(r.bottom());
    const double left = r.x / pps, right = r.right() / pps;
    bt::IdSet ids;
    for (const auto& c : *s.clips) {
        if (!placeable(*c)) continue;
        std::int64_t row = -1;
        // Only the rows under the rectangle are searched; a clip on any other track keeps -1 and
        // is passed over.
        for (std::int64_t i = first; i <= last; ++i)
            if ((*s.tracks)[static_cast<std::size_t>(i)]->id == c->trackId) row = i;
        if (row < 0) continue;
        // Both comparisons are strict, so touching isn't enough: a clip from 2 to 5 s isn't taken
        // by a rectangle that begins at 5 s.
        if (c->start < right && c->start + c->duration > left) ids.add(c->id);
    }
    timeline.selectMany(ids, additive);
}

std::optional<EmptyMenu> emptyMenuAt(const TimelineState& s, double x, double y, double pps, double rowHeight) {
    // The negated comparisons also turn away NaN, which must not reach the cast to an index below.
    if (!(rowHeight > 0) || !(y >= 0)) return std::nullopt;
    const double row = std::floor(y / rowHeight);
    if (!(row < static_cast<double>(s.tracks->size()))) return std::nullopt;
    const auto& track = *(*s.tracks)[static_cast<std::size_t>(row)];
    EmptyMenu m{track.id, x / pps, {}};
    // A locked track disables the two items that act on that track; the one for all tracks stays
    // enabled.
    m.items = {{"remove_space", "timeline_remove_space", !track.locked},
               {"remove_all_spaces", "timeline_remove_all_spaces", !track.locked},
               {"remove_space_all_tracks", "timeline_remove_space_all_tracks", true}};
    return m;
}

void runEmptyMenu(const EmptyMenu& menu, std::string_view value, be::TimelineCubit& timeline) {
    // The enabled flags date from when the menu was built, so a lock changed since then isn't seen
    // here.
    for (const auto& item : menu.items)
        if (item.value == value && !item.enabled) return;
    if (value == "remove_space") timeline.removeSpace(menu.trackId, menu.time);
    else if (value == "remove_all_spaces") timeline.removeAllSpacesAfter(menu.trackId, menu.time);
    else if (value == "remove_space_all_tracks") timeline.removeSpaceAllTracks(menu.time);
}

// --- Canvas ---

CanvasGestures::CanvasGestures(be::TimelineCubit& timeline, be::PlaybackCubit& playback, CanvasRequests requests)
    : timeline_(&timeline), playback_(&playback), requests_(std::move(requests)), scope_(timeline) {}

// Ends a running drag, so the timeline isn't left inside an open gesture. Both cubits must
// therefore outlive this object.
CanvasGestures::~CanvasGestures() { cancel(); }

void CanvasGestures::setView(const Layout& layout, double hOffset, double vOffset, const ClipIndex& index,
                             ClipViewStates& states) {
    layout_ = layout;
    hOffset_ = hOffset;
    vOffset_ = vOffset;
    // Index and view states are kept as pointers, so they must live until the next setView or the
    // end of this object.
    index_ = &index;
    states_ = &states;
}

// Takes canvas coordinates, not viewport ones. The playhead strip is tested before the clips, so
// it can be grabbed where it crosses them. A negative or non-finite point gives the default Hit.
Hit CanvasGestures::hitTest(double cx, double cy) const {
    Hit h;
    if (!std::isfinite(cx) || !std::isfinite(cy) || cx < 0 || cy < 0) return h;
    const auto& s = timeline_->current();
    const double px = playheadX(playback_->state().position, layout_.fps, layout_.pps, layout_.canvasWidth);
    if (cx >= px - kPlayheadStrip / 2 && cx < px + kPlayheadStrip / 2 && cy < layout_.canvasHeight) {
        h.region = Region::playhead;
        // The razor cuts through the line: over a clip the press is the clip's.
        if (s.tool != bt::TimelineTool::razor) return h;
        Hit under = clipHit(cx, cy);
        return under.clip ? under : h;
    }
    return clipHit(cx, cy);
}

Hit CanvasGestures::clipHit(double cx, double cy) const {
    Hit h;
    const auto& s = timeline_->current();
    h.region = Region::empty;
    if (!index_ || !(cy < layout_.rowsHeight)) return h;
    const auto row = static_cast<std::size_t>(std::floor(cy / layout_.rowHeight));
    if (row >= s.tracks->size()) return h;
    const auto& track = *(*s.tracks)[row];
    if (track.kind == TrackKind::subtitle) return h;
    // The drawn minimum width is passed as seconds, so a short clip can be hit over its whole box:
    // at 4 px per second, 8 px are 2 s, even for a clip of 0.5 s.
    const TimelineClip* clip = index_->at(row, cx / layout_.pps, kMinClipWidth / layout_.pps);
    if (!clip) return h;
    const Rect box = clipRect(*clip, row, layout_.pps, layout_.rowHeight);
    // The inset strips above and below the box count as empty canvas.
    if (!(cy >= box.y && cy < box.bottom())) return h;
    h.clip = clip;
    h.row = row;
    h.locked = track.locked;
    ClipLook look{clip, trackColour(track.kind), track.kind == TrackKind::audio, track.locked,
                  s.isSelected(clip->id), s.tool == bt::TimelineTool::razor, box};
    // With the razor the whole box is body, so a cut can land where handles and label controls
    // would be. With other tools the handles are tested first and win where they overlap the label
    // bar.
    if (!look.razor) {
        if (hasHandles(look)) {
            if (handleRect(box, true).contains(cx, cy)) return h.region = Region::handleLeft, h;
            if (handleRect(box, false).contains(cx, cy)) return h.region = Region::handleRight, h;
        }
        const double barTop = box.y + labelBarTop(*clip);
        if (!isTiny(box.w) && cy >= barTop && cy < barTop + kLabelBarHeight) {
            const ClipViewState* vs = states_ ? states_->find(clip->id) : nullptr;
            const int keyframeLanes = look.audio ? 0 : static_cast<int>(videoLanes(*clip).size());
            // The row is built from the view state's lane and the keyframe lane count, as
            // paintRowClips does for drawing. The two must change together, or presses would no
            // longer match what is shown.
            for (const auto& item : labelRow(look, vs ? vs->lane : AutoLane::volume, keyframeLanes, box.w)) {
                // A locked clip's speed item isn't a control, so a press on it falls through to
                // the body.
                const bool control = item.kind == LabelItemKind::fade || item.kind == LabelItemKind::lane ||
                                     item.kind == LabelItemKind::keyframes ||
                                     (item.kind == LabelItemKind::speed && !look.locked);
                if (control && cx >= box.x + item.x && cx < box.x + item.x + item.w) {
                    h.region = Region::labelControl;
                    h.control = item.kind;
                    return h;
                }
            }
        }
    }
    h.region = Region::clipBody;
    return h;
}

std::string_view CanvasGestures::cursorAt(double x, double y) const {
    const Hit h = hitTest(canvasX(x), canvasY(y));
    switch (h.region) {
        case Region::playhead:
        case Region::handleLeft:
        case Region::handleRight: return "ew-resize";
        case Region::labelControl: return "pointer";
        case Region::clipBody:
            if (h.locked) return "not-allowed";
            return timeline_->current().tool == bt::TimelineTool::razor ? "crosshair" : "grab";
        default: return "default";
    }
}

// Looks the clip up afresh by id, because an edit can replace the clip that pressHit_ points to.
// The result is null once the clip is gone, and is good only while the current state holds it.
const TimelineClip* CanvasGestures::live() const {
    const auto c = be::byId(*timeline_->current().clips, clipId_);
    return c.get();
}

void CanvasGestures::press(const Pointer& p) {
    // A further press during a drag is ignored, while one during a tap starts over.
    if (kind_ != Kind::idle && kind_ != Kind::tap) return;
    const double cx = canvasX(p.x), cy = canvasY(p.y);
    pressHit_ = hitTest(cx, cy);
    pressAt_ = p;
    lastX_ = p.x;
    kind_ = Kind::tap;
    clipId_ = pressHit_.clip ? pressHit_.clip->id : std::string{};
    const auto& s = timeline_->current();
    if (p.presses >= 2 && p.button == 1) {
        // The second press drops the click waiting from the first, so clickTimeout finds nothing
        // to do.
        pendingClick_.reset();
        if (pressHit_.region == Region::clipBody && s.tool == bt::TimelineTool::select) doubleClick(*pressHit_.clip);
        kind_ = Kind::idle;
        return;
    }
    // The selection shows on the press; only the seek of a click waits for a possible second one.
    const bool onClip = pressHit_.region == Region::clipBody || pressHit_.region == Region::handleLeft ||
                        pressHit_.region == Region::handleRight;
    // A clip that is already selected is left alone until the press proves to be a plain click.
    // With Ctrl the selection waits for release, which toggles it.
    if (onClip && pressHit_.clip && p.button == 1 && !p.ctrl && s.tool == bt::TimelineTool::select &&
        !s.isSelected(clipId_))
        timeline_->select(clipId_);
    switch (pressHit_.region) {
        case Region::playhead:
            if (p.button != 1) break;
            // The playhead drag begins on the press itself and needs no threshold.
            playheadDrag_.begin(playback_->state().position);
            kind_ = Kind::playhead;
            return;
        case Region::clipBody:
            if (p.button == 3) {
                // The clip menu belongs to the select tool; with the razor a secondary press does nothing.
                if (s.tool != bt::TimelineTool::select) {
                    kind_ = Kind::idle;
                    return;
                }
                if (!s.isSelected(clipId_)) timeline_->select(clipId_);
                if (requests_.clipMenu) requests_.clipMenu(clipId_, p.x, p.y);
                kind_ = Kind::idle;
                return;
            }
            if (p.button == 1 && s.tool == bt::TimelineTool::razor) {
                // Near the playhead the cut is on its frame, as a move snaps to it.
                const double playhead = playheadSeconds(playback_->state());
                timeline_->splitAt(clipId_, snapEdge({playhead}, cx / layout_.pps, layout_.pps));
                // The cut is made on the press, so going idle keeps a following motion from
                // starting a drag.
                kind_ = Kind::idle;
                return;
            }
            break;
        default: break;
    }
}

// Runs once, when a tap passes the threshold, and goes by where the press landed rather than where
// the pointer is now. A press that can't become a drag goes idle, so its release is no click
// either.
void CanvasGestures::startDrag(const Pointer& p) {
    const auto& s = timeline_->current();
    switch (pressHit_.region) {
        case Region::playhead: return;
        case Region::clipBody: {
            if (pressAt_.button != 1 || pressHit_.locked || s.tool != bt::TimelineTool::select) {
                kind_ = Kind::idle;
                return;
            }
            const TimelineClip* c = live();
            if (!c) {
                kind_ = Kind::idle;
                return;
            }
            // A click still waiting from before would otherwise select and seek in the middle of
            // this drag.
            pendingClick_.reset();
            scope_.open(clipId_);
            // Start time and row are noted once, as moveTo measures the whole way from the press
            // and not step by step.
            dragStartTime_ = c->start;
            startTrackIndex_.reset();
            for (std::size_t i = 0; i < s.tracks->size(); ++i)
                if ((*s.tracks)[i]->id == c->trackId) startTrackIndex_ = i;
            kind_ = Kind::move;
            moveTo(p);
            return;
        }
        case Region::handleLeft:
        case Region::handleRight:
            if (pressAt_.button != 1) break;
            pendingClick_.reset();
            scope_.open();
            kind_ = Kind::trim;
            // Trimming goes by steps, so the first step is counted from the press and includes the
            // distance covered below the threshold.
            lastX_ = pressAt_.x;
            moveTo(p);
            return;
        case Region::empty:
            if (pressAt_.button != 1) break;
            kind_ = Kind::marquee;
            marquee_ = Rect{canvasX(pressAt_.x), canvasY(pressAt_.y), 0, 0};
            moveTo(p);
            return;
        default: break;
    }
    kind_ = Kind::idle;
}

void CanvasGestures::moveTo(const Pointer& p) {
    const auto& s = timeline_->current();
    switch (kind_) {
        case Kind::move: {
            const TimelineClip* c = live();
            if (!c) return finish();
            const double offX = p.x - pressAt_.x, offY = p.y - pressAt_.y;
            // The full offset is added to the noted start, so one snap doesn't shift the next
            // result: 50 px at 10 px per second from 12 s gives 17 s before snapping.
            const double candidate = dragStartTime_ + offX / layout_.pps;
            const auto points = snapPoints(s, playheadSeconds(playback_->state()), clipId_);
            const double start = snapMove(points, candidate, c->duration, layout_.pps);
            const auto n = static_cast<std::int64_t>(s.tracks->size());
            if (n == 0) return;
            // The row changes after half a row height: at 66 px, a drag of 30 px rounds to 0 and
            // one of 40 px to 1.
            const auto shift = be::saturatingInt(std::round(offY / layout_.rowHeight));
            const std::int64_t from = startTrackIndex_ ? static_cast<std::int64_t>(*startTrackIndex_) : -1;
            const auto target = std::clamp<std::int64_t>(from + shift, 0, n - 1);
            timeline_->moveClip(clipId_, (*s.tracks)[static_cast<std::size_t>(target)]->id, start);
            return;
        }
        case Kind::trim: {
            const TimelineClip* c = live();
            if (!c) return finish();
            // The clip already carries the earlier steps, so only the distance since the last
            // event is added: 5 px at 10 px per second is 0.5 s.
            const double delta = (p.x - lastX_) / layout_.pps;
            lastX_ = p.x;
            const auto points = snapPoints(s, playheadSeconds(playback_->state()), clipId_);
            if (pressHit_.region == Region::handleLeft)
                timeline_->trimStart(clipId_, snapEdge(points, c->start + delta, layout_.pps));
            else
                timeline_->trimEnd(clipId_, snapEdge(points, c->start + c->duration + delta, layout_.pps));
            return;
        }
        case Kind::playhead: {
            const double dx = p.x - lastX_;
            lastX_ = p.x;
            const auto& pb = playback_->state();
            if (auto f = playheadDrag_.update(dx, layout_.pps, layout_.fps, pb.position, pb.frames)) playback_->scrubTo(*f);
            return;
        }
        case Kind::marquee: {
            const double x0 = canvasX(pressAt_.x), y0 = canvasY(pressAt_.y);
            const double x1 = canvasX(p.x), y1 = canvasY(p.y);
            // The smaller corner and the absolute differences give a proper rectangle whichever
            // way the pointer is dragged.
            marquee_ = Rect{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
            if (requests_.redraw) requests_.redraw();
            return;
        }
        default: return;
    }
}

void CanvasGestures::motion(const Pointer& p) {
    if (kind_ == Kind::idle) return;
    if (kind_ == Kind::tap) {
        if (pressHit_.region == Region::playhead) {
            kind_ = Kind::playhead;
        } else {
            // The distance is a straight line from the press, so a slight tremor doesn't turn a
            // click into a drag.
            if (std::hypot(p.x - pressAt_.x, p.y - pressAt_.y) < threshold_) return;
            startDrag(p);
            return;
        }
    }
    moveTo(p);
}

// Shared end of every drag. Closing a scope that was never opened does nothing, so it also serves
// the marquee and the playhead. The kind is read first because it is reset before the marquee is
// cleared.
void CanvasGestures::finish() {
    const bool wasMarquee = kind_ == Kind::marquee;
    scope_.close();
    playheadDrag_.end();
    kind_ = Kind::idle;
    if (wasMarquee || marquee_) {
        marquee_.reset();
        if (requests_.redraw) requests_.redraw();
    }
}

void CanvasGestures::seekEmpty(double cx) {
    // A click beyond the canvas's end seeks to its last second, and one before 0 to the start.
    const double t = clampLow(cx / layout_.pps, 0.0, layout_.totalSeconds);
    (void)playback_->seek(frameOf(t));
    timeline_->select(std::nullopt);
}

void CanvasGestures::release(const Pointer& p) {
    const Kind k = kind_;
    if (k == Kind::marquee && marquee_) {
        // Copied because finish() clears marquee_. A rectangle of at most 3 px both ways selects
        // nothing, while a thin one of 200 by 2 still counts.
        const Rect r = *marquee_;
        if (!(r.w <= 3 && r.h <= 3)) selectInRect(r, p.ctrl, layout_.pps, layout_.rowHeight, *timeline_);
        finish();
        return;
    }
    if (k != Kind::tap) {
        finish();
        return;
    }
    kind_ = Kind::idle;
    // A click acts on the spot of the press, even if the pointer has drifted before release.
    const double cx = canvasX(pressAt_.x), cy = canvasY(pressAt_.y);
    const bool still = std::hypot(p.x - pressAt_.x, p.y - pressAt_.y) <= kClickSlop;
    switch (pressHit_.region) {
        case Region::empty:
            if (!still) return;
            seekEmpty(cx);
            // The seek comes first, so the playhead already stands at the place the menu is about.
            if (pressAt_.button == 3) {
                if (auto menu = emptyMenuAt(timeline_->current(), cx, cy, layout_.pps, layout_.rowHeight))
                    if (requests_.emptyMenu) requests_.emptyMenu(*menu, p.x, p.y);
            }
            return;
        case Region::clipBody:
        case Region::handleLeft:
        case Region::handleRight:
            if (pressAt_.button != 1 || !pressHit_.clip) return;
            // Ctrl clicks don't seek, so there is nothing to hold back and the toggle happens at
            // once.
            if (pressAt_.ctrl) {
                timeline_->toggleSelect(clipId_);
                return;
            }
            // Id and frame are stored instead of the clip pointer, as the clip may be gone when
            // the timer ends.
            pendingClick_ = PendingClick{clipId_, false, frameOf(cx / layout_.pps)};
            if (requests_.startClickTimer) requests_.startClickTimer();
            return;
        case Region::labelControl:
            if (pressAt_.button == 1) tapControl(p);
            return;
        default: return;
    }
}

void CanvasGestures::tapControl(const Pointer& p) {
    // Without a view state, the lane and keyframe controls change nothing and just ask for a
    // redraw. Both switch what the view shows and don't edit the timeline.
    ClipViewState* vs = states_ ? states_->find(clipId_) : nullptr;
    switch (pressHit_.control) {
        case LabelItemKind::speed:
            if (!pressHit_.locked && requests_.speedRamp) requests_.speedRamp(clipId_);
            return;
        case LabelItemKind::lane:
            if (vs) vs->lane = nextLane(vs->lane);
            if (requests_.redraw) requests_.redraw();
            return;
        case LabelItemKind::fade:
            if (requests_.fadeMenu) requests_.fadeMenu(clipId_, p.x, p.y);
            return;
        case LabelItemKind::keyframes:
            if (vs) ++vs->keyframeLane;
            if (requests_.redraw) requests_.redraw();
            return;
        default: return;
    }
}

void CanvasGestures::clickTimeout() {
    // Emptying the pending click first makes it run once, even if the calls below lead back here.
    auto click = std::exchange(pendingClick_, std::nullopt);
    if (!click) return;
    if (click->ctrl) {
        timeline_->toggleSelect(click->clipId);
        return;
    }
    // If the clip was removed during the wait, neither the selection nor the playhead changes.
    if (!be::byId(*timeline_->current().clips, click->clipId)) return;
    timeline_->select(click->clipId);
    (void)playback_->seek(click->frame);
}

void CanvasGestures::doubleClick(const TimelineClip& clip) {
    // The needed values are copied before select(), which can replace the state that the clip
    // reference belongs to.
    const std::string id = clip.id;
    const double start = clip.start;
    const bool title = clip.title.has_value();
    const bool locked = timeline_->current().isLocked(clip.trackId);
    timeline_->select(id);
    // A title clip that is locked, or has no editor to open, is treated like any other clip: the
    // playhead goes to its start.
    if (title && !locked && requests_.editTitle) {
        requests_.editTitle(id);
        return;
    }
    (void)playback_->seek(frameOf(start));
}

// Also drops a click that is still waiting. Edits made so far in a drag aren't undone here;
// finish() closes their bracket.
void CanvasGestures::cancel() {
    pendingClick_.reset();
    if (kind_ != Kind::idle) finish();
}

// Ends a move or trim as soon as its clip has left the timeline, without waiting for the next
// motion. The marquee and the playhead don't depend on a clip and carry on.
void CanvasGestures::stateChanged() {
    if ((kind_ == Kind::move || kind_ == Kind::trim) && !live()) finish();
}

}  // namespace talvo::ui::editor::timeline
