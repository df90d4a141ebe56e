#pragma once
// The in-memory project: sequences with their tracks, clips and markers, the pool and the profile.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "te_image/blend.hpp"
#include "te_image/colour.hpp"
#include "te_image/profile.hpp"
#include "te_time/range.hpp"
#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_timeline/analysis.hpp"
#include "te_timeline/boxed_list.hpp"
#include "te_timeline/effect.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/param.hpp"
#include "te_timeline/preserved.hpp"
#include "te_timeline/source.hpp"
#include "te_timeline/text.hpp"
#include "te_timeline/version.hpp"
#include "te_types/anim.hpp"
#include "te_types/channels.hpp"
#include "te_types/id.hpp"

namespace te_timeline::detail {

// The ids of a track's clips (or a sequence's markers) with the start each had when last seen, so that
// lookups and uniqueness checks need not walk the list. The owner keeps it current through its own edits.
// An edit made to the list directly is noticed because the list's storage, length or end ids changed, and
// the index is then rebuilt; a position found through it is always checked against the list. (A direct
// edit that swaps other ids into the middle of a list in place, keeping all of those, is the one edit it
// cannot see: such edits go through the owner's functions.) Only the owner's non-const lookups and edits
// build or change it, so readers sharing a const project never write to it. A copy starts empty and builds
// its own when first needed, and any two compare equal, so owners copy and compare as before and copies
// never share it.
template <class Id, class Item, class Key, class List = std::vector<Item>>
class IdIndex {
public:
    IdIndex() = default;
    IdIndex(const IdIndex&) noexcept {}
    IdIndex(IdIndex&& other) noexcept : starts_(std::move(other.starts_)), stamp_(other.stamp_), built_(other.built_),
                                        duplicates_(other.duplicates_) {
        other.forget();
    }
    IdIndex& operator=(const IdIndex& other) noexcept {
        if (this != &other) forget();
        return *this;
    }
    IdIndex& operator=(IdIndex&& other) noexcept {
        if (this == &other) return *this;
        starts_ = std::move(other.starts_);
        stamp_ = other.stamp_;
        built_ = other.built_;
        duplicates_ = other.duplicates_;
        other.forget();
        return *this;
    }
    friend bool operator==(const IdIndex&, const IdIndex&) noexcept { return true; }

    bool current(const List& items) const noexcept { return built_ && stamp_ == stamp_of(items); }
    // Whether no id appears twice in items (building the index when it is not current).
    bool unique(const List& items) {
        refresh(items);
        return !duplicates_;
    }

    void refresh(const List& items) {
        if (current(items)) return;
        starts_.clear();
        starts_.reserve(items.size());
        duplicates_ = false;
        for (const auto& x : items) duplicates_ |= !starts_.try_emplace(x.id, Key{}(x)).second;
        built_ = true;
        stamp_ = stamp_of(items);
    }

    // First position holding id: through the index when it is current, else by walking the list.
    std::optional<std::size_t> find(const List& items, const Id& id) const {
        if (!current(items) || duplicates_) return scan(items, id);
        auto it = starts_.find(id);
        if (it == starts_.end()) return std::nullopt;
        const auto& at = it->second;
        auto pos = std::partition_point(items.begin(), items.end(), [&](const Item& x) { return Key{}(x) < at; });
        for (; pos != items.end() && !(at < Key{}(*pos)); ++pos) {
            if (pos->id == id) return static_cast<std::size_t>(pos - items.begin());
        }
        return scan(items, id);  // not sorted as expected, or a start edited in place
    }

    // After the owner placed item (new, or moved to a new start) in items.
    void placed(const List& items, const Item& item) {
        if (!current_but_for_edit()) return;
        starts_.insert_or_assign(item.id, Key{}(item));
        stamp_ = stamp_of(items);
    }
    // After the owner took the item with id out of items.
    void taken(const List& items, const Id& id) {
        if (!current_but_for_edit()) return;
        starts_.erase(id);
        stamp_ = stamp_of(items);
    }
    // After the owner reordered items without changing which ids they hold.
    void reordered(const List& items) {
        if (current_but_for_edit()) stamp_ = stamp_of(items);
    }

private:
    struct Stamp {
        const void* data = nullptr;
        std::size_t size = 0;
        Id front;
        Id back;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static const void* storage_of(const List& items) noexcept {
        if constexpr (requires { items.storage(); }) {
            return items.storage();
        } else {
            return items.data();
        }
    }
    static Stamp stamp_of(const List& items) noexcept {
        if (items.empty()) return Stamp{storage_of(items), 0, Id(), Id()};
        return Stamp{storage_of(items), items.size(), items.front().id, items.back().id};
    }
    static std::optional<std::size_t> scan(const List& items, const Id& id) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].id == id) return i;
        }
        return std::nullopt;
    }
    // The owner refreshes the index right before its own edit and reports the edit right after it, so an
    // index that was built is stale only by that edit.
    bool current_but_for_edit() {
        if (built_ && !duplicates_) return true;
        forget();
        return false;
    }
    void forget() noexcept {
        starts_.clear();
        stamp_ = Stamp{};
        built_ = false;
        duplicates_ = false;
    }

    std::unordered_map<Id, te_time::time::RationalTime> starts_;
    Stamp stamp_;
    bool built_ = false;
    bool duplicates_ = false;
};

}  // namespace te_timeline::detail

