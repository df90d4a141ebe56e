/*
 * Works out where a drag over the tracks canvas lands and carries the drop through. Free functions
 * turn canvas pixels into a row and a time on a frame; BinDrops keeps the hover and the pending
 * drops, and its coroutine place waits for the probe before it asks the timeline for the clip.
 * That state sits in a block shared with the running place calls, so a drop can outlive its
 * canvas. A transition family needs no probe and is applied at once to the clip under the pointer.
 */
#include "ui/widget/editor/timeline/timeline_drops_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/media_placement.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/timeline_root_model.hpp"

namespace talvo::ui::editor::timeline {

using pyrane::core::Task;

// At 100 pixels a second and 25 fps, x = 131 is 1.31 s, or 32.75 frames, which rounds to frame 33
// and gives 1.32 s. A non-finite x or a zoom that isn't positive gives 0; an unusable frame rate
// leaves the time unsnapped.
double dropTime(double x, double pps, double fps) {
    if (!std::isfinite(x) || !(pps > 0)) return 0;
    const double t = std::max(x / pps, 0.0);
    if (!(fps > 0) || !std::isfinite(fps)) return t;
    return static_cast<double>(frameAt(t, fps)) / fps;
}

std::optional<std::size_t> dropRow(double y, std::size_t rows, double rowHeight) {
    if (!std::isfinite(y)) return std::nullopt;
    // Floor, not truncation, so y = -1 gives row -1 and is refused instead of landing on row 0.
    // With rows of 60 pixels, y = 130 is row 2. A row height that isn't positive puts every y on
    // row 0.
    const double row = rowHeight > 0 ? std::floor(y / rowHeight) : 0;
    // Compared as doubles before the cast, because a huge y wouldn't fit into size_t.
    if (row < 0 || row >= static_cast<double>(rows)) return std::nullopt;
    return static_cast<std::size_t>(row);
}

std::optional<BinDropSpot> binDropSpot(double x, double y, const List<TimelineTrack>& tracks, double pps,
                                       double rowHeight, double fps) {
    const auto row = dropRow(y, tracks->size(), rowHeight);
    if (!row) return std::nullopt;
    return BinDropSpot{*row, (*tracks)[*row]->id, dropTime(x, pps, fps)};
}

// Uses the same dropRow and dropTime as binDropSpot, so the rectangle shown is the place the drop
// takes. Change the rounding in those two, not here.
std::optional<Rect> binHoverRect(double x, double y, std::size_t rows, double pps, double rowHeight, double fps,
                                 double duration) {
    const auto row = dropRow(y, rows, rowHeight);
    if (!row) return std::nullopt;
    const double t = dropTime(x, pps, fps);
    return Rect{t * pps, static_cast<double>(*row) * rowHeight, duration * pps, rowHeight};
}

// Owned by BinDrops and by each running place, which may finish after BinDrops has gone.
struct BinDrops::Shared {
    std::function<void()> redraw;  // none once the canvas has gone
    std::optional<std::pair<double, double>> hoverPoint;
    std::shared_ptr<BinDrag> hoverDrag;
    std::vector<PendingDrop> pending;
    std::uint64_t nextId = 0;
    void redrawIfShown() const {
        if (redraw) redraw();
    }
};

BinDrops::BinDrops(std::function<void()> redraw) : shared_(std::make_shared<Shared>()) {
    shared_->redraw = std::move(redraw);
}

// Drops still waiting keep the block alive, so the callback is cleared here; otherwise they would
// redraw a canvas that no longer exists.
BinDrops::~BinDrops() { shared_->redraw = nullptr; }

void BinDrops::hover(double x, double y, std::shared_ptr<BinDrag> drag) {
    // Only a change of drag asks for the probe and adds a callback; further moves with the same
    // drag just update the point.
    if (drag && drag != shared_->hoverDrag) {
        // Once the probe answers, the rectangle takes the real length.
        auto probing = drag->ensureProbe();
        // The weak pointer lets a slow probe finish without keeping the hover state alive.
        probing.onComplete([weak = std::weak_ptr<Shared>(shared_), probing] {
            (void)probing.error();
            if (auto shared = weak.lock()) shared->redrawIfShown();
        });
    }
    shared_->hoverPoint = std::make_pair(x, y);
    shared_->hoverDrag = std::move(drag);
    shared_->redrawIfShown();
}

void BinDrops::leave() {
    if (!shared_->hoverPoint && !shared_->hoverDrag) return;
    shared_->hoverPoint.reset();
    shared_->hoverDrag.reset();
    shared_->redrawIfShown();
}

// The hover goes first, so its rectangle doesn't stay beside the ghost. A point outside the rows
// or a missing drag gives a finished task and leaves nothing pending.
Task<> BinDrops::accept(bloc::editor::TimelineCubit& timeline, double x, double y, std::shared_ptr<BinDrag> drag,
                        const List<TimelineTrack>& tracks, double pps, double rowHeight, double fps) {
    shared_->hoverPoint.reset();
    shared_->hoverDrag.reset();
    shared_->redrawIfShown();
    const auto spot = binDropSpot(x, y, tracks, pps, rowHeight, fps);
    if (!spot || !drag) return Task<>::completed();
    // Ids start at 1 and aren't reused here, so the same file dropped twice makes two entries that
    // end separately.
    PendingDrop drop{++shared_->nextId, spot->at, std::move(drag), spot->trackId};
    // The list gets its own copy, because place needs a drop that stays put while the vector grows
    // or shrinks.
    shared_->pending.push_back(drop);
    shared_->redrawIfShown();
    return place(shared_, timeline, std::move(drop));
}

// Static, with the block and the drop taken by value, so the coroutine's frame owns what it needs
// while suspended. The timeline is only a reference and must outlive the task.
Task<> BinDrops::place(std::shared_ptr<Shared> shared, bloc::editor::TimelineCubit& timeline, PendingDrop drop) {
    bool probed = true;
    try {
        auto probing = drop.drag->ensureProbe();
        co_await probing;
    } catch (const std::exception&) {
        probed = false;  // a probe that broke down places nothing
    }
    if (probed) {
        // Read after the probe, so the flags and the duration are the ones it left. Items with a
        // picture go through dropFromBin, the others become sound clips.
        const BinDrag& d = *drop.drag;
        auto dropping = d.hasVideo ? timeline.dropFromBin(d.hasAudio, d.label, d.path, drop.trackId, drop.at,
                                                          d.placedDuration())
                                   : bloc::editor::timeline::dropSoundClip(timeline, d.label, d.path, drop.trackId,
                                                                           drop.at, d.placedDuration());
        try {
            co_await dropping;
        } catch (const std::exception&) {
            // The holder reports its own failures; the ghost goes either way.
        }
    }
    // Reached after success and after a caught failure alike, so the ghost doesn't linger. The
    // entry is found by id since its position may have changed during the waits.
    std::erase_if(shared->pending, [&](const PendingDrop& p) { return p.id == drop.id; });
    shared->redrawIfShown();
}

std::optional<std::pair<double, double>> BinDrops::hoverPoint() const { return shared_->hoverPoint; }
std::shared_ptr<BinDrag> BinDrops::hoverDrag() const { return shared_->hoverDrag; }
const std::vector<PendingDrop>& BinDrops::pending() const { return shared_->pending; }

std::optional<Rect> BinDrops::hoverRect(std::size_t rows, double pps, double rowHeight, double fps) const {
    if (!shared_->hoverPoint) return std::nullopt;
    const double d = shared_->hoverDrag ? shared_->hoverDrag->placedDuration() : BinDrag::kUnknownDuration;
    return binHoverRect(shared_->hoverPoint->first, shared_->hoverPoint->second, rows, pps, rowHeight, fps, d);
}

// The row is looked up by track id at each call, so a ghost follows its track when the order
// changes. At 100 pixels a second and 60-pixel rows, a drop at 2 s on the third track starts at x
// = 200, y = 120.
std::vector<DropGhost> BinDrops::ghosts(const List<TimelineTrack>& tracks, double pps, double rowHeight) const {
    std::vector<DropGhost> out;
    for (const PendingDrop& p : shared_->pending) {
        auto it = std::find_if(tracks->begin(), tracks->end(), [&](const auto& t) { return t->id == p.trackId; });
        if (it == tracks->end()) continue;
        const double row = static_cast<double>(it - tracks->begin());
        out.push_back({p.drag->label, Rect{p.at * pps, row * rowHeight, p.drag->placedDuration() * pps, rowHeight}});
    }
    return out;
}

std::optional<std::string> transitionDropClip(const TimelineState& state, double x, double y, double pps,
                                              double rowHeight) {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return clipIdAt(*state.clips, *state.tracks, x, y, pps, rowHeight);
}

std::optional<Rect> transitionHoverRect(const TimelineState& state, const std::string& clipId, double pps,
                                        double rowHeight) {
    const auto clip = std::ranges::find_if(*state.clips, [&](const auto& c) { return c->id == clipId; });
    if (clip == state.clips->end()) return std::nullopt;
    const auto track = std::ranges::find_if(*state.tracks, [&](const auto& t) { return t->id == (*clip)->trackId; });
    if (track == state.tracks->end()) return std::nullopt;
    const double row = static_cast<double>(track - state.tracks->begin());
    return Rect{(*clip)->start * pps, row * rowHeight, (*clip)->duration * pps, rowHeight};
}

// The clip is looked up again in the current state, not taken from the hover, so one that has gone
// since isn't addressed.
TransitionDrop acceptTransitionDrop(bloc::editor::TimelineCubit& timeline, double x, double y,
                                    bloc::editor::timeline::TransitionFamily family, double pps, double rowHeight,
                                    double fps) {
    const auto clipId = transitionDropClip(timeline.current(), x, y, pps, rowHeight);
    if (!clipId) return TransitionDrop::nothing;
    if (!(fps > 0) || !std::isfinite(fps)) fps = 25;
    return timeline.applyTransitionFamily(*clipId, family, fps) ? TransitionDrop::applied : TransitionDrop::refused;
}

}  // namespace talvo::ui::editor::timeline
