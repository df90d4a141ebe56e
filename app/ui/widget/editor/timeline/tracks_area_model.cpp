/*
 * Turns timeline and playback state into the geometry the tracks area draws and hit-tests with,
 * and keeps the lookups that make this quick. layoutOf first cleans the scale, row height and
 * frame rate, then derives all sizes from them. ClipIndex sorts placeable clips into rows so that
 * a time range or a point can be searched without scanning every clip. ClipViewStates holds
 * per-clip view data for the built window: enter creates or refreshes an entry, retain drops those
 * no longer built, and find looks one up.
 */
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

// Callers divide by the result, so zero, negative and non-finite rates become 25.
double fpsOf(double rate) { return std::isfinite(rate) && rate > 0 ? rate : 25.0; }

double safePps(double pps) {
    // Checked before clamping, since clamp would let NaN through and turn infinity into the
    // maximum zoom.
    if (!std::isfinite(pps)) return bt::kDefaultPixelsPerSecond;
    return std::clamp(pps, bloc::editor::kLeastZoom, bloc::editor::kMaxZoom);
}

double safeRowHeight(double height) {
    if (!std::isfinite(height)) return bt::kDefaultTrackHeight;
    return std::clamp(height, bt::kMinTrackHeight, bt::kMaxTrackHeight);
}

// Rounds to the nearest frame: 1.5 s at 25 fps is 37.5 and gives 38.
std::int64_t frameAt(double seconds, double fps) { return bloc::editor::saturatingInt(std::round(seconds * fps)); }

double playheadSeconds(const PlaybackState& playback) {
    return static_cast<double>(playback.position) / fpsOf(playback.rate);
}

bool placeable(const TimelineClip& clip) { return std::isfinite(clip.start) && std::isfinite(clip.duration); }

std::uint32_t trackColour(TrackKind kind) { return kind == TrackKind::audio ? kAudioColour : kSelectionBlue; }

