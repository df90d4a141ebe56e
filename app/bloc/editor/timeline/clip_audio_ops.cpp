// A clip's gain, pan and EQ-band envelopes edited point by point, and auto-duck.
#include <algorithm>
#include <cmath>

#include "bloc/editor/auto_duck.hpp"
#include "bloc/editor/timeline/envelope_edit.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

// Upper bound for gain values handed to the point edits; the lower one is 0.
constexpr double kGainMax = 2;
// EQ-band values range from minus this to plus this.
constexpr double kBand = 24;

enum class Env { gain, pan };

// Returns a reference into the clip, which has to outlive its use.
const Points& envOf(const TimelineClip& c, Env e) { return e == Env::gain ? c.gainEnv : c.panEnv; }
// Only the chosen arm of the conditional runs, so `points` is moved from once.
TimelineClip withEnv(const TimelineClip& c, Env e, Points points) {
    return e == Env::gain ? c.copyWith({.gainEnv = std::move(points)}) : c.copyWith({.panEnv = std::move(points)});
}
double lowOf(Env e) { return e == Env::gain ? 0 : -1; }
double highOf(Env e) { return e == Env::gain ? kGainMax : 1; }

// The clip with one envelope changed, committed or emitted live; nothing for an unknown clip or
// when `change` declines.
template <class Change>
void changeClipEnvelope(TimelineCubit& cubit, const std::string& clipId, bool live, Change change) {
    // All envelope edits here except auto-duck pass through this function. `change` gets the clip
    // and returns the altered copy, or nothing to leave the timeline alone.
    auto c = cubit.clip(clipId);
    if (!c) return;
    std::optional<TimelineClip> next = change(*c);
    if (!next) return;
    // Dragging and sorting take the live path, while adding, removing and setting commit.
    if (live) cubit.replaceLive(clipId, std::move(*next));
    else cubit.commitClip(clipId, std::move(*next));
}

// Ties an edit to the gain or pan envelope: `edit` gets the points with the bounds of that
// envelope and may decline. The lambda captures by reference, which is fine because it is run
// before this function returns.
template <class Edit>
void editEnv(TimelineCubit& cubit, const std::string& clipId, Env e, bool live, Edit edit) {
    changeClipEnvelope(cubit, clipId, live, [&](const TimelineClip& c) -> std::optional<TimelineClip> {
        std::optional<Points> points = edit(envOf(c, e), lowOf(e), highOf(e));
        if (!points) return std::nullopt;
        return withEnv(c, e, std::move(*points));
    });
}

// The same for one EQ band, whose points are looked up by key and put back under the same band.
template <class Edit>
void editBand(TimelineCubit& cubit, const std::string& clipId, EqBand band, bool live, Edit edit) {
    changeClipEnvelope(cubit, clipId, live, [&](const TimelineClip& c) -> std::optional<TimelineClip> {
        std::optional<Points> points = edit(c.eqEnvFor(eqBandKey(band)), -kBand, kBand);
        if (!points) return std::nullopt;
        return c.copyWith({.eqEnv = withBand(c.eqEnv, band, std::move(*points))});
    });
}

// The makers below return the edit as a function and capture by value, since their parameters are
// gone when it runs. addGainPoint(id, 30, 1.5) thus ends in withPointAdded(p, 30, 1.5, 0, 2).
auto adding(double frame, double value) {
    return [=](const Points& p, double lo, double hi) { return withPointAdded(p, frame, value, lo, hi); };
}
// A removal brings in no new value, so the bounds are ignored.
auto removing(std::int64_t index) {
    return [=](const Points& p, double, double) { return withPointRemoved(p, index); };
}
auto moving(std::int64_t index, double frame, double value) {
    return [=](const Points& p, double lo, double hi) { return withPointMoved(p, index, frame, value, lo, hi); };
}
// The result is wrapped in an optional to fit the other edits; sorting itself does not decline.
auto sorting() {
    return [](const Points& p, double, double) { return std::optional<Points>(sortedPoints(p)); };
}

}  // namespace

void TimelineCubit::addGainPoint(const std::string& id, double f, double v) { editEnv(*this, id, Env::gain, false, adding(f, v)); }
void TimelineCubit::addPanPoint(const std::string& id, double f, double v) { editEnv(*this, id, Env::pan, false, adding(f, v)); }
void TimelineCubit::addEqPoint(const std::string& id, EqBand b, double f, double v) { editBand(*this, id, b, false, adding(f, v)); }
void TimelineCubit::removeGainPoint(const std::string& id, std::int64_t i) { editEnv(*this, id, Env::gain, false, removing(i)); }
void TimelineCubit::removePanPoint(const std::string& id, std::int64_t i) { editEnv(*this, id, Env::pan, false, removing(i)); }
void TimelineCubit::removeEqPoint(const std::string& id, EqBand b, std::int64_t i) { editBand(*this, id, b, false, removing(i)); }
// The index names a point by its place in the envelope as it stands, so a sort between two drags
// can make the same index mean another point.
void TimelineCubit::dragGainPoint(const std::string& id, std::int64_t i, double f, double v) {
    editEnv(*this, id, Env::gain, true, moving(i, f, v));
}
void TimelineCubit::dragPanPoint(const std::string& id, std::int64_t i, double f, double v) {
    editEnv(*this, id, Env::pan, true, moving(i, f, v));
}
void TimelineCubit::dragEqPoint(const std::string& id, EqBand b, std::int64_t i, double f, double v) {
    editBand(*this, id, b, true, moving(i, f, v));
}
void TimelineCubit::sortGainEnv(const std::string& id) { editEnv(*this, id, Env::gain, true, sorting()); }
void TimelineCubit::sortPanEnv(const std::string& id) { editEnv(*this, id, Env::pan, true, sorting()); }
void TimelineCubit::sortEqEnv(const std::string& id, EqBand b) { editBand(*this, id, b, true, sorting()); }

