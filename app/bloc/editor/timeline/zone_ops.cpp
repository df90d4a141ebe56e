// The in/out zone, removal of time ranges, silences, transcript cuts and restores, and the lead
// clip to the front.
#include "bloc/editor/timeline/zone_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>
#include <unordered_map>

#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/speed_ops.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor::timeline {

namespace {

// One piece of an original clip as the ranges take it apart: its record with every cut so far
// applied, the ripple shift not yet added, and the next piece of the same clip in list order.
struct Piece {
    Ptr<TimelineClip> clip;
    double shift = 0;
    std::size_t owner = 0;
    std::int32_t next = -1;
    bool dead = false;
    TimelineClip* mine = nullptr;  // `clip` when this sweep made it: placed where it is, not copied
    double start() const { return clip->start + shift; }
    double end() const { return clip->end() + shift; }
    void take(TimelineClip made) {
        auto m = std::make_shared<TimelineClip>(std::move(made));
        mine = m.get();
        clip = std::move(m);
    }
    // The record with its shift added, as a copy would have it.
    const TimelineClip& placed(TimelineClip& scratch) {
        if (shift == 0 && !std::signbit(clip->start)) return *clip;  // + 0 changes only −0
        if (mine) {
            mine->start += shift;
            shift = 0;
            return *mine;
        }
        scratch = *clip;
        scratch.start += shift;
        return scratch;
    }
};

// Pieces that share one ripple shift: they all moved at the same range and have moved together at
// every range since. Members are sorted by start; as a + shift grows with a, the first member is
// the one to test against a range.
struct Chain {
    std::vector<std::int32_t> members;
    std::size_t first = 0;
};

// Every range tests and moves every chain, so these loops are the sweep's largest; they are plain
// loops the compiler vectorises. The sums are the ones a piece-by-piece test would make.

// Whether some chain's first member starts before `b` (never for a chain left without members,
// whose start is +inf, as the sum is then +inf or NaN).
bool anyFallsShort(const std::vector<double>& low, const std::vector<double>& shift, double b) {
    bool any = false;
    for (std::size_t c = 0; c < low.size(); ++c) any |= low[c] + shift[c] < b;
    return any;
}

void moveAll(std::vector<double>& shift, double length) {
    for (double& s : shift) s -= length;
}

}  // namespace

