// The engine link: the mode switch between local editing and an attached engine project, and the
// geometry of compositions laid over clip joins. Without a session every link operation does
// nothing; the engine binding's work fills the attached forms.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

// --- Attached forms (engine-less until a session can be attached) ---

void TimelineCubit::commitOnEngine(const List<TimelineClip>&, const CommitArgs&, const std::optional<Selection>&) {
    // Edits made while the sequence is rebuilt, or after close, are dropped.
    if (settling_ || isClosed() || !session_) return;
}

bool TimelineCubit::engineUndo() { return false; }
bool TimelineCubit::engineRedo() { return false; }
void TimelineCubit::beginGestureOnEngine() {}

void TimelineCubit::endGestureOnEngine() {
    gestureClips_.reset();
    gestureCompositions_.reset();
}

pyrane::core::Task<> TimelineCubit::restoreOnEngine() { co_return; }

pyrane::core::Task<> TimelineCubit::endOwnProject() {
    session_.reset();
    co_return;
}

void TimelineCubit::send(json::Json) {}

pyrane::core::Task<> TimelineCubit::admitting(std::vector<std::pair<std::string, std::string>>) { co_return; }
void TimelineCubit::reproject() {}
void TimelineCubit::writePins(const std::string&, const std::vector<ClipMarker>&) { reproject(); }
std::string TimelineCubit::mintEngineId(std::string_view kind) { return mintId(kind); }
void TimelineCubit::reconcileTo(const List<TimelineClip>&, bool) {}
void TimelineCubit::splitOnEngine(const std::vector<double>&, std::optional<std::string>) {}
void TimelineCubit::addTrackOnEngine(const std::string&, TrackKind) {}
void TimelineCubit::removeTrackOnEngine(const std::string&, bool) {}

void TimelineCubit::flipTrackFlag(const std::string& trackId, std::optional<bool> locked, std::optional<bool> muted,
                                  std::optional<bool> solo) {
    auto t = current().trackById(trackId);
    if (!t) return;
    json::Json flags = {{"muted", muted.value_or(t->muted)}, {"locked", locked.value_or(t->locked)},
                        {"solo", solo.value_or(t->soloed)}};
    json::Json c = json::Json::object();
    c["SetTrackFlags"] = {{"track", trackId}, {"flags", std::move(flags)}};
    send(json::Json::array({std::move(c)}));
}

// --- Join geometry ---

std::optional<std::string> TimelineCubit::pictureTrackIdBelow(std::string_view trackId,
                                                              const std::vector<Ptr<TimelineTrack>>& tracks) {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t->id == trackId; });
    if (it == tracks.end()) return std::nullopt;
    for (++it; it != tracks.end(); ++it)
        if ((*it)->kind == TrackKind::video) return (*it)->id;
    return std::nullopt;
}

Ptr<TimelineClip> TimelineCubit::clipBelowAt(const TimelineClip& clip, const std::vector<Ptr<TimelineClip>>& clips,
                                             const std::vector<Ptr<TimelineTrack>>& tracks, double t) {
    auto below = pictureTrackIdBelow(clip.trackId, tracks);
    if (!below) return nullptr;
    for (const auto& c : clips)
        if (c->trackId == *below && c->enabled && c->start <= t && c->end() >= t) return c;
    return nullptr;
}

double TimelineCubit::roomForJoin(const TimelineClip& clip, const std::vector<Ptr<TimelineClip>>& clips, bool atEnd,
                                  const std::vector<Ptr<TimelineTrack>>& tracks) {
    const double probe = atEnd ? clip.end() - 1e-4 : clip.start + 1e-4;
    auto below = clipBelowAt(clip, clips, tracks, probe);
    if (!below) return 0;
    const double room = atEnd ? clip.end() - std::max(clip.start, below->start)
                              : std::min(clip.end(), below->end()) - clip.start;
    return std::max(room, 0.0);
}

