/*
 * Implements the project tree: a Project holds sequences, a Sequence holds tracks and markers, and
 * a Track holds clips. Edits check limits, duplicate ids and overlaps first, then change the list,
 * then update the id index and the version. Clips stay sorted by start and markers by time; the
 * bisections depend on it, so code that changes such a time through a mutable pointer must call
 * the matching resort function. Lookups by id return an empty optional or null when nothing is
 * found. Matte and nesting checks walk the finished tree for loops.
 */
#include "te_timeline/model.hpp"

#include <algorithm>
#include <map>

#include "fail.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::model {

using detail::ref;

namespace {

// The position in the table becomes the enum value, so "audio" at index 1 gives the enumerator
// with value 1. Matching is exact, upper and lower case included, and an unknown key gives an
// empty optional.
template <class E, std::size_t N>
std::optional<E> from_table(std::string_view key, const std::array<std::string_view, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == key) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Each table must list its keys in the order of the enumerators, counted from 0, since both
// directions of the mapping use the position.
constexpr std::array<std::string_view, 3> track_kinds{"video", "audio", "subtitle"};
constexpr std::array<std::string_view, 2> matte_kinds{"alpha", "luma"};
constexpr std::array<std::string_view, 2> join_ways{"in", "out"};
constexpr std::array<std::string_view, 2> join_partners{"previous", "underneath"};
constexpr std::array<std::string_view, 8> marker_colours{"blue", "red", "green", "yellow",
                                                         "purple", "cyan", "orange", "white"};

}  // namespace

std::optional<TrackKind> track_kind_from_key(std::string_view k) { return from_table<TrackKind>(k, track_kinds); }
std::optional<MatteKind> matte_kind_from_key(std::string_view k) { return from_table<MatteKind>(k, matte_kinds); }
std::optional<JoinWay> join_way_from_key(std::string_view k) { return from_table<JoinWay>(k, join_ways); }
std::optional<JoinPartner> join_partner_from_key(std::string_view k) { return from_table<JoinPartner>(k, join_partners); }
std::optional<MarkerColour> marker_colour_from_key(std::string_view k) {
    return from_table<MarkerColour>(k, marker_colours);
}
// The reverse of the lookup: the enum value is used directly as an index, so it must be one of the
// listed enumerators.
std::string_view key(TrackKind v) { return track_kinds[static_cast<std::size_t>(v)]; }
std::string_view key(MatteKind v) { return matte_kinds[static_cast<std::size_t>(v)]; }
std::string_view key(JoinWay v) { return join_ways[static_cast<std::size_t>(v)]; }
std::string_view key(JoinPartner v) { return join_partners[static_cast<std::size_t>(v)]; }
std::string_view key(MarkerColour v) { return marker_colours[static_cast<std::size_t>(v)]; }

// ---- clips ----

Clip Clip::with_details(TimeMap tm, effect::EffectStack fx, Animated<double> op, Animated<double> g, Text l) const {
    // Works on a copy, so the clip itself stays as it was. What is not passed in, such as id,
    // source, timeline, transition and mask, is carried over.
    Clip c = *this;
    c.time_map = std::move(tm);
    c.effects = std::move(fx);
    c.opacity = std::move(op);
    c.gain = std::move(g);
    c.label = std::move(l);
    return c;
}

Clip Clip::with_transition(std::optional<Transition> t) const {
    Clip c = *this;
    // An empty optional removes the transition from the copy.
    c.transition = std::move(t);
    return c;
}

Clip Clip::with_mask(std::optional<effect::EffectMask> m) const {
    Clip c = *this;
    c.mask = std::move(m);
    return c;
}

namespace {

// The literal scan: every clip in order.
std::expected<std::optional<std::size_t>, error::TimelineError> scan_intersecting(const ClipList& clips,
                                                                                 const TimeRange& range,
                                                                                 const std::optional<ClipId>& except) {
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // Lets a clip be tested against its own track without meeting itself.
        if (except && clips[i].id == *except) continue;
        auto hit = clips[i].timeline.intersects(range);
        // The scan stops at the first clip that cannot be compared, even if a later one would
        // intersect.
        if (!hit) return std::unexpected(detail::from_time(hit.error()));
        if (*hit) return std::optional<std::size_t>(i);
    }
    return std::optional<std::size_t>();
}

}  // namespace

