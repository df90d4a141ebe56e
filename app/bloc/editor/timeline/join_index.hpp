#pragma once
// Lookups of the clips around a time on one track, without walking the whole clip list.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bloc/editor/timeline/clip_ops.hpp"

namespace talvo::bloc::editor::timeline {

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

}  // namespace talvo::bloc::editor::timeline