Ptr<TimelineClip> TimelineCubit::carrierIn(const TimelineComposition& comp, const std::vector<Ptr<TimelineClip>>& clips) {
    Ptr<TimelineClip> best;
    double bestOverlap = 0;
    for (const auto& c : clips) {
        if (c->trackId != comp.trackId) continue;
        const double overlap = std::min(c->end(), comp.end()) - std::max(c->start, comp.start);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = c;
        }
    }
    return best;
}

bool TimelineCubit::sameJoins(const std::vector<Ptr<TimelineComposition>>& a, const std::vector<Ptr<TimelineComposition>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = *a[i];
        const auto& y = *b[i];
        if (x.id != y.id || x.trackId != y.trackId || x.type != y.type || x.reverse != y.reverse) return false;
        if (!(std::abs(x.start - y.start) <= 1e-9 && std::abs(x.duration - y.duration) <= 1e-9 &&
              std::abs(x.softness - y.softness) <= 1e-9))
            return false;
    }
    return true;
}

namespace {

// The clips of each track sorted by start, with the running largest end, so the join lookups visit
// only the clips around a time. Candidates are weighed in list order, so every answer is the one a
// scan of the whole list gives.
class JoinIndex {
public:
    explicit JoinIndex(const std::vector<Ptr<TimelineClip>>& clips) {
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const auto& c = clips[i];
            tracks_[c->trackId].entries.push_back({c->start, c->end(), i, c});
        }
        auto byStart = [](const Entry& x, const Entry& y) { return x.start < y.start; };
        for (auto& [_, t] : tracks_) {
            if (!std::is_sorted(t.entries.begin(), t.entries.end(), byStart))
                std::stable_sort(t.entries.begin(), t.entries.end(), byStart);
            t.maxEnd.reserve(t.entries.size());
            double m = -std::numeric_limits<double>::infinity();
            for (const auto& e : t.entries) t.maxEnd.push_back(m = std::max(m, e.end));
        }
    }

    // The carrier of a composition: the clip of its track overlapping it the most.
    Ptr<TimelineClip> carrier(const TimelineComposition& comp) const {
        Ptr<TimelineClip> best;
        double bestOverlap = 0;
        for (const Entry* e : around(comp.trackId, comp.end(), comp.start, false)) {
            const double overlap = std::min(e->end, comp.end()) - std::max(e->start, comp.start);
            if (overlap > bestOverlap) {
                bestOverlap = overlap;
                best = e->clip;
            }
        }
        return best;
    }

    // The first enabled clip of the track holding t, both ends included.
    Ptr<TimelineClip> holding(std::string_view trackId, double t) const {
        for (const Entry* e : around(trackId, t, t, true))
            if (e->clip->enabled) return e->clip;
        return nullptr;
    }

private:
    struct Entry {
        double start, end;
        std::size_t order;
        Ptr<TimelineClip> clip;
    };
    struct Track {
        std::vector<Entry> entries;
        std::vector<double> maxEnd;
    };

    // The clips starting before `before` (at or before when inclusive) and ending after `after`
    // (at or after when inclusive), in list order.
    std::vector<const Entry*> around(std::string_view trackId, double before, double after, bool inclusive) const {
        std::vector<const Entry*> out;
        auto it = tracks_.find(trackId);
        if (it == tracks_.end()) return out;
        const auto& t = it->second;
        std::size_t n = static_cast<std::size_t>(
            std::partition_point(t.entries.begin(), t.entries.end(),
                                 [&](const Entry& e) { return inclusive ? e.start <= before : e.start < before; }) -
            t.entries.begin());
        while (n > 0 && (inclusive ? t.maxEnd[n - 1] >= after : t.maxEnd[n - 1] > after)) {
            const Entry& e = t.entries[--n];
            if (inclusive ? e.end >= after : e.end > after) out.push_back(&e);
        }
        std::sort(out.begin(), out.end(), [](const Entry* x, const Entry* y) { return x->order < y->order; });
        return out;
    }

    std::unordered_map<std::string_view, Track> tracks_;
};

