/*
 * Places composition bars and add buttons in canvas pixels, finds which bar a point hits, turns
 * pointer events on a bar into timeline edits, and builds and applies the type menu. Bar boxes are
 * computed anew from the state, clip index and layout on every call, so painting and hit-testing
 * agree as long as they get the same three. CompositionGestures needs setView before press, which
 * finds no bar without an index; press only records, motion opens the edit scope once the pointer
 * has travelled far enough, and release or cancel closes it. Edits go to the timeline by
 * composition id, never through a stored pointer.
 */
#include "ui/widget/editor/timeline/composition_bar_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/inspector/transition_labels.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;

// The finite check comes first, so a NaN or infinite product also yields the minimum. At 100 px/s,
// 2 s gives 200 px, while 0.2 s gives 28 instead of 20, so a short bar reaches past its real end
// time.
double barWidth(double duration, double pps) {
    const double w = duration * pps;
    return std::isfinite(w) ? std::max(kBarMinWidth, w) : kBarMinWidth;
}

// The centre line is the row's bottom edge: row 0 at height 60 gives y from 45 to 75, so half the
// bar lies over the next row.
Rect compositionBarRect(const TimelineComposition& comp, std::size_t row, double pps, double rowHeight) {
    const double bottom = static_cast<double>(row + 1) * rowHeight;
    return {comp.start * pps, bottom - kBarHeight / 2, barWidth(comp.duration, pps), kBarHeight};
}

// The free edge is the left one for a reversed composition. Painting and hit-testing both call
// this, which keeps the visible grip and the sensitive one the same.
Rect gripRect(const Rect& bar, bool reverse) {
    return {reverse ? bar.x : bar.right() - kGripWidth, bar.y, kGripWidth, bar.h};
}

std::string barLabel(const TimelineComposition& comp, double width) {
    // Written as a negated comparison so that a NaN width also gives no label.
    if (!(width >= kBarLabelFrom)) return {};
    return fmt::format("{} {:.1f}s", transitionTypeLabel(comp.type), comp.duration);
}

namespace {

// The composition's carrier is the selected transition clip.
bool isSelected(const TimelineState& s, const TimelineComposition& comp) {
    // The composition must lie wholly inside the selected clip on the same track; the 1e-4 s slack
    // absorbs rounding in the stored times.
    if (!s.selectedTransitionClipId || s.selectedTransitionClipId->empty()) return false;
    const auto carrier = be::byId(*s.clips, *s.selectedTransitionClipId);
    return carrier && carrier->trackId == comp.trackId && comp.start >= carrier->start - 1e-4 &&
           comp.end() <= carrier->end() + 1e-4;
}

}  // namespace

// The bars hold raw pointers into the state's compositions, so they must not be kept beyond that
// state.
std::vector<CompositionBar> compositionBars(const TimelineState& s, const ClipIndex& index, const Layout& layout,
                                            double fromX, double toX) {
    std::vector<CompositionBar> out;
    for (const auto& c : *s.compositions) {
        // With a NaN start both comparisons of the span test below would be false and the bar
        // would slip through with unusable coordinates.
        if (!std::isfinite(c->start) || !std::isfinite(c->duration)) continue;
        const auto row = index.rowOf(c->trackId);
        if (!row) continue;
        const auto track = s.trackById(c->trackId);
        if (!track || track->locked) continue;
        const Rect box = compositionBarRect(*c, *row, layout.pps, layout.rowHeight);
        if (box.right() < fromX || box.x > toX) continue;
        out.push_back({c.get(), box, isSelected(s, *c)});
    }
    return out;
}