namespace {

std::expected<std::optional<std::size_t>, error::TimelineError> bisect_intersecting(
    const ClipList& clips, const TimeRange& range, const std::optional<ClipId>& except) {
    // Clips are sorted by start and pairwise disjoint, so a clip starting before the range can reach into
    // it only from the group of clips sharing the latest such start (at most one of them is not empty);
    // after that, only clips starting before the range's end can touch it.
    auto range_end = range.end_exclusive();
    // Times compare with a partial order, so two of them may have no order at all; equality is
    // asked only after this test.
    auto comparable = [](const RationalTime& a, const RationalTime& b) {
        return (a <=> b) != std::partial_ordering::unordered;
    };
    // Without a usable start and end there is nothing to bisect by, so the plain scan decides and
    // reports any error.
    if (!range_end || !range.start.valid()) return scan_intersecting(clips, range, except);
    auto first_at = std::partition_point(clips.begin(), clips.end(),
                                         [&](const Clip& c) { return c.timeline.start < range.start; });
    // k is the number of clips that start before the range, and g will be the first clip of the
    // group sharing the latest of those starts. For starts 0, 10, 10, 20 and a range from 15 to
    // 25, k is 3 and g moves back to 1.
    std::size_t k = static_cast<std::size_t>(first_at - clips.begin());
    std::size_t g = k;
    if (k > 0) {
        const auto& latest = clips[k - 1].timeline.start;
        while (g > 0 && comparable(clips[g - 1].timeline.start, latest) && clips[g - 1].timeline.start == latest) --g;
    }
    for (std::size_t i = g; i < k; ++i) {
        if (except && clips[i].id == *except) continue;
        auto hit = clips[i].timeline.intersects(range);
        // A failed comparison hands the whole question to the scan, so the outcome is the one the
        // scan in list order gives.
        if (!hit) return scan_intersecting(clips, range, except);
        if (*hit) return std::optional<std::size_t>(i);
    }
    // Stops at the first clip that starts at or after the end of the range. In the example above
    // the clip at 20 is tested, while one at 25 would not be.
    for (std::size_t i = k; i < clips.size() && clips[i].timeline.start < *range_end; ++i) {
        if (except && clips[i].id == *except) continue;
        auto hit = clips[i].timeline.intersects(range);
        if (!hit) return scan_intersecting(clips, range, except);
        if (*hit) return std::optional<std::size_t>(i);
    }
    return std::optional<std::size_t>();
}

}  // namespace

std::expected<std::optional<std::size_t>, error::TimelineError> first_intersecting(const ClipList& clips,
                                                                                  const TimeRange& range) {
    return bisect_intersecting(clips, range, std::nullopt);
}

// Same search as first_intersecting, but it can leave out one clip and returns the id of the clip
// that was hit. A caller moving a clip passes that clip's id as except.
std::expected<std::optional<ClipId>, error::TimelineError> collides(const ClipList& clips,
                                                                    const TimeRange& range,
                                                                    const std::optional<ClipId>& except) {
    auto hit = bisect_intersecting(clips, range, except);
    if (!hit) return std::unexpected(hit.error());
    if (!*hit) return std::optional<ClipId>();
    return std::optional<ClipId>(clips[**hit].id);
}