namespace te_timeline::model {

using te_time::range::TimeRange;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_types::anim::Animated;
using te_types::id::ClipId;
using te_types::id::GeneratorId;
using te_types::id::MarkerId;
using te_types::id::SequenceId;
using te_types::id::SourceId;
using te_types::id::TrackId;
using text::Text;
using version::Revision;

inline constexpr std::size_t max_sequences = 1024;
inline constexpr std::size_t max_tracks = 256;
inline constexpr std::size_t max_markers = 100000;
inline constexpr std::size_t max_analyses = 100000;
inline constexpr std::size_t max_clips = 100000;

enum class TrackKind : std::uint8_t { Video, Audio, Subtitle };
enum class MatteKind : std::uint8_t { Alpha, Luma };
enum class JoinWay : std::uint8_t { In, Out };
enum class JoinPartner : std::uint8_t { Previous, Underneath };
enum class MarkerColour : std::uint8_t { Blue, Red, Green, Yellow, Purple, Cyan, Orange, White };

// Exact, case-sensitive document tokens.
std::optional<TrackKind> track_kind_from_key(std::string_view key);
std::optional<MatteKind> matte_kind_from_key(std::string_view key);
std::optional<JoinWay> join_way_from_key(std::string_view key);
std::optional<JoinPartner> join_partner_from_key(std::string_view key);
std::optional<MarkerColour> marker_colour_from_key(std::string_view key);
std::string_view key(TrackKind v);
std::string_view key(MatteKind v);
std::string_view key(JoinWay v);
std::string_view key(JoinPartner v);
std::string_view key(MarkerColour v);


struct Matte {
    TrackId source;
    MatteKind kind = MatteKind::Alpha;
    bool invert = false;
    friend bool operator==(const Matte&, const Matte&) = default;
};

struct Transition {
    effect::EffectKindId kind;
    std::uint32_t version = 0;
    JoinPartner from = JoinPartner::Previous;
    JoinWay way = JoinWay::In;
    RationalTime duration;
    param::ParamMap params;
    friend bool operator==(const Transition&, const Transition&) = default;
};

// How timeline time maps to media time.
namespace time_map {
struct Constant {
    Rational speed;
    friend bool operator==(const Constant&, const Constant&) = default;  // numerator and denominator as stored
};
struct Ramp {
    Animated<double> curve = Animated<double>::fixed(1.0);
    friend bool operator==(const Ramp&, const Ramp&) = default;
};
struct Freeze {
    RationalTime at;
    friend bool operator==(const Freeze&, const Freeze&) = default;
};
}  // namespace time_map
using TimeMap = std::variant<time_map::Constant, time_map::Ramp, time_map::Freeze>;

// What a clip plays: a pool source, another sequence, or a generator.
using MediaRef = std::variant<SourceId, SequenceId, GeneratorId>;

struct Clip {
    ClipId id;
    MediaRef source;
    TimeRange timeline;
    TimeRange source_range;
    TimeMap time_map = time_map::Constant{Rational::constant(1, 1)};
    bool pitch_preserve = false;
    Animated<double> opacity = Animated<double>::fixed(1.0);
    Animated<double> gain = Animated<double>::fixed(1.0);
    Text label;
    effect::EffectStack effects;
    std::optional<effect::EffectMask> mask;
    std::optional<Transition> transition;
    Revision version = 0;

    Clip with_details(TimeMap time_map, effect::EffectStack effects, Animated<double> opacity,
                      Animated<double> gain, Text label) const;
    Clip with_transition(std::optional<Transition> t) const;
    Clip with_mask(std::optional<effect::EffectMask> m) const;