std::optional<BarHit> compositionBarAt(const TimelineState& s, const ClipIndex& index, const Layout& layout,
                                       double cx, double cy) {
    std::optional<BarHit> hit;
    // The one-pixel span on each side is only a cheap prefilter; contains() decides. The loop runs
    // on after a match, so where bars overlap the last one, drawn on top, wins.
    for (const CompositionBar& bar : compositionBars(s, index, layout, cx - 1, cx + 1)) {
        if (!bar.box.contains(cx, cy)) continue;
        const bool grip = gripRect(bar.box, bar.comp->reverse).contains(cx, cy);
        hit = BarHit{bar, grip ? BarRegion::grip : BarRegion::body};
    }
    return hit;
}

// Returns null when the id is gone and no drawn composition is given; callers use that to detect a
// removed one.
const TimelineComposition* liveComposition(const TimelineState& s, const std::string& id,
                                           const TimelineComposition* drawn) {
    for (const auto& c : *s.compositions)
        if (c->id == id) return c.get();
    return drawn;
}

// --- Add buttons ---

std::vector<ClipWindow> compositionWindowsIn(be::TimelineCubit& timeline, const ClipIndex& index, double from,
                                             double to) {
    std::vector<ClipWindow> out;
    const auto& s = timeline.current();
    // The track list and the index may differ in length; the smaller count keeps both accesses in
    // range.
    const std::size_t rows = std::min(s.tracks->size(), index.rows());
    for (std::size_t row = 0; row < rows; ++row) {
        const auto& track = *(*s.tracks)[row];
        if (track.locked || track.kind != TrackKind::video) continue;
        // A clip for which the timeline offers no window is left out, so it gets no button.
        index.visit(row, from, to, [&](const TimelineClip& c) {
            if (auto w = timeline.compositionWindow(c.id)) out.push_back({c.id, c.trackId, row, *w});
        });
    }
    return out;
}