namespace {

// Moves items[i] to where a stable sort by key would put it. The others are in order, as every edit of the
// owner and the document reader leave them, so only the one item travels, found by bisection: no walk over
// the list. Keys that do not compare (seen on the bisection's path or beside the item's old and new places)
// and neighbours out of order there make this the stable sort itself.
template <class List, class Key>
void resort_one(List& items, std::size_t i, Key key) {
    using Item = typename List::value_type;
    const std::size_t n = items.size();
    if (i >= n) return;
    // A reference into the list, valid because nothing is moved until the target position is
    // known.
    const RationalTime& moved = key(items[i]);
    auto sort_all = [&] {
        std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return key(a) < key(b); });
    };
    // Unordered counts as out of order here, so doubtful neighbours also lead to the full sort.
    auto out_of_order = [](const RationalTime& a, const RationalTime& b) {
        auto c = a <=> b;
        return c == std::partial_ordering::unordered || c == std::partial_ordering::greater;
    };
    // The others, without items[i], by their rank.
    auto other = [&](std::size_t r) -> const RationalTime& { return key(items[r < i ? r : r + 1]); };
    // Only the two neighbours are compared, not the whole list; an inversion here shows that more
    // than this one item is misplaced.
    if (i > 0 && i + 1 < n && out_of_order(key(items[i - 1]), key(items[i + 1]))) return sort_all();
    // Count the others that end up before it: smaller ones, and equal ones that were before it.
    std::size_t lo = 0;
    // There are n - 1 others, so the result may be any rank from 0 to n - 1. For keys 0, 5, 9, 3
    // and i = 3, the search tests 5, then 0, and ends with lo = 1, giving 0, 3, 5, 9.
    std::size_t hi = n - 1;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        const auto& k = other(mid);
        if ((k <=> moved) == std::partial_ordering::unordered) return sort_all();
        // Among equal keys the old order decides: an item of rank below i stood before the moved
        // one and stays before it. This is what makes the result equal to a stable sort.
        bool before = k < moved || (!(moved < k) && mid < i);
        if (before) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The bisection may not have compared the final neighbours, so both are checked before the
    // move.
    if (lo > 0 && (other(lo - 1) <=> moved) == std::partial_ordering::unordered) return sort_all();
    if (lo + 1 < n && (moved <=> other(lo)) == std::partial_ordering::unordered) return sort_all();
    // A list type with its own move_to does the move itself; others, such as a vector, use the
    // rotations below.
    if constexpr (requires { items.move_to(i, lo); }) {
        items.move_to(i, lo);
    } else {
        auto first = items.begin();
        auto at = static_cast<std::ptrdiff_t>(i);
        auto to = static_cast<std::ptrdiff_t>(lo);
        // Moving forward shifts the items between to and at one place back. The single-step
        // rotation keeps their order.
        if (to < at) std::rotate(first + to, first + at, first + at + 1);
        if (to > at) std::rotate(first + at, first + at + 1, first + to + 1);
    }
}

}  // namespace

// ---- tracks ----

std::expected<std::size_t, error::TimelineError> Track::insert_clip(Clip c, Revision revision) {
    // The limit is tested before the insertion, and the error reports the count that would have
    // resulted.
    if (clips.size() >= max_clips) {
        return std::unexpected(detail::too_large(messages::what_clips, clips.size() + 1, max_clips));
    }
    // This calls the non-const clip_index, which refreshes the id index before the lookup.
    if (clip_index(c.id)) return std::unexpected(detail::already_exists(ref(c.id)));
    auto hit = first_intersecting(clips, c.timeline);
    if (!hit) return std::unexpected(hit.error());
    if (*hit) return std::unexpected(detail::overlap(ref(clips[**hit].id), ref(c.id)));
    // Finds the first clip that does not start earlier, so the new clip goes in front of any clip
    // with the same start.
    auto pos = std::partition_point(clips.begin(), clips.end(),
                                    [&](const Clip& x) { return x.timeline.start < c.timeline.start; });
    std::size_t at = static_cast<std::size_t>(pos - clips.begin());
    clips.insert(pos, std::move(c));
    // The index is told about the clip in the list, because c has been moved from.
    clip_ids_.placed(clips, clips[at]);
    version = revision;
    return at;
}

// An id that is not on the track changes nothing, the version included. Otherwise the clip is
// moved out before its slot is erased, and the index is told afterwards.
std::optional<Clip> Track::remove_clip(const ClipId& id, Revision revision) {
    auto i = clip_index(id);
    if (!i) return std::nullopt;
    Clip c = std::move(clips[*i]);
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*i));
    clip_ids_.taken(clips, id);
    version = revision;
    return c;
}

const Clip* Track::clip(const ClipId& id) const {
    auto i = clip_index(id);
    return i ? &clips[*i] : nullptr;
}

// Gives access without touching the version or the order. After a change of timeline.start the
// caller must run resort_clip, or the bisections search a list that is not sorted.
Clip* Track::clip_mut(const ClipId& id) {
    auto i = clip_index(id);
    return i ? &clips[*i] : nullptr;
}

// The const version only looks up; it cannot bring the index up to date as the one below does.
std::optional<std::size_t> Track::clip_index(const ClipId& id) const { return clip_ids_.find(clips, id); }

std::optional<std::size_t> Track::clip_index(const ClipId& id) {
    clip_ids_.refresh(clips);
    return clip_ids_.find(clips, id);
}

// Call after changing the clip at index in place. The index first learns about the changed clip,
// then the clip travels to its sorted position, and last the index hears that positions have
// shifted.
void Track::resort_clip(std::size_t index) {
    clip_ids_.refresh(clips);
    if (index < clips.size()) clip_ids_.placed(clips, clips[index]);
    resort_one(clips, index, StartOf{});
    clip_ids_.reordered(clips);
}