    friend bool operator==(const Clip&, const Clip&) = default;
};

// A track's clips: held one allocation each, so that an edit in the middle of a long track moves
// addresses rather than clips.
using ClipList = te_timeline::detail::BoxedList<Clip>;

struct Track {
    TrackId id;
    TrackKind kind = TrackKind::Video;
    te_types::channels::ChannelLayout channels = te_types::channels::ChannelLayout::from_mask(0);
    Text name;
    te_image::blend::BlendMode blend = te_image::blend::BlendMode::Normal;
    Animated<double> opacity = Animated<double>::fixed(1.0);
    std::optional<Matte> matte;
    bool muted = false;
    bool locked = false;
    bool solo = false;
    effect::EffectStack effects;
    ClipList clips;  // sorted by timeline start
    Revision version = 0;

    // Position the clip landed at; the track is unchanged on error.
    std::expected<std::size_t, error::TimelineError> insert_clip(Clip clip, Revision revision);
    std::optional<Clip> remove_clip(const ClipId& id, Revision revision);
    const Clip* clip(const ClipId& id) const;
    Clip* clip_mut(const ClipId& id);
    std::optional<std::size_t> clip_index(const ClipId& id) const;
    // The same lookup, bringing the track's id index up to date first so that later lookups are cheap.
    std::optional<std::size_t> clip_index(const ClipId& id);
    // Whether the id index is built for the list as it is now; index_clips builds it.
    bool clips_indexed() const noexcept { return clip_ids_.current(clips); }
    void index_clips() { clip_ids_.refresh(clips); }
    bool clip_ids_unique() { return clip_ids_.unique(clips); }

    // Edits that keep the id index current. resort_clip: after the timeline of the clip at index was changed
    // in place, back into start order exactly as the stable re-sort would put it. insert_clip_at and
    // erase_clip_at leave the order to the caller.
    void resort_clip(std::size_t index);
    void insert_clip_at(std::size_t index, Clip clip);
    void erase_clip_at(std::size_t index);

    Track with_details(Text name, te_image::blend::BlendMode blend, Animated<double> opacity, bool muted,
                       bool locked, bool solo, effect::EffectStack effects) const;

    friend bool operator==(const Track&, const Track&) = default;

private:
    struct StartOf {
        const RationalTime& operator()(const Clip& c) const noexcept { return c.timeline.start; }
    };
    te_timeline::detail::IdIndex<ClipId, Clip, StartOf, ClipList> clip_ids_;
};

// First clip other than except, in order, whose timeline intersects range.
std::expected<std::optional<ClipId>, error::TimelineError> collides(const ClipList& clips,
                                                                    const TimeRange& range,
                                                                    const std::optional<ClipId>& except);

// Index of the first clip (in track order) whose timeline intersects range, found by bisection over the
// sorted, disjoint clips; same answer as scanning every clip.
std::expected<std::optional<std::size_t>, error::TimelineError> first_intersecting(const ClipList& clips,
                                                                                  const TimeRange& range);

struct Marker {
    MarkerId id;
    RationalTime at;
    Text text;
    MarkerColour colour = MarkerColour::Blue;
    Revision version = 0;

    Marker with(Text t, MarkerColour c) const;
    friend bool operator==(const Marker&, const Marker&) = default;
};

struct RemovedTrack {
    std::size_t index;
    Track track;
};

struct Sequence {
    SequenceId id;
    Text name;
    std::vector<Track> tracks;
    std::vector<Marker> markers;  // sorted by at, stable
    Animated<double> master_gain = Animated<double>::fixed(1.0);
    Revision version = 0;

    std::expected<std::size_t, error::TimelineError> insert_track(std::size_t index, Track track,
                                                                  Revision revision);
    std::optional<RemovedTrack> remove_track(const TrackId& id, Revision revision);
    // Former position, or nothing when the sequence has no such track.
    std::optional<std::size_t> move_track(const TrackId& id, std::size_t to, Revision revision);
    Track* track_mut(const TrackId& id);
    const Track* track(const TrackId& id) const;
    std::optional<std::size_t> track_index(const TrackId& id) const;