namespace {

// The compositions of each track by start, with the running largest end, so that whether one lies in a
// window is answered without a walk over every composition: the same answer as hasCompositionIn.
class CompositionSpans {
public:
    // Groups the spans by track and sorts them by start; maxEnd[i] is then the largest end among
    // spans 0 to i. The map's keys are views of the compositions' own track ids, so this object
    // must not outlive the list it was built from.
    explicit CompositionSpans(const std::vector<Ptr<TimelineComposition>>& compositions) {
        for (const auto& c : compositions) tracks_[c->trackId].spans.push_back({c->start, c->end()});
        for (auto& [_, t] : tracks_) {
            std::sort(t.spans.begin(), t.spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
            double m = -std::numeric_limits<double>::infinity();
            t.maxEnd.reserve(t.spans.size());
            for (const Span& sp : t.spans) t.maxEnd.push_back(m = std::max(m, sp.end));
        }
    }
    bool any(std::string_view trackId, double start, double end) const {
        auto it = tracks_.find(trackId);
        if (it == tracks_.end()) return false;
        const auto& t = it->second;
        // The window is narrowed by the probe on both sides, so a composition that merely touches
        // its edge does not count as inside.
        const double before = end - bt::kProbe, after = start + bt::kProbe;
        auto n = static_cast<std::size_t>(
            std::partition_point(t.spans.begin(), t.spans.end(), [&](const Span& sp) { return sp.start < before; }) -
            t.spans.begin());
        // The first n spans start before the window ends; walking back stops once no earlier span
        // can reach into it. Leaving the probe aside, spans 0-10, 2-3 and 8-9 with window 5-7 give
        // n = 2: span 2-3 ends too early, but maxEnd is 10, so the walk goes on and finds 0-10.
        for (; n > 0 && t.maxEnd[n - 1] > after; --n)
            if (t.spans[n - 1].end > after) return true;
        return false;
    }

private:
    struct Span {
        double start, end;
    };
    struct Track {
        std::vector<Span> spans;
        std::vector<double> maxEnd;
    };
    std::unordered_map<std::string_view, Track> tracks_;
};

}  // namespace

std::vector<AddButton> addButtonsOn(const std::vector<ClipWindow>& windows, const be::TimelineCubit& timeline,
                                    const Layout& layout) {
    std::vector<AddButton> out;
    // Built once for all windows, so each test costs a binary search and usually a short walk.
    const CompositionSpans spans(*timeline.current().compositions);
    for (const ClipWindow& w : windows) {
        if (spans.any(w.trackId, w.window.start, w.window.end)) continue;
        // At 50 px/s a window from 2 to 4 s has its centre at 150, so the 26 px button starts at
        // 137. In row 0 of height 60 its top is at 32, which leaves 2 px below it.
        const double cx = (w.window.start + w.window.end) / 2 * layout.pps;
        const double bottom = static_cast<double>(w.row + 1) * layout.rowHeight;
        out.push_back({w.clipId, {cx - kAddButtonSize / 2, bottom - kAddButtonSize - 2, kAddButtonSize, kAddButtonSize}});
    }
    return out;
}

std::vector<AddButton> addButtons(be::TimelineCubit& timeline, const ClipIndex& index, const Layout& layout,
                                  double from, double to) {
    return addButtonsOn(compositionWindowsIn(timeline, index, from, to), timeline, layout);
}

// --- Gestures ---

CompositionGestures::CompositionGestures(be::TimelineCubit& timeline, CompositionRequests requests)
    : timeline_(&timeline), requests_(std::move(requests)), scope_(timeline) {}

// The layout is copied, but the index is kept by address and has to stay alive until the next
// setView or the last press.
void CompositionGestures::setView(const Layout& layout, double hOffset, double vOffset, const ClipIndex& index) {
    layout_ = layout;
    hOffset_ = hOffset;
    vOffset_ = vOffset;
    index_ = &index;
}

bool CompositionGestures::press(const Pointer& p) {
    // A second press during a gesture is claimed without disturbing the first; without an index
    // nothing is claimed.
    if (active_ || !index_) return active_;
    const double cx = p.x + hOffset_, cy = p.y + vOffset_;
    const auto hit = compositionBarAt(timeline_->current(), *index_, layout_, cx, cy);
    if (!hit) return false;
    active_ = true;
    pressAt_ = p;
    lastX_ = p.x;
    id_ = hit->bar.comp->id;
    // A copy, not a pointer, because the state may have been replaced by the time the drag begins.
    drawn_ = *hit->bar.comp;
    pressLocalX_ = cx - hit->bar.box.x;
    pressWidth_ = hit->bar.box.w;
    drag_ = CompDrag::none;
    dragDx_ = 0;
    return true;
}

void CompositionGestures::begin(const Pointer& p) {
    const TimelineComposition* c = liveComposition(timeline_->current(), id_, drawn_ ? &*drawn_ : nullptr);
    if (!c) return;
    const bool freeRight = !c->reverse;
    // Same edges as gripRect, measured where the press fell and not where the pointer is now. On a
    // 100 px bar a press at 90 stretches, since 90 >= 89; on a reversed bar it has to be at 11 or
    // less.
    const bool stretch = freeRight ? pressLocalX_ >= pressWidth_ - kGripWidth : pressLocalX_ <= kGripWidth;
    drag_ = stretch ? CompDrag::stretch : CompDrag::move;
    dragDx_ = 0;
    // The time of the edge that will follow the pointer: the end for a right-hand grip, otherwise
    // the start.
    anchor_ = stretch ? (freeRight ? c->start + c->duration : c->start) : c->start;
    scope_.open();
    // Counting restarts at the press point, so the travel used up by the threshold is included and
    // the bar does not lag behind the pointer. drag_ is already set, so the call to motion applies
    // the edit and does not come back here.
    lastX_ = pressAt_.x;
    motion(p);
}

void CompositionGestures::motion(const Pointer& p) {
    // Presses of other buttons keep the gesture active but never turn into a drag.
    if (!active_ || pressAt_.button != 1) return;
    if (drag_ == CompDrag::none) {
        if (std::abs(p.x - pressAt_.x) < threshold_ && std::abs(p.y - pressAt_.y) < threshold_) return;
        return begin(p);
    }
    dragDx_ += p.x - lastX_;
    lastX_ = p.x;
    const double pps = layout_.pps > 0 ? layout_.pps : 1;
    // An absolute target taken from the anchor and the whole travel, so the outcome of one step
    // does not shift the next. Anchor 4 s and 50 px at 100 px/s give 4.5 s.
    const double t = anchor_ + dragDx_ / pps;
    // Dividing by the scale turns the snap distance into seconds, so it stays the same on screen
    // at every zoom.
    if (drag_ == CompDrag::stretch) timeline_->stretchComposition(id_, t, kSnapPixels / pps);
    else timeline_->moveComposition(id_, t);
}

void CompositionGestures::release(const Pointer& p) {
    if (!active_) return;
    // The release position is applied while the scope is still open, so it belongs to the same
    // drag.
    if (drag_ != CompDrag::none) {
        motion(p);
        cancel();
        return;
    }
    // Id and press are copied and the gesture is closed before the callbacks run, so a callback
    // that starts a new press finds it idle and cannot change the id it was handed.
    const std::string id = id_;
    const Pointer at = pressAt_;
    cancel();
    if (at.button == 1) {
        timeline_->selectComposition(id);
        if (requests_.picked) requests_.picked(id);
    } else if (at.button == 3 && requests_.typeMenu) {
        requests_.typeMenu(id, p.x, p.y);
    }
}

// Also runs after plain taps, when the scope was never opened, so close() has to accept that.
void CompositionGestures::cancel() {
    drag_ = CompDrag::none;
    active_ = false;
    scope_.close();
}

// --- The type menu ---

std::vector<TypeMenuEntry> compositionTypeMenu(const TimelineComposition& comp, bool hasDirection) {
    std::vector<TypeMenuEntry> out;
    const TransitionFamily current = bt::family(comp.type);
    for (TransitionFamily f : transitionFamilies())
        out.push_back({TypeMenuRow::family, f, transitionTypesOf(f).front(), transitionFamilyLabel(f), f == current, true});
    const auto types = transitionTypesOf(current);
    // A family with a single type has no direction to choose, so the whole group and its divider
    // are dropped.
    if (types.size() > 1) {
        out.push_back({TypeMenuRow::divider});
        for (ClipTransitionType t : types)
            out.push_back({TypeMenuRow::direction, current, t,
                           pyrane::platform::tr("tr_direction") + ": " + transitionDirectionLabel(t), t == comp.type,
                           true});
    }
    out.push_back({TypeMenuRow::divider});
    // The mark follows inverted, not reverse; the latter only tells which edge carries the grip.
    out.push_back({TypeMenuRow::reverse, current, comp.type, pyrane::platform::tr("composition_reverse"), comp.inverted,
                   hasDirection});
    out.push_back({TypeMenuRow::remove, current, comp.type, pyrane::platform::tr("transition_remove"), false, true});
    return out;
}

void chooseTypeEntry(const TypeMenuEntry& e, const std::string& id, be::TimelineCubit& timeline) {
    // Looked up without a fallback, so a choice made after the composition has been removed does
    // nothing.
    const TimelineComposition* c = liveComposition(timeline.current(), id, nullptr);
    if (!c || !e.enabled) return;
    switch (e.row) {
        case TypeMenuRow::family:
            // Picking the family already in use must not reset the chosen direction to the
            // family's first type.
            if (bt::family(c->type) != e.family) timeline.setCompositionType(id, transitionTypesOf(e.family).front());
            return;
        case TypeMenuRow::direction: timeline.setCompositionType(id, e.type); return;
        case TypeMenuRow::reverse: timeline.flipCompositionDirection(id); return;
        case TypeMenuRow::remove: timeline.removeComposition(id); return;
        case TypeMenuRow::divider: return;
    }
}

}  // namespace talvo::ui::editor::timeline