// Puts the clip exactly where asked, without the limit, duplicate and overlap checks of
// insert_clip and without setting the version; those are up to the caller. An index past the end
// means the end.
void Track::insert_clip_at(std::size_t index, Clip c) {
    clip_ids_.refresh(clips);
    std::size_t at = std::min(index, clips.size());
    clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
    clip_ids_.placed(clips, clips[at]);
}

void Track::erase_clip_at(std::size_t index) {
    if (index >= clips.size()) return;
    clip_ids_.refresh(clips);
    // Copied before the erase, which destroys the clip that holds it.
    ClipId id = clips[index].id;
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(index));
    clip_ids_.taken(clips, id);
}

Track Track::with_details(Text n, te_image::blend::BlendMode b, Animated<double> op, bool m, bool l, bool s,
                          effect::EffectStack fx) const {
    // Id, kind, clips, matte and version come along unchanged from the copied track.
    Track t = *this;
    t.name = std::move(n);
    t.blend = b;
    t.opacity = std::move(op);
    t.muted = m;
    t.locked = l;
    t.solo = s;
    t.effects = std::move(fx);
    return t;
}

// ---- markers ----

Marker Marker::with(Text t, MarkerColour c) const {
    // The time is kept, so replacing a marker by this copy does not disturb the order.
    Marker m = *this;
    m.text = std::move(t);
    m.colour = c;
    return m;
}

// Sorts the whole list; markers at the same instant keep their order among themselves.
void resort_markers(std::vector<Marker>& markers) {
    std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.at < b.at; });
}

// ---- sequences ----

std::expected<std::size_t, error::TimelineError> Sequence::insert_track(std::size_t index, Track t, Revision revision) {
    if (tracks.size() >= max_tracks) {
        return std::unexpected(detail::too_large(messages::what_tracks, tracks.size() + 1, max_tracks));
    }
    if (track(t.id)) return std::unexpected(detail::already_exists(ref(t.id)));
    // A position past the last track means the end: index 9 in a sequence of three tracks becomes
    // 3.
    std::size_t at = std::min(index, tracks.size());
    tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(at), std::move(t));
    version = revision;
    return at;
}

std::optional<RemovedTrack> Sequence::remove_track(const TrackId& id, Revision revision) {
    auto i = track_index(id);
    if (!i) return std::nullopt;
    // The old position is kept with the track, so it can be put back in the same place.
    RemovedTrack r{*i, std::move(tracks[*i])};
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(*i));
    version = revision;
    return r;
}

// The target is counted after the track has been taken out: moving A to 2 in A B C D gives B C D
// first and then B C A D. The old position is returned, and moving the track to it restores the
// order.
std::optional<std::size_t> Sequence::move_track(const TrackId& id, std::size_t to, Revision revision) {
    auto i = track_index(id);
    if (!i) return std::nullopt;
    Track t = std::move(tracks[*i]);
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(*i));
    std::size_t at = std::min(to, tracks.size());
    tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(at), std::move(t));
    version = revision;
    return *i;
}

Track* Sequence::track_mut(const TrackId& id) {
    auto i = track_index(id);
    return i ? &tracks[*i] : nullptr;
}

const Track* Sequence::track(const TrackId& id) const {
    auto i = track_index(id);
    return i ? &tracks[*i] : nullptr;
}

std::optional<std::size_t> Sequence::track_index(const TrackId& id) const {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id == id) return i;
    }
    return std::nullopt;
}

std::expected<void, error::TimelineError> Sequence::add_marker(Marker m, Revision revision) {
    if (markers.size() >= max_markers) {
        return std::unexpected(detail::too_large(messages::what_markers, markers.size() + 1, max_markers));
    }
    if (marker_index(m.id)) return std::unexpected(detail::already_exists(ref(m.id)));
    // After every marker at the same instant, as the stable re-sort would put it.
    auto pos = std::upper_bound(markers.begin(), markers.end(), m.at,
                                [](const RationalTime& t, const Marker& x) { return t < x.at; });
    // Turned into a number before the insertion, which may invalidate the iterator.
    auto at = pos - markers.begin();
    markers.insert(pos, std::move(m));
    marker_ids_.placed(markers, markers[static_cast<std::size_t>(at)]);
    version = revision;
    return {};
}