// A single NaN or infinite coordinate rejects the whole list. The points are otherwise taken over
// as given, neither sorted nor held to the gain bounds here, and an empty list empties the
// envelope.
void TimelineCubit::setGainEnv(const std::string& clipId, Points points) {
    for (const auto& p : points)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
    changeClipEnvelope(*this, clipId, false,
                       [&](const TimelineClip& c) -> std::optional<TimelineClip> { return c.copyWith({.gainEnv = points}); });
}

namespace {

// Regions sorted by start and merged where they meet within 1e-6 s.
std::vector<DuckRegion> mergedRegions(std::vector<DuckRegion> regions) {
    // Merging compares with the last region kept, which suffices only when the starts ascend.
    std::stable_sort(regions.begin(), regions.end(), [](const DuckRegion& a, const DuckRegion& b) { return a[0] < b[0]; });
    std::vector<DuckRegion> out;
    for (const auto& r : regions) {
        // {0,5}, {1,2}, {7,8} becomes {0,5}, {7,8}: the max keeps a region nested in a longer one
        // from shortening it.
        if (out.empty() || r[0] > out.back()[1] + 1e-6) out.push_back(r);
        else out.back()[1] = std::max(out.back()[1], r[1]);
    }
    return out;
}

}  // namespace

// Replaces the gain envelope of the chosen clips on the ducked track with one built from the
// regions. Given regions take precedence over the trigger tracks.
void TimelineCubit::applyAutoDuck(std::optional<IdSet> onlyClipIds, const std::string& duckedTrackId,
                                  std::optional<std::vector<std::vector<double>>> regions,
                                  std::vector<std::string> triggerTrackIds, double duckGain, double fps,
                                  double rampSeconds) {
    // A track must not duck itself. This comes before the check for empty triggers, so a track
    // named as its own sole trigger changes nothing.
    std::erase(triggerTrackIds, duckedTrackId);
    // Written as a negated comparison so that NaN is turned away as well.
    if (!(fps > 0) || !allFinite({fps, duckGain, rampSeconds})) return;
    if (triggerTrackIds.empty() && !regions) return;
    const auto& s = current();
    std::vector<DuckRegion> raw;
    if (regions) {
        // Entries that are too short, not finite or without positive length are skipped one by one
        // and do not reject the call.
        for (const auto& r : *regions)
            if (r.size() >= 2 && std::isfinite(r[0]) && std::isfinite(r[1]) && r[1] > r[0]) raw.push_back({r[0], r[1]});
    } else {
        for (const auto& c : *s.clips)
            if (std::find(triggerTrackIds.begin(), triggerTrackIds.end(), c->trackId) != triggerTrackIds.end())
                raw.push_back({c->start, c->end()});
    }
    const auto merged = mergedRegions(std::move(raw));
    const std::int64_t ramp = roundToInt(rampSeconds * fps);
    Clips out;
    out.reserve(s.clips->size());
    bool ducked = false;
    // The regions are sorted and apart, so the ones over a clip are found by a forward search.
    for (const auto& c : *s.clips) {
        // Clips that are not to be ducked go into the new list as the same shared object, in their
        // old place.
        if (c->trackId != duckedTrackId || (onlyClipIds && !onlyClipIds->contains(c->id))) {
            out.push_back(c);
            continue;
        }
        std::vector<FrameRegion> pairs;
        // Finds the first region ending after the clip starts. The binary search needs ascending
        // ends, which holds because the merged regions do not overlap.
        auto it = std::upper_bound(merged.begin(), merged.end(), c->start,
                                   [](double t, const DuckRegion& r) { return t < r[1]; });
        // Regions are cut to the clip and turned into frames from its start. For a clip from 10 to
        // 20 s at 25 fps, {8,12} and {15,16} become {0,50} and {125,150}, and {30,31} ends the
        // loop.
        for (; it != merged.end() && (*it)[0] < c->end(); ++it)
            pairs.push_back({roundToInt((std::max((*it)[0], c->start) - c->start) * fps),
                             roundToInt((std::min((*it)[1], c->end()) - c->start) * fps)});
        // Runs even when no region touches the clip, so an earlier gain envelope is replaced in
        // that case too.
        const auto env = buildDuckEnvelope(roundToInt(c->duration * fps), ramp, pairs, duckGain);
        out.push_back(share(c->copyWith({.gainEnv = Points(env.begin(), env.end())})));
        ducked = true;
    }
    // One commit covers all ducked clips, and none happens when no clip was chosen. It comes last
    // because `s` refers to the state current before it.
    if (ducked) commit(makeList(std::move(out)));
}

}  // namespace talvo::bloc::editor