// The first clip of each of the wanted ids, in one pass over the list.
std::unordered_map<std::string_view, Ptr<TimelineClip>> firstOf(const std::vector<Ptr<TimelineClip>>& clips,
                                                                std::unordered_map<std::string_view, Ptr<TimelineClip>> wanted) {
    std::size_t left = wanted.size();
    for (const auto& c : clips) {
        if (left == 0) break;
        auto it = wanted.find(c->id);
        if (it != wanted.end() && !it->second) {
            it->second = c;
            --left;
        }
    }
    return wanted;
}

// The room of a join as `roomForJoin` measures it, with the clip below found through the index.
double roomIn(const JoinIndex& index, const TimelineClip& clip, bool atEnd, const std::vector<Ptr<TimelineTrack>>& tracks) {
    auto belowTrack = TimelineCubit::pictureTrackIdBelow(clip.trackId, tracks);
    if (!belowTrack) return 0;
    auto below = index.holding(*belowTrack, atEnd ? clip.end() - 1e-4 : clip.start + 1e-4);
    if (!below) return 0;
    const double room = atEnd ? clip.end() - std::max(clip.start, below->start) : std::min(clip.end(), below->end()) - clip.start;
    return std::max(room, 0.0);
}

}  // namespace

List<TimelineComposition> TimelineCubit::joinsFollowing(const List<TimelineClip>& clips) const {
    const auto& s = current();
    const List<TimelineClip>& baseClips = gestureClips_ ? *gestureClips_ : s.clips;
    const List<TimelineComposition>& baseComps = gestureCompositions_ ? *gestureCompositions_ : s.compositions;
    if (baseComps->empty()) return s.compositions;
    const double frame = grid_.num < 1 ? 0.04 : static_cast<double>(grid_.den) / static_cast<double>(grid_.num);
    const auto& tracks = *s.tracks;
    // The gesture's starting clips stay the same through the gesture: their index is kept.
    if (joinIndexFor_ != baseClips) {
        joinIndex_ = std::make_shared<JoinIndex>(*baseClips);
        joinIndexFor_ = baseClips;
    }
    const JoinIndex& before = *std::static_pointer_cast<JoinIndex>(joinIndex_);
    const JoinIndex after(*clips);
    std::vector<Ptr<TimelineClip>> carriers;
    carriers.reserve(baseComps->size());
    std::unordered_map<std::string_view, Ptr<TimelineClip>> wanted;
    for (const auto& comp : *baseComps) {
        carriers.push_back(before.carrier(*comp));
        if (carriers.back()) wanted.try_emplace(carriers.back()->id, nullptr);
    }
    const auto found = firstOf(*clips, std::move(wanted));
    std::vector<Ptr<TimelineComposition>> out;
    out.reserve(baseComps->size());
    for (std::size_t i = 0; i < baseComps->size(); ++i) {
        const auto& comp = (*baseComps)[i];
        const auto& carrier = carriers[i];
        Ptr<TimelineClip> moved;
        if (carrier)
            if (auto it = found.find(carrier->id); it != found.end()) moved = it->second;
        if (!moved) {
            out.push_back(comp);
            continue;
        }
        bool side = comp->reverse;
        double room = roomIn(after, *moved, side, tracks);
        if (room < 0.1) {
            const double other = roomIn(after, *moved, !side, tracks);
            if (other >= 0.1) {
                room = other;
                side = !side;
            }
        }
        double length = comp->duration;
        if (room >= 0.1) {
            const double oldRoom = roomIn(before, *carrier, comp->reverse, tracks);
            // A join that filled its room keeps filling it.
            if (oldRoom >= 0.1 && comp->duration >= oldRoom - 1.5 * frame) length = room;
            else length = std::min(comp->duration, room);
        }
        length = std::min(std::max(length, 0.1), moved->duration);
        TimelineComposition next = *comp;
        next.duration = length;
        next.reverse = side;
        next.start = side ? moved->end() - length : moved->start;
        out.push_back(share(std::move(next)));
    }
    return makeList(std::move(out));
}

}  // namespace talvo::bloc::editor