const Marker* Sequence::marker(const MarkerId& id) const {
    auto i = marker_index(id);
    return i ? &markers[*i] : nullptr;
}

// As with clips, changing the marker's time through this pointer calls for resort_marker
// afterwards.
Marker* Sequence::marker_mut(const MarkerId& id) {
    auto i = marker_index(id);
    return i ? &markers[*i] : nullptr;
}

std::optional<Marker> Sequence::remove_marker(const MarkerId& id, Revision revision) {
    auto i = marker_index(id);
    if (!i) return std::nullopt;
    Marker m = std::move(markers[*i]);
    markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(*i));
    marker_ids_.taken(markers, id);
    version = revision;
    return m;
}

std::optional<std::size_t> Sequence::marker_index(const MarkerId& id) const { return marker_ids_.find(markers, id); }

// Refreshes the id index first, which the const overload cannot do.
std::optional<std::size_t> Sequence::marker_index(const MarkerId& id) {
    marker_ids_.refresh(markers);
    return marker_ids_.find(markers, id);
}

// Follows the same steps as Track::resort_clip, with the marker's time as the key.
void Sequence::resort_marker(std::size_t index) {
    marker_ids_.refresh(markers);
    if (index < markers.size()) marker_ids_.placed(markers, markers[index]);
    resort_one(markers, index, AtOf{});
    marker_ids_.reordered(markers);
}

// Returns a renamed copy with the same id and version; the sequence itself is not changed.
Sequence Sequence::with_name(Text n) const {
    Sequence s = *this;
    s.name = std::move(n);
    return s;
}

Sequence Sequence::with_master_gain(Animated<double> curve) const {
    Sequence s = *this;
    s.master_gain = std::move(curve);
    return s;
}

// Checks whether t may take m as its matte. Both tracks must be video, the source must exist and
// differ from t, and following the mattes from the source must not lead back to t. Taking a list
// of pointers lets a caller check a set of tracks that is not stored in a sequence.
std::expected<void, error::TimelineError> check_matte_in(const std::vector<const Track*>& tracks, const Track& t,
                                                         const Matte& m) {
    auto find = [&](const TrackId& id) -> const Track* {
        for (const Track* x : tracks) {
            if (x->id == id) return x;
        }
        return nullptr;
    };
    if (t.kind != TrackKind::Video) return std::unexpected(detail::bad_matte(ref(t.id), messages::matte_not_video));
    if (m.source == t.id) return std::unexpected(detail::bad_matte(ref(t.id), messages::matte_self));
    const Track* src = find(m.source);
    if (!src) return std::unexpected(detail::bad_matte(ref(t.id), messages::matte_missing));
    if (src->kind != TrackKind::Video) {
        return std::unexpected(detail::bad_matte(ref(t.id), messages::matte_source_not_video));
    }
    const Track* cur = src;
    // Following more links than there are tracks proves a loop that does not contain t. If A uses
    // B while B and C use each other, the walk never meets A and ends after three steps with the
    // loop error.
    for (std::size_t step = 0; step < tracks.size(); ++step) {
        if (!cur->matte) return {};
        if (cur->matte->source == t.id) return std::unexpected(detail::bad_matte(ref(t.id), messages::matte_loop));
        const Track* next = find(cur->matte->source);
        // A missing source further down ends the chain without an error here; it is reported when
        // the track that names it is checked.
        if (!next) return {};
        cur = next;
    }
    return std::unexpected(detail::bad_matte(ref(t.id), messages::matte_loop));
}

std::expected<void, error::TimelineError> Sequence::check_matte(const TrackId& id, const Matte& m) const {
    const Track* t = track(id);
    if (!t) return std::unexpected(detail::no_such(ref(id)));
    std::vector<const Track*> view;
    view.reserve(tracks.size());
    for (const auto& x : tracks) view.push_back(&x);
    return check_matte_in(view, *t, m);
}

// Takes the latest clip end over all tracks, muted ones too, expressed at the given rate. An empty
// sequence gives 0 ticks, and one end that cannot be computed or rescaled makes the whole result
// empty.
std::optional<RationalTime> Sequence::duration(Rational rate) const {
    if (rate.num() <= 0) return std::nullopt;
    RationalTime best{0, rate};
    for (const auto& t : tracks) {
        for (const auto& c : t.clips) {
            auto end = c.timeline.end_exclusive();
            if (!end) return std::nullopt;
            auto at = end->rescaled_to(rate);
            if (!at) return std::nullopt;
            // Comparing bare ticks is enough, because both times are at the same rate by now.
            if (at->ticks > best.ticks) best = *at;
        }
    }
    return best;
}

