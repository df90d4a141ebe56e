// Guides, range markers and the track flags. Guides belong to the application in both modes and are
// never undone; the track flags go to the engine when a session is attached.
#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/command_translation.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "service/engine/commands.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

// The furthest a guide may lie from a time and still count as hit, in the unit of the guide
// positions; a distance of exactly this much still counts.
constexpr double kGuideCatch = 0.1;
constexpr double kRangeTolerance = 1e-6;

// The sort is stable, so items with equal keys keep their order and a newly appended one lands
// after its equals. Keys must not be NaN, which would break the ordering the sort relies on; the
// callers turn such values away first.
template <class T, class Key>
List<T> sortedBy(std::vector<Ptr<T>> items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const Ptr<T>& a, const Ptr<T>& b) { return key(*a) < key(*b); });
    return makeList(std::move(items));
}

bool finiteRange(const RangeMarker& m) { return std::isfinite(m.start) && std::isfinite(m.end); }

}  // namespace

std::optional<int> TimelineCubit::nearestGuideIndex(double time) const {
    std::optional<int> found;
    double best = kGuideCatch;
    const auto& guides = *current().guides;
    for (std::size_t i = 0; i < guides.size(); ++i) {
        const double d = std::abs(guides[i]->position - time);
        if (d <= best) {  // on a tie the later guide wins
            best = d;
            found = static_cast<int>(i);
        }
    }
    return found;
}

void TimelineCubit::toggleGuide(double time) {
    if (!std::isfinite(time)) return;
    // Clamped before the search, so a time of -0.05 is looked up as 0 and can still hit a guide at
    // 0.08.
    time = std::max(time, 0.0);
    if (auto i = nearestGuideIndex(time)) {
        std::vector<Ptr<Guide>> guides = *current().guides;
        guides.erase(guides.begin() + *i);
        emitState(current().copyWith({.guides = makeList(std::move(guides))}));
        return;
    }
    // Nothing was within reach, so the same search in addGuide finds nothing either and a new
    // unnamed guide goes in.
    addGuide(time, "");
}

// Within reach of a guide this only relabels it: adding at 2.05 beside a guide at 2.0 leaves one
// guide, still at 2.0, with the new label. Positions stay as they were, so only a real insertion
// needs sorting.
void TimelineCubit::addGuide(double time, std::string label) {
    if (!std::isfinite(time)) return;
    time = std::max(time, 0.0);
    std::vector<Ptr<Guide>> guides = *current().guides;
    if (auto i = nearestGuideIndex(time)) {
        guides[static_cast<std::size_t>(*i)] = share(guides[static_cast<std::size_t>(*i)]->copyWith(std::move(label)));
        emitState(current().copyWith({.guides = makeList(std::move(guides))}));
        return;
    }
    guides.push_back(share(Guide{time, std::move(label)}));
    emitState(current().copyWith({.guides = sortedBy<Guide>(std::move(guides), [](const Guide& g) { return g.position; })}));
}

void TimelineCubit::removeGuide(double position) {
    std::vector<Ptr<Guide>> guides = *current().guides;
    // Exact comparison, without the catch distance: the caller must pass the position as stored.
    // Every guide at that position goes.
    auto removed = std::erase_if(guides, [&](const Ptr<Guide>& g) { return g->position == position; });
    if (removed == 0) return;
    emitState(current().copyWith({.guides = makeList(std::move(guides))}));
}

void TimelineCubit::renameGuide(std::string label, double position) {
    std::vector<Ptr<Guide>> guides = *current().guides;
    bool changed = false;
    for (auto& g : guides)
        if (g->position == position) {
            // The label is copied, not moved, because several guides may share the position.
            g = share(g->copyWith(label));
            changed = true;
        }
    if (!changed) return;
    emitState(current().copyWith({.guides = makeList(std::move(guides))}));
}

