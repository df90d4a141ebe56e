// The in/out zone, removal of time ranges, silences, transcript cuts and restores, and the lead
// clip to the front.
#include "bloc/editor/timeline/zone_ops.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/speed_ops.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

std::optional<Clips> removeRangesFrom(const Clips& clips, const Tracks& tracks, const std::vector<Range>& ranges,
                                      bool ripple, std::int64_t& idSeq, const service::engine::TimeGrid& grid) {
    // Ripple shifts are kept beside each clip and applied once at the end, so a long list of ranges
    // rebuilds each clip at most once per cut instead of once per range after it.
    struct Item {
        Ptr<TimelineClip> clip;
        double shift;
        bool locked;
        double start() const { return clip->start + shift; }
        double end() const { return clip->end() + shift; }
        TimelineClip placed() const {
            TimelineClip c = *clip;
            c.start += shift;
            return c;
        }
    };
    std::vector<Item> items;
    items.reserve(clips.size() + 2);
    for (const auto& c : clips) items.push_back({c, 0, isLockedIn(tracks, c->trackId)});
    bool any = false;
    std::vector<Item> next;
    for (const auto& r : ranges) {
        const double a = r.start, b = r.end;
        if (!std::isfinite(a) || !std::isfinite(b) || !(b > a)) continue;
        const double length = b - a;
        bool changed = false;
        next.clear();
        next.reserve(items.size() + 2);
        for (auto& it : items) {
            if (it.locked) {
                next.push_back(std::move(it));
                continue;
            }
            const double s = it.start(), e = it.end();
            if (!(s < b && e > a)) {
                if (ripple && s >= b) {
                    it.shift -= length;
                    changed = true;
                }
                next.push_back(std::move(it));
            } else if (s >= a && e <= b) {
                changed = true;  // inside the range: dropped
            } else if (s < a && e > b) {
                auto [left, rest] = cutClip(it.placed(), a - s, grid);
                TimelineClip right = tailOf(rest, b - a, grid);
                right.id = mintedId("zx", idSeq);
                next.push_back({share(std::move(left)), 0, false});
                next.push_back({share(std::move(right)), ripple ? -length : 0, false});
                changed = true;
            } else if (s >= a) {
                next.push_back({share(tailOf(it.placed(), b - s, grid)), ripple ? -length : 0, false});
                changed = true;
            } else {
                next.push_back({share(headOf(it.placed(), a - s, grid)), 0, false});
                changed = true;
            }
        }
        // The items were moved into `next` whether the range changed anything or not.
        std::swap(items, next);
        any |= changed;
    }
    if (!any) return std::nullopt;
    Clips out;
    out.reserve(items.size());
    for (const auto& it : items) out.push_back(it.shift == 0 ? it.clip : share(it.placed()));
    return out;
}

std::optional<Clips> removeRangeFrom(const Clips& clips, const Tracks& tracks, double a, double b, bool ripple,
                                     std::int64_t& idSeq, const service::engine::TimeGrid& grid) {
    return removeRangesFrom(clips, tracks, {Range{a, b}}, ripple, idSeq, grid);
}

List<TimelineComposition> shiftCompositions(const List<TimelineComposition>& comps, double time, double shift) {
    if (comps->empty() || shift == 0) return comps;
    std::vector<Ptr<TimelineComposition>> out;
    out.reserve(comps->size());
    for (const auto& c : *comps)
        out.push_back(c->start >= time - 1e-4 ? share(c->copyWith({.start = std::max(c->start + shift, 0.0)})) : c);
    return makeList(std::move(out));
}

Restored insertExactClipsRipple(const List<TimelineClip>& clips, const List<TimelineComposition>& comps,
                                const Tracks& tracks, const TranscriptEdit& edit, double time, std::int64_t& idSeq,
                                const service::engine::TimeGrid& grid) {
    if (edit.removed.empty()) return {clips, comps};
    auto opened = openGapIn(clips, tracks, time, edit.tlLen, idSeq, grid);
    double origin = edit.removed.front().start;
    for (const auto& c : edit.removed) origin = std::min(origin, c.start);
    Clips out = *opened;
    std::unordered_map<std::string, std::string> groups;
    for (const auto& c : edit.removed) {
        if (!trackIn(tracks, c.trackId)) continue;
        TimelineClip r = c;
        r.id = mintedId("rst", idSeq);
        r.start = time + (c.start - origin);
        if (c.groupId) {
            auto [it, fresh] = groups.try_emplace(*c.groupId);
            if (fresh) it->second = mintedId("grp", idSeq);
            r.groupId = it->second;
        }
        out.push_back(share(std::move(r)));
    }
    return {makeList(std::move(out)), shiftCompositions(comps, time, edit.tlLen)};
}