// ---- project ----

Project Project::make(te_image::profile::Profile profile, std::uint64_t seed) {
    // A new project starts at revision 0 with the current schema and engine versions; members not
    // set here keep their defaults.
    Project p;
    p.schema = version::SchemaVersion::current();
    p.engine = version::EngineVersion::current();
    p.revision = 0;
    p.seed = seed;
    p.profile = profile;
    return p;
}

const Sequence* Project::sequence(const SequenceId& id) const {
    auto i = sequence_index(id);
    return i ? &sequences[*i] : nullptr;
}

Sequence* Project::sequence_mut(const SequenceId& id) {
    auto i = sequence_index(id);
    return i ? &sequences[*i] : nullptr;
}

std::optional<std::size_t> Project::sequence_index(const SequenceId& id) const {
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        if (sequences[i].id == id) return i;
    }
    return std::nullopt;
}

// Searches sequence by sequence and track by track. The result holds positions, not pointers, so
// it describes the tree only until the next edit that shifts them.
std::optional<ClipPlace> Project::find_clip(const ClipId& id) const {
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        const auto& tracks = sequences[s].tracks;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (auto c = tracks[t].clip_index(id)) return ClipPlace{s, t, *c};
        }
    }
    return std::nullopt;
}

// Same search on a mutable project, where the non-const clip_index refreshes each track's index on
// the way.
std::optional<ClipPlace> Project::find_clip(const ClipId& id) {
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        auto& tracks = sequences[s].tracks;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (auto c = tracks[t].clip_index(id)) return ClipPlace{s, t, *c};
        }
    }
    return std::nullopt;
}

std::optional<TrackPlace> Project::find_track(const TrackId& id) const {
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        const auto& tracks = sequences[s].tracks;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (tracks[t].id == id) return TrackPlace{s, t};
        }
    }
    return std::nullopt;
}

// True only when the markers of each sequence and the clips of each track are indexed; an empty
// project counts as indexed.
bool Project::ids_indexed() const noexcept {
    for (const auto& s : sequences) {
        if (!s.markers_indexed()) return false;
        for (const auto& t : s.tracks) {
            if (!t.clips_indexed()) return false;
        }
    }
    return true;
}

void Project::index_ids() {
    for (auto& s : sequences) {
        s.index_markers();
        for (auto& t : s.tracks) t.index_clips();
    }
}

const Clip* Project::clip(const ClipId& id) const {
    auto p = find_clip(id);
    return p ? &sequences[p->sequence].tracks[p->track].clips[p->clip] : nullptr;
}

// Looks at a track's own effects before those of its clips, and returns the first match.
const effect::EffectInstance* Project::effect(const te_types::id::EffectId& id) const {
    for (const auto& s : sequences) {
        for (const auto& t : s.tracks) {
            if (const auto* e = t.effects.find(id)) return e;
            for (const auto& c : t.clips) {
                if (const auto* e = c.effects.find(id)) return e;
            }
        }
    }
    return nullptr;
}

std::expected<void, error::TimelineError> Project::add_sequence(Sequence s) {
    if (sequences.size() >= max_sequences) {
        return std::unexpected(detail::too_large(messages::what_sequences, sequences.size() + 1, max_sequences));
    }
    if (sequence(s.id)) return std::unexpected(detail::already_exists(ref(s.id)));
    sequences.push_back(std::move(s));
    return {};
}

// Appends the result as it is; set_analysis is the call that replaces one for the same source and
// kind.
std::expected<void, error::TimelineError> Project::add_analysis(analysis::AnalysisResult r) {
    if (analyses.size() >= max_analyses) {
        return std::unexpected(detail::too_large(messages::what_analyses, analyses.size() + 1, max_analyses));
    }
    analyses.push_back(std::move(r));
    return {};
}

std::optional<std::uint64_t> Project::analysis_index(const SourceId& src, analysis::AnalysisKind kind) const {
    for (std::size_t i = 0; i < analyses.size(); ++i) {
        if (analyses[i].source == src && analyses[i].kind == kind) return i;
    }
    return std::nullopt;
}