void TimelineCubit::addRangeMarker(RangeMarker marker) {
    if (!finiteRange(marker)) return;
    std::vector<Ptr<RangeMarker>> markers = *current().rangeMarkers;
    markers.push_back(share(std::move(marker)));
    emitState(current().copyWith(
        {.rangeMarkers = sortedBy<RangeMarker>(std::move(markers), [](const RangeMarker& m) { return m.start; })}));
}

// Replaces the highlights and keeps markers of other kinds. Kept markers go in first, so at an
// equal start they stay ahead of the given ones; a given marker with an end that is not finite is
// dropped.
void TimelineCubit::setRangeMarkers(std::vector<RangeMarker> given) {
    std::vector<Ptr<RangeMarker>> markers;
    for (const auto& m : *current().rangeMarkers)
        if (m->kind != kHighlightKind) markers.push_back(m);
    for (auto& m : given)
        if (finiteRange(m)) markers.push_back(share(std::move(m)));
    emitState(current().copyWith(
        {.rangeMarkers = sortedBy<RangeMarker>(std::move(markers), [](const RangeMarker& m) { return m.start; })}));
}

void TimelineCubit::removeRangeMarker(double start, double end) {
    std::vector<Ptr<RangeMarker>> markers = *current().rangeMarkers;
    auto removed = std::erase_if(markers, [&](const Ptr<RangeMarker>& m) {
        // Both ends must match, so of two ranges starting at 3, one ending at 5 and one at 8, only
        // the one asked for goes.
        return std::abs(m->start - start) < kRangeTolerance && std::abs(m->end - end) < kRangeTolerance;
    });
    // Emitted also when nothing matched; the list keeps its instance then.
    emitState(current().copyWith({.rangeMarkers = removed ? makeList(std::move(markers)) : current().rangeMarkers}));
}

// Without a session the flag is flipped in the track itself. With one, the opposite of the flag
// now shown is worked out here and handed to flipTrackFlag, and this method leaves the track
// alone.
void TimelineCubit::flipTrack(const std::string& trackId, bool TimelineTrack::*flag, const char* engineFlag) {
    if (!attached()) {
        mapTrack(trackId, [&](const TimelineTrack& t) {
            TimelineTrack n = t;
            n.*flag = !(t.*flag);
            return n;
        });
        return;
    }
    auto t = current().trackById(trackId);
    if (!t) return;
    const bool flipped = !((*t).*flag);
    const std::string_view which = engineFlag;
    // An empty optional stands for a flag this call does not set, so one engine flag at most is
    // passed on.
    flipTrackFlag(trackId, which == "locked" ? std::optional<bool>(flipped) : std::nullopt,
                  which == "muted" ? std::optional<bool>(flipped) : std::nullopt, std::nullopt);
}

void TimelineCubit::toggleMute(const std::string& trackId) { flipTrack(trackId, &TimelineTrack::muted, "muted"); }
void TimelineCubit::toggleLock(const std::string& trackId) { flipTrack(trackId, &TimelineTrack::locked, "locked"); }
// The engine has no hidden flag: hiding mutes the track there.
void TimelineCubit::toggleHidden(const std::string& trackId) { flipTrack(trackId, &TimelineTrack::hidden, "muted"); }

void TimelineCubit::setTrackBlendMode(const std::string& trackId, BlendMode mode) {
    if (attached()) {
        // Checked before anything is sent, so a refused mode leaves the track's blend as it was
        // and only a notice tells of it. Without a session these four modes are stored like the
        // others.
        if (mode == BlendMode::hue || mode == BlendMode::saturation || mode == BlendMode::color ||
            mode == BlendMode::luminosity) {
            // The engine has no such blend: sending normal would change the picture without a word.
            notices_.report({NoticeKind::skipped, "the engine has no blend " + std::string(enumName(kBlendModeNames, mode))});
            return;
        }
        send(json::Json::array({service::engine::Commands::setTrackBlend(trackId, engineBlendName(mode))}));
        return;
    }
    mapTrack(trackId, [&](const TimelineTrack& t) { return t.copyWith({.compositeMode = mode}); });
}

}  // namespace talvo::bloc::editor