    std::expected<void, error::TimelineError> add_marker(Marker marker, Revision revision);
    const Marker* marker(const MarkerId& id) const;
    Marker* marker_mut(const MarkerId& id);
    std::optional<Marker> remove_marker(const MarkerId& id, Revision revision);
    std::optional<std::size_t> marker_index(const MarkerId& id) const;
    // The same lookup, bringing the sequence's marker index up to date first.
    std::optional<std::size_t> marker_index(const MarkerId& id);
    bool markers_indexed() const noexcept { return marker_ids_.current(markers); }
    void index_markers() { marker_ids_.refresh(markers); }
    // After the instant of the marker at index was changed in place: back into order as the stable re-sort
    // would put it, keeping the marker index current.
    void resort_marker(std::size_t index);

    Sequence with_name(Text name) const;
    Sequence with_master_gain(Animated<double> curve) const;

    std::expected<void, error::TimelineError> check_matte(const TrackId& track, const Matte& matte) const;
    // Latest clip end rescaled exactly to rate; nothing when not expressible or the rate is not positive.
    std::optional<RationalTime> duration(Rational rate) const;

    friend bool operator==(const Sequence&, const Sequence&) = default;

private:
    struct AtOf {
        const RationalTime& operator()(const Marker& m) const noexcept { return m.at; }
    };
    te_timeline::detail::IdIndex<MarkerId, Marker, AtOf> marker_ids_;
};

// The matte rules for track t against a list of the sequence's tracks (which may hold t or not yet).
std::expected<void, error::TimelineError> check_matte_in(const std::vector<const Track*>& tracks, const Track& t,
                                                         const Matte& m);

// Stable sort by at.
void resort_markers(std::vector<Marker>& markers);

enum class WorkspaceWhat : std::uint8_t { Space, Blend };

struct WorkspaceChange {
    using Value = std::variant<te_image::colour::WorkingSpace, te_image::colour::BlendSpace>;
    WorkspaceWhat what = WorkspaceWhat::Space;
    Value from;
    Value to;
    Revision at = 0;
    friend bool operator==(const WorkspaceChange&, const WorkspaceChange&) = default;
};

struct ClipPlace {
    std::size_t sequence;
    std::size_t track;
    std::size_t clip;
};

struct TrackPlace {
    std::size_t sequence;
    std::size_t track;
};

struct Project {
    version::SchemaVersion schema;
    version::EngineVersion engine;
    Revision revision = 0;
    std::uint64_t seed = 0;
    te_image::profile::Profile profile;
    std::vector<WorkspaceChange> workspace_log;
    source::MediaPool media_pool;  // sources, assets and generators
    std::vector<Sequence> sequences;
    std::vector<analysis::AnalysisResult> analyses;
    preserved::Preserved preserved;

    static Project make(te_image::profile::Profile profile, std::uint64_t seed);

    const Sequence* sequence(const SequenceId& id) const;
    Sequence* sequence_mut(const SequenceId& id);
    std::optional<std::size_t> sequence_index(const SequenceId& id) const;
    const Clip* clip(const ClipId& id) const;
    const effect::EffectInstance* effect(const te_types::id::EffectId& id) const;

    // First matches, scanning sequences, tracks and clips in order.
    std::optional<ClipPlace> find_clip(const ClipId& id) const;
    // The same lookup, bringing the id indexes of the tracks it passes up to date.
    std::optional<ClipPlace> find_clip(const ClipId& id);
    std::optional<TrackPlace> find_track(const TrackId& id) const;
    // Whether every track's clip index and every sequence's marker index is current, so that const
    // lookups (readers sharing the project) cost a hash lookup per track. An edit keeps the indexes of
    // what it touched current; a load, a copy or a restore leaves them to be built once by index_ids.
    bool ids_indexed() const noexcept;
    void index_ids();

    std::expected<void, error::TimelineError> add_sequence(Sequence sequence);
    std::expected<void, error::TimelineError> add_analysis(analysis::AnalysisResult result);
    // Replaces the result of the same source and kind in its place, or adds it at `at` (the end when none).
    std::expected<std::optional<analysis::AnalysisResult>, error::TimelineError> set_analysis(
        analysis::AnalysisResult result, std::optional<std::uint64_t> at = std::nullopt);
    std::optional<std::uint64_t> analysis_index(const SourceId& source, analysis::AnalysisKind kind) const;
    std::optional<analysis::AnalysisResult> take_analysis(const SourceId& source, analysis::AnalysisKind kind);
    void set_preserved(preserved::Preserved p) { preserved = std::move(p); }
    void push_workspace_change(WorkspaceChange change) { workspace_log.push_back(std::move(change)); }

    std::expected<void, error::TimelineError> check_mattes() const;
    std::expected<void, error::TimelineError> check_no_sequence_cycles() const;

    friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace te_timeline::model