std::optional<LeadReorder> reorderLeadToFront(const Clips& clips, const std::string& clipId) {
    auto it = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c->id == clipId; });
    if (it == clips.end()) return std::nullopt;
    const auto& lead = **it;
    auto inLead = [&](const TimelineClip& c) { return lead.groupId ? c.groupId == lead.groupId : &c == &lead; };
    double start = lead.start, end = lead.end();
    for (const auto& c : clips)
        if (inLead(*c)) {
            start = std::min(start, c->start);
            end = std::max(end, c->end());
        }
    if (start <= 1e-6 || end <= start) return std::nullopt;
    LeadReorder r{{}, end, start};
    r.clips.reserve(clips.size());
    for (const auto& c : clips) {
        if (inLead(*c)) r.clips.push_back(share(c->copyWith({.start = c->start - start})));
        else if (c->start < start) r.clips.push_back(share(c->copyWith({.start = c->start + (end - start)})));
        else r.clips.push_back(c);
    }
    return r;
}

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor {

using namespace timeline;

namespace {

constexpr double kWithin = 1e-6;

// The usable ranges, latest first.
template <class R>
std::vector<R> latestFirst(std::vector<R> ranges) {
    std::erase_if(ranges, [](const R& r) { return !std::isfinite(r.start) || !std::isfinite(r.end) || !(r.end > r.start); });
    std::stable_sort(ranges.begin(), ranges.end(), [](const R& a, const R& b) { return a.start > b.start; });
    return ranges;
}

}  // namespace

void TimelineCubit::setZoneIn(double time) {
    if (!std::isfinite(time)) return;
    time = std::max(time, 0.0);
    const auto& s = current();
    const bool dropOut = s.zoneOut && !(*s.zoneOut > time);
    emitState(s.copyWith({.zoneIn = time, .clearZoneOut = dropOut}));
}

void TimelineCubit::setZoneOut(double time) {
    if (!std::isfinite(time)) return;
    const auto& s = current();
    if (s.zoneIn && !(time > *s.zoneIn)) return;
    emitState(s.copyWith({.zoneOut = std::max(time, 0.0)}));
}

void TimelineCubit::clearZone() { emitState(current().copyWith({.clearZoneIn = true, .clearZoneOut = true})); }

void TimelineCubit::liftZone() {
    const auto& s = current();
    if (!s.zoneIn || !s.zoneOut || !(*s.zoneOut > *s.zoneIn)) return;
    auto out = removeRangeFrom(*s.clips, *s.tracks, *s.zoneIn, *s.zoneOut, false, idSeq_, grid_);
    if (out) commit(makeList(std::move(*out)), {.clearSelection = true});
}

void TimelineCubit::extractZone() {
    const auto& s = current();
    if (!s.zoneIn || !s.zoneOut || !(*s.zoneOut > *s.zoneIn)) return;
    auto out = removeRangeFrom(*s.clips, *s.tracks, *s.zoneIn, *s.zoneOut, true, idSeq_, grid_);
    if (!out) return;
    commit(makeList(std::move(*out)), {.clearSelection = true});
    clearZone();
}

void TimelineCubit::removeRange(double start, double end) { removeRanges({{start, end}}, true); }

void TimelineCubit::removeRanges(std::vector<Range> ranges, bool ripple) {
    ranges = latestFirst(std::move(ranges));
    if (ranges.empty()) return;
    const auto& s = current();
    if (auto clips = removeRangesFrom(*s.clips, *s.tracks, ranges, ripple, idSeq_, grid_))
        commit(makeList(std::move(*clips)), {.clearSelection = true});
}

namespace {

// The silence steps other than the cut: split at both ends, then mute or speed up what lies inside.
bool quietRange(TimelineCubit& cubit, List<TimelineClip>& clips, const Range& r, SilenceAction action, double factor) {
    bool changed = false;
    for (double t : {r.start, r.end})
        if (auto split = cubit.splitClipsAt(clips, t)) {
            clips = split->clips;
            changed = true;
        }
    std::vector<std::string> inside;
    for (const auto& c : *clips)
        if (!c->title && c->start >= r.start - kWithin && c->end() <= r.end + kWithin) inside.push_back(c->id);
    if (action == SilenceAction::mute) {
        Clips out;
        out.reserve(clips->size());
        for (const auto& c : *clips)
            out.push_back(c->gain != 0 && std::find(inside.begin(), inside.end(), c->id) != inside.end()
                              ? share(c->copyWith({.gain = 0.0}))
                              : c);
        clips = makeList(std::move(out));
        return true;
    }
    for (const auto& id : inside) {
        auto c = byId(*clips, id);
        if (!c || (c->speed == factor && c->speedRamp.empty())) continue;
        if (auto out = withClipSpeed(*clips, id, true, factor)) {
            clips = makeList(std::move(*out));
            changed = true;
        }
    }
    return changed;
}

double silenceFactor(double f) { return std::isfinite(f) ? std::clamp(f, 1.1, 10.0) : 2; }

}  // namespace

void TimelineCubit::applySilenceRanges(std::vector<Range> ranges, SilenceAction action, double speedFactor) {
    if (action == SilenceAction::cut) {
        removeRanges(std::move(ranges), true);
        return;
    }
    ranges = latestFirst(std::move(ranges));
    if (ranges.empty()) return;
    const double factor = silenceFactor(speedFactor);
    List<TimelineClip> clips = current().clips;
    bool changed = false;
    for (const auto& r : ranges) changed |= quietRange(*this, clips, r, action, factor);
    if (changed) commit(clips, {.clearSelection = true});
}

void TimelineCubit::applyAdaptiveSilence(std::vector<AdaptiveSilenceRange> ranges) {
    ranges = latestFirst(std::move(ranges));
    if (ranges.empty()) return;
    List<TimelineClip> clips = current().clips;
    bool changed = false;
    for (const auto& r : ranges) {
        if (r.action == SilenceAction::cut) {
            if (auto out = removeRangeFrom(*clips, *current().tracks, r.start, r.end, true, idSeq_, grid_)) {
                clips = makeList(std::move(*out));
                changed = true;
            }
            continue;
        }
        changed |= quietRange(*this, clips, {r.start, r.end}, r.action, silenceFactor(r.speed));
    }
    if (changed) commit(clips, {.clearSelection = true});
}

void TimelineCubit::cutTranscriptRange(std::vector<CutPiece> pieces) {
    std::erase_if(pieces, [](const CutPiece& p) {
        return !std::isfinite(p.tlStart) || !std::isfinite(p.tlEnd) || !(p.tlEnd > p.tlStart);
    });
    std::stable_sort(pieces.begin(), pieces.end(), [](const CutPiece& a, const CutPiece& b) { return a.tlStart > b.tlStart; });
    if (pieces.empty()) return;
    const auto& s = current();
    List<TimelineClip> clips = s.clips;
    List<TimelineComposition> comps = s.compositions;
    std::vector<Ptr<TranscriptEdit>> edits = *s.transcriptEdits;
    const std::size_t before = edits.size();
    auto locked = [&](std::string_view id) { return s.isLocked(id); };
    for (const auto& p : pieces) {
        auto out = removeRangeFrom(*clips, *s.tracks, p.tlStart, p.tlEnd, true, idSeq_, grid_);
        if (!out) continue;
        TranscriptEdit e;
        e.removed = capturedRange(clips, locked, p.tlStart, p.tlEnd, grid_);
        clips = makeList(std::move(*out));
        comps = shiftCompositions(comps, p.tlEnd, -(p.tlEnd - p.tlStart));
        e.id = mintId("tcut");
        e.sourcePath = p.sourcePath;
        e.srcStart = p.srcStart;
        e.srcEnd = p.srcEnd;
        e.text = p.text;
        e.tlLen = p.tlEnd - p.tlStart;
        e.atSeconds = p.tlStart;
        edits.push_back(share(std::move(e)));
    }
    if (edits.size() == before) return;
    commit(clips, {.compositions = comps, .transcriptEdits = makeList(std::move(edits)), .clearSelection = true});
}

void TimelineCubit::restoreTranscriptEdit(const std::string& editId, double time) {
    if (!std::isfinite(time)) return;
    const auto& s = current();
    auto it = std::find_if(s.transcriptEdits->begin(), s.transcriptEdits->end(),
                           [&](const auto& e) { return e->id == editId; });
    if (it == s.transcriptEdits->end()) return;
    auto restored = insertExactClipsRipple(s.clips, s.compositions, *s.tracks, **it, time, idSeq_, grid_);
    std::vector<Ptr<TranscriptEdit>> edits;
    for (const auto& e : *s.transcriptEdits)
        if (e->id != editId) edits.push_back(e);
    commit(restored.clips, {.compositions = restored.compositions,
                            .transcriptEdits = makeList(std::move(edits)),
                            .clearSelection = true});
}

std::optional<LeadSpan> TimelineCubit::leadClipToFront(const std::string& clipId) {
    auto r = reorderLeadToFront(*current().clips, clipId);
    if (!r) return std::nullopt;
    commit(makeList(std::move(r->clips)), {.clearSelection = true});
    return LeadSpan{r->leadEnd, r->leadStart};
}

}  // namespace talvo::bloc::editor