std::optional<Clips> removeRangesFrom(const Clips& clips, const Tracks& tracks, const std::vector<Range>& ranges,
                                      bool ripple, std::int64_t& idSeq, const service::engine::TimeGrid& grid) {
    // The rule is range by range: each range tests every clip as the ranges before it left it. A
    // range only reaches the pieces that end past its start or, with ripple, lie after it, so the
    // pieces wait where a range can find just those: unmoved pieces by end (and without ripple, by
    // start once a range has passed them), moved pieces in chains by the shift they share. The
    // pieces a range reaches are taken in list order, so the cuts mint their ids in the same order
    // and every time comes from the same arithmetic as the plain walk. Anything that fits none of
    // these (times that are not finite, negative lengths) is tested at every range.
    using Key = std::pair<double, std::int32_t>;
    std::vector<Piece> pieces;
    pieces.reserve(clips.size() + 16);
    std::priority_queue<Key> byEnd;                                      // unmoved: pop while end > a
    std::priority_queue<Key, std::vector<Key>, std::greater<>> byStart;  // passed, no ripple: pop while start < b
    std::vector<Chain> chains;
    std::vector<double> chainShift, chainLow;  // beside the chains, so the test over all of them is one tight loop
    std::vector<std::int32_t> loose, touched, fresh, rank;
    TimelineClip scratch;
    std::size_t chained = 0;
    constexpr double kNone = std::numeric_limits<double>::infinity();

    // Where a piece waits for the next range; `after` says the range just tested lies before it.
    auto settle = [&](std::int32_t n, bool after) {
        const auto& p = pieces[static_cast<std::size_t>(n)];
        const double s = p.clip->start, e = p.clip->end();
        if (p.shift != 0 || !std::isfinite(s) || !std::isfinite(e) || e < s) loose.push_back(n);
        else if (after) byStart.push({s, n});
        else byEnd.push({e, n});
    };
    std::vector<Key> initial;
    initial.reserve(clips.size());
    for (const auto& c : clips) {
        const auto n = static_cast<std::int32_t>(pieces.size());
        pieces.push_back({c, 0, pieces.size()});
        if (isLockedIn(tracks, c->trackId)) continue;
        const double e = c->end();
        if (std::isfinite(c->start) && std::isfinite(e) && e >= c->start) initial.push_back({e, n});
        else loose.push_back(n);
    }
    byEnd = std::priority_queue<Key>(std::less<Key>(), std::move(initial));

    // The pieces a range reaches in list order: by original clip, then along that clip's pieces.
    auto inListOrder = [&] {
        auto owner = [&](std::int32_t n) { return pieces[static_cast<std::size_t>(n)].owner; };
        std::sort(touched.begin(), touched.end(), [&](auto x, auto y) { return owner(x) < owner(y); });
        for (std::size_t i = 0; i < touched.size();) {
            std::size_t j = i + 1;
            while (j < touched.size() && owner(touched[j]) == owner(touched[i])) ++j;
            if (j - i > 1) {
                rank.resize(pieces.size());
                std::int32_t k = 0;
                for (auto n = static_cast<std::int32_t>(owner(touched[i])); n >= 0; n = pieces[static_cast<std::size_t>(n)].next)
                    rank[static_cast<std::size_t>(n)] = k++;
                std::sort(touched.begin() + static_cast<std::ptrdiff_t>(i), touched.begin() + static_cast<std::ptrdiff_t>(j),
                          [&](auto x, auto y) { return rank[static_cast<std::size_t>(x)] < rank[static_cast<std::size_t>(y)]; });
            }
            i = j;
        }
    };

    bool any = false;
    for (const auto& r : ranges) {
        const double a = r.start, b = r.end;
        if (!std::isfinite(a) || !std::isfinite(b) || !(b > a)) continue;
        const double length = b - a;
        bool changed = false;
        touched.clear();
        while (!byEnd.empty() && byEnd.top().first > a) {
            touched.push_back(byEnd.top().second);
            byEnd.pop();
        }
        while (!byStart.empty() && byStart.top().first < b) {
            touched.push_back(byStart.top().second);
            byStart.pop();
        }
        if (!chains.empty()) {
            if (anyFallsShort(chainLow, chainShift, b))
                for (std::size_t c = 0; c < chains.size(); ++c) {
                    if (!(chainLow[c] + chainShift[c] < b)) continue;
                    // The members this range does not pass over leave the chain and are tested one by one.
                    auto& ch = chains[c];
                    for (; ch.first < ch.members.size(); ++ch.first, --chained) {
                        auto& p = pieces[static_cast<std::size_t>(ch.members[ch.first])];
                        if (p.clip->start + chainShift[c] >= b) break;
                        p.shift = chainShift[c];
                        touched.push_back(ch.members[ch.first]);
                    }
                    chainLow[c] = ch.first < ch.members.size()
                                      ? pieces[static_cast<std::size_t>(ch.members[ch.first])].clip->start
                                      : kNone;
                }
            moveAll(chainShift, length);
            changed |= chained > 0;
        }
        touched.insert(touched.end(), loose.begin(), loose.end());
        loose.clear();
        inListOrder();
        fresh.clear();
        // A piece that now sits `length` earlier: with a shift of exactly −length it moves with
        // the chain this range starts.
        auto moved = [&](std::int32_t n) {
            const auto& p = pieces[static_cast<std::size_t>(n)];
            if (p.shift == -length && std::isfinite(p.clip->start)) fresh.push_back(n);
            else loose.push_back(n);
        };
        for (const auto n : touched) {
            auto& p = pieces[static_cast<std::size_t>(n)];
            const double s = p.start(), e = p.end();
            if (!(s < b && e > a)) {
                if (ripple && s >= b) {
                    p.shift -= length;
                    changed = true;
                    moved(n);
                } else {
                    settle(n, s >= b);
                }
                continue;
            }
            changed = true;
            if (s >= a && e <= b) {
                p.dead = true;  // inside the range: dropped
            } else if (s < a && e > b) {
                const TimelineClip& at = p.placed(scratch);
                TimelineClip right = tailOf(tailOf(at, a - s, grid), b - a, grid);
                TimelineClip left = headOf(at, a - s, grid);
                right.id = mintedId("zx", idSeq);
                const auto m = static_cast<std::int32_t>(pieces.size());
                pieces.push_back({nullptr, ripple ? -length : 0, p.owner, p.next});
                pieces.back().take(std::move(right));
                auto& q = pieces[static_cast<std::size_t>(n)];  // `p` moved with the vector
                q.take(std::move(left));
                q.shift = 0;
                q.next = m;
                settle(n, false);
                if (ripple) moved(m);
                else settle(m, false);
            } else if (s >= a) {
                p.take(tailOf(p.placed(scratch), b - s, grid));
                p.shift = ripple ? -length : 0;
                if (ripple) moved(n);
                else settle(n, false);
            } else {
                p.take(headOf(p.placed(scratch), a - s, grid));
                p.shift = 0;
                settle(n, false);
            }
        }
        if (!fresh.empty()) {
            std::sort(fresh.begin(), fresh.end(), [&](auto x, auto y) {
                return pieces[static_cast<std::size_t>(x)].clip->start < pieces[static_cast<std::size_t>(y)].clip->start;
            });
            chainLow.push_back(pieces[static_cast<std::size_t>(fresh.front())].clip->start);
            chainShift.push_back(-length);
            chained += fresh.size();
            chains.push_back({fresh, 0});
        }
        any |= changed;
    }
    if (!any) return std::nullopt;
    for (std::size_t c = 0; c < chains.size(); ++c)
        for (std::size_t i = chains[c].first; i < chains[c].members.size(); ++i)
            pieces[static_cast<std::size_t>(chains[c].members[i])].shift = chainShift[c];
    Clips out;
    out.reserve(pieces.size());
    for (std::size_t i = 0; i < clips.size(); ++i)
        for (auto n = static_cast<std::int32_t>(i); n >= 0; n = pieces[static_cast<std::size_t>(n)].next) {
            auto& p = pieces[static_cast<std::size_t>(n)];
            if (p.dead) continue;
            if (p.shift == 0) {
                out.push_back(p.clip);
            } else if (p.mine) {
                p.mine->start += p.shift;
                out.push_back(p.clip);
            } else {
                TimelineClip c = *p.clip;
                c.start += p.shift;
                out.push_back(share(std::move(c)));
            }
        }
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
        if (inLead(*c)) r.clips.push_back(startingAt(*c, c->start - start));
        else if (c->start < start) r.clips.push_back(startingAt(*c, c->start + (end - start)));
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