// Unlike std::clamp this allows hi below lo, and then lo wins: limits of 0 and -10 always give 0.
double clampLow(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

Layout layoutOf(const TimelineState& state, const PlaybackState& playback, double areaWidth) {
    Layout l;
    l.pps = safePps(state.pixelsPerSecond);
    l.rowHeight = safeRowHeight(state.trackHeight);
    l.fps = fpsOf(playback.rate);
    double clipsEnd = 0;
    for (const auto& c : *state.clips)
        if (placeable(*c)) clipsEnd = std::max(clipsEnd, c->start + std::max(c->duration, 0.0));
    const double playbackEnd = static_cast<double>(std::max<std::int64_t>(playback.frames, 0)) / l.fps;
    // The content lasts at least 30 s and gets a tail of a quarter of its length, but no less than
    // 60 s. An empty timeline gives 30 + 60 = 90 s; one of 400 s gives 500 s.
    const double L = std::max({clipsEnd, playbackEnd, 30.0});
    l.contentSeconds = L + std::max(0.25 * L, 60.0);
    l.viewport = std::isfinite(areaWidth) ? std::max(areaWidth - kHeaderWidth, 0.0) : 0.0;
    // The canvas fills the viewport rounded up to a multiple of 256, so 1000 becomes 1024. The
    // scrollbar test below uses the content width instead, or that padding alone could show a bar.
    l.canvasWidth = std::max(l.contentSeconds * l.pps, std::ceil(l.viewport / 256) * 256);
    l.totalSeconds = l.canvasWidth / l.pps;
    l.rows = state.tracks->size();
    l.subtitleLane = state.subtitleTrack() == nullptr;
    l.rowsHeight = static_cast<double>(l.rows) * l.rowHeight;
    l.canvasHeight = l.rowsHeight + (l.subtitleLane ? kSubtitleLaneHeight : 0);
    l.hScrollbar = l.contentSeconds * l.pps > l.viewport;
    return l;
}

Window builtWindow(double scrollOffset, double viewport, double pps) {
    // Covers the view plus one viewport on each side. At offset 1000, viewport 800 and 100 pixels
    // per second it runs from 2 s to 26 s.
    return {(scrollOffset - viewport) / pps, (scrollOffset + 2 * viewport) / pps};
}

Rect clipRect(const TimelineClip& clip, std::size_t row, double pps, double rowHeight) {
    const double w = clip.duration * pps;
    return {clip.start * pps, static_cast<double>(row) * rowHeight + kClipInset,
            std::max(std::isfinite(w) ? w : kMinClipWidth, kMinClipWidth), std::max(rowHeight - 2 * kClipInset, 0.0)};
}

// --- Index ---

void ClipIndex::update(const List<TimelineClip>& clips, const List<TimelineTrack>& tracks) {
    // Unchanged lists keep the sorted rows, so relayouts caused by zoom or resizing skip the work.
    // clips_ has to stay held, since each Entry stores a position in that list.
    if (clips == clips_ && tracks == tracks_) return;
    clips_ = clips;
    tracks_ = tracks;
    rows_.assign(tracks->size(), {});
    rowByTrack_.clear();
    for (std::size_t i = 0; i < tracks->size(); ++i) rowByTrack_.emplace((*tracks)[i]->id, i);
    for (std::size_t i = 0; i < clips->size(); ++i) {
        const auto& c = *(*clips)[i];
        if (!placeable(c)) continue;
        auto it = rowByTrack_.find(c.trackId);
        if (it == rowByTrack_.end()) continue;
        rows_[it->second].entries.push_back({c.start, c.start + c.duration, static_cast<std::uint32_t>(i)});
    }
    for (auto& r : rows_) {
        std::stable_sort(r.entries.begin(), r.entries.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
        r.maxEnd.resize(r.entries.size());
        double m = -std::numeric_limits<double>::infinity();
        // Clips may overlap, so their ends are not sorted, but the running maximum never falls and
        // can be searched by halves. Ends 2, 9, 4 give 2, 9, 9; a search from 5 starts at the
        // second entry.
        for (std::size_t i = 0; i < r.entries.size(); ++i) r.maxEnd[i] = m = std::max(m, r.entries[i].end);
    }
}

std::size_t ClipIndex::firstReaching(const Row& r, double from) {
    return static_cast<std::size_t>(std::lower_bound(r.maxEnd.begin(), r.maxEnd.end(), from) - r.maxEnd.begin());
}

void ClipIndex::visit(std::size_t row, double from, double to, const std::function<void(const TimelineClip&)>& f) const {
    if (row >= rows_.size()) return;
    const Row& r = rows_[row];
    const auto hi = std::upper_bound(r.entries.begin(), r.entries.end(), to,
                                     [](double t, const Entry& e) { return t < e.start; }) - r.entries.begin();
    for (auto i = static_cast<std::ptrdiff_t>(firstReaching(r, from)); i < hi; ++i) {
        const Entry& e = r.entries[static_cast<std::size_t>(i)];
        // The search only bounds the candidates: a short clip behind a long one can still end
        // before the range, so each end is tested.
        if (e.end >= from) f(*(*clips_)[e.order]);
    }
}

const TimelineClip* ClipIndex::at(std::size_t row, double t, double minSeconds) const {
    if (row >= rows_.size() || !std::isfinite(t)) return nullptr;
    const Row& r = rows_[row];
    const auto hi = std::upper_bound(r.entries.begin(), r.entries.end(), t,
                                     [](double v, const Entry& e) { return v < e.start; }) - r.entries.begin();
    const TimelineClip* best = nullptr;
    std::uint32_t bestOrder = std::numeric_limits<std::uint32_t>::max();
    // A clip drawn wider than it lasts is found over its drawn width.
    for (auto i = static_cast<std::ptrdiff_t>(firstReaching(r, t - minSeconds)); i < hi; ++i) {
        const Entry& e = r.entries[static_cast<std::size_t>(i)];
        const double end = std::max(e.end, e.start + minSeconds);
        // The end is exclusive, so where two clips meet the later one is hit. Among overlapping
        // clips the one earliest in the clip list wins, whatever its start.
        if (e.start <= t && t < end && e.order < bestOrder) {
            bestOrder = e.order;
            best = (*clips_)[e.order].get();
        }
    }
    return best;
}

std::optional<std::size_t> ClipIndex::rowOf(std::string_view trackId) const {
    auto it = rowByTrack_.find(trackId);
    if (it == rowByTrack_.end()) return std::nullopt;
    return it->second;
}

// --- View states ---

std::string_view autoLaneLabel(AutoLane lane) {
    switch (lane) {
        case AutoLane::volume: return "VOL";
        case AutoLane::pan: return "PAN";
        case AutoLane::eqLow: return "LOW";
        case AutoLane::eqMid: return "MID";
        case AutoLane::eqHigh: return "HIGH";
    }
    return "VOL";
}

// Wraps from the last lane to the first. This relies on five lanes numbered from zero, so a new
// lane means changing the 5 and autoLaneLabel as well.
AutoLane nextLane(AutoLane lane) { return static_cast<AutoLane>((static_cast<int>(lane) + 1) % 5); }

// A state belongs to a clip on one track: moving the clip to another track starts a fresh one,
// while a new path only resets the peaks. The returned reference must not be kept, since a later
// call may clear the whole map.
ClipViewState& ClipViewStates::enter(const TimelineClip& clip) {
    auto it = states_.find(clip.id);
    if (it != states_.end() && it->second.trackId == clip.trackId) {
        if (it->second.path != clip.path) {
            // A new media path: the old peaks go and new ones are asked for.
            it->second.path = clip.path;
            it->second.peaks.reset();
            it->second.peaksAsked = false;
        }
        return it->second;
    }
    if (it != states_.end()) states_.erase(it);
    // Tested before inserting, so the map can hold one entry more than the cap before it is
    // emptied.
    if (states_.size() > kViewStateCap) states_.clear();
    ClipViewState fresh;
    fresh.trackId = clip.trackId;
    fresh.path = clip.path;
    return states_.emplace(clip.id, std::move(fresh)).first->second;
}

void ClipViewStates::retain(const std::unordered_map<std::string_view, std::string_view>& builtTrackById) {
    std::erase_if(states_, [&](const auto& kv) {
        auto it = builtTrackById.find(kv.first);
        return it == builtTrackById.end() || it->second != kv.second.trackId;
    });
}

// Returns null for an unknown id. The pointer is good only until enter or retain removes the
// entry, so look it up again in later callbacks.
ClipViewState* ClipViewStates::find(std::string_view id) {
    auto it = states_.find(std::string(id));
    return it == states_.end() ? nullptr : &it->second;
}

}  // namespace talvo::ui::editor::timeline