// There are two outcomes: an existing result for the same source and kind is replaced in place and
// returned, otherwise the new one is inserted and the optional is empty. The limit matters only
// for the second, as a replacement does not make the list longer.
std::expected<std::optional<analysis::AnalysisResult>, error::TimelineError> Project::set_analysis(
    analysis::AnalysisResult r, std::optional<std::uint64_t> at) {
    if (auto i = analysis_index(r.source, r.kind)) {
        analysis::AnalysisResult old = std::exchange(analyses[*i], std::move(r));
        return std::optional<analysis::AnalysisResult>(std::move(old));
    }
    if (analyses.size() >= max_analyses) {
        return std::unexpected(detail::too_large(messages::what_analyses, analyses.size() + 1, max_analyses));
    }
    // Without a position the result goes to the end, and a position past the end is cut to it: 10
    // in a list of four becomes 4. The cut is made on unsigned values before the cast to a signed
    // offset.
    auto place = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(at.value_or(analyses.size()), analyses.size()));
    analyses.insert(analyses.begin() + place, std::move(r));
    return std::optional<analysis::AnalysisResult>();
}

std::optional<analysis::AnalysisResult> Project::take_analysis(const SourceId& src, analysis::AnalysisKind kind) {
    for (auto it = analyses.begin(); it != analyses.end(); ++it) {
        if (it->source == src && it->kind == kind) {
            analysis::AnalysisResult old = std::move(*it);
            // The erase invalidates the iterator, so the loop is left at once.
            analyses.erase(it);
            return old;
        }
    }
    return std::nullopt;
}

// Stops at the first matte that fails and returns its error.
std::expected<void, error::TimelineError> Project::check_mattes() const {
    for (const auto& s : sequences) {
        for (const auto& t : s.tracks) {
            if (!t.matte) continue;
            auto r = s.check_matte(t.id, *t.matte);
            if (!r) return r;
        }
    }
    return {};
}


// Walks the nesting of sequences depth first with its own stack, so deep nesting does not use up
// the call stack. A nested sequence that is already on the current path closes a cycle.
std::expected<void, error::TimelineError> Project::check_no_sequence_cycles() const {
    // OnPath means the sequence is still open on the stack, Finished that all it contains has been
    // walked without finding a cycle.
    enum class Mark { OnPath, Finished };
    std::map<SequenceId, Mark> marks;
    struct Frame {
        SequenceId id;
        std::size_t next;
        // Cursor over the nested references, so a step costs O(1) rather than re-counting from the start.
        std::size_t track = 0;
        std::size_t clip = 0;
        const Sequence* seq = nullptr;
    };
    std::vector<Frame> stack;
    for (const auto& root : sequences) {
        if (marks.contains(root.id)) continue;
        marks[root.id] = Mark::OnPath;
        stack.push_back(Frame{root.id, 0, 0, 0, sequence(root.id)});
        while (!stack.empty()) {
            Frame& top = stack.back();
            // A clip may name a sequence that the project does not hold; it has no children and is
            // closed at once.
            if (!top.seq) {
                marks[top.id] = Mark::Finished;
                stack.pop_back();
                continue;
            }
            const SequenceId* child = nullptr;
            const auto& tracks = top.seq->tracks;
            while (top.track < tracks.size() && !child) {
                const auto& clips = tracks[top.track].clips;
                while (top.clip < clips.size()) {
                    // The cursor moves on before the clip is used, so the walk resumes after this
                    // clip when the child is done.
                    const auto& c = clips[top.clip++];
                    if (const auto* id = std::get_if<SequenceId>(&c.source)) {
                        child = id;
                        break;
                    }
                }
                if (!child) {
                    ++top.track;
                    top.clip = 0;
                }
            }
            if (!child) {
                marks[top.id] = Mark::Finished;
                stack.pop_back();
                continue;
            }
            ++top.next;
            auto it = marks.find(*child);
            if (it != marks.end()) {
                // If A nests B and B nests A, A is still open when B's clip names it, and the
                // error refers to A.
                if (it->second == Mark::OnPath) return std::unexpected(detail::sequence_cycle(ref(*child)));
                // A finished sequence may be nested in several places; it is not walked a second
                // time.
                continue;
            }
            SequenceId cid = *child;
            marks[cid] = Mark::OnPath;
            // push_back may move the frames in memory, so top must not be used after this.
            stack.push_back(Frame{cid, 0, 0, 0, sequence(cid)});
        }
    }
    return {};
}

}  // namespace te_timeline::model
