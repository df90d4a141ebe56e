#pragma once
// The in-memory project: sequences with their tracks, clips and markers, the pool and the profile.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "te_image/blend.hpp"
#include "te_image/colour.hpp"
#include "te_image/profile.hpp"
#include "te_time/range.hpp"
#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_timeline/analysis.hpp"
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
    std::vector<Clip> clips;  // sorted by timeline start
    Revision version = 0;

    // Position the clip landed at; the track is unchanged on error.
    std::expected<std::size_t, error::TimelineError> insert_clip(Clip clip, Revision revision);
    std::optional<Clip> remove_clip(const ClipId& id, Revision revision);
    const Clip* clip(const ClipId& id) const;
    Clip* clip_mut(const ClipId& id);
    std::optional<std::size_t> clip_index(const ClipId& id) const;

    Track with_details(Text name, te_image::blend::BlendMode blend, Animated<double> opacity, bool muted,
                       bool locked, bool solo, effect::EffectStack effects) const;

    friend bool operator==(const Track&, const Track&) = default;
};

// First clip other than except, in order, whose timeline intersects range.
std::expected<std::optional<ClipId>, error::TimelineError> collides(const std::vector<Clip>& clips,
                                                                    const TimeRange& range,
                                                                    const std::optional<ClipId>& except);
// Stable sort by timeline start.
void resort(std::vector<Clip>& clips);

// Index of the first clip (in track order) whose timeline intersects range, found by bisection over the
// sorted, disjoint clips; same answer as scanning every clip.
std::expected<std::optional<std::size_t>, error::TimelineError> first_intersecting(const std::vector<Clip>& clips,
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

    Sequence with_name(Text name) const;
    Sequence with_master_gain(Animated<double> curve) const;

    std::expected<void, error::TimelineError> check_matte(const TrackId& track, const Matte& matte) const;
    // Latest clip end rescaled exactly to rate; nothing when not expressible or the rate is not positive.
    std::optional<RationalTime> duration(Rational rate) const;

    friend bool operator==(const Sequence&, const Sequence&) = default;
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
    std::optional<TrackPlace> find_track(const TrackId& id) const;

    std::expected<void, error::TimelineError> add_sequence(Sequence sequence);
    std::expected<void, error::TimelineError> add_analysis(analysis::AnalysisResult result);
    std::expected<std::optional<analysis::AnalysisResult>, error::TimelineError> set_analysis(
        analysis::AnalysisResult result);
    std::optional<analysis::AnalysisResult> take_analysis(const SourceId& source, analysis::AnalysisKind kind);
    void set_preserved(preserved::Preserved p) { preserved = std::move(p); }
    void push_workspace_change(WorkspaceChange change) { workspace_log.push_back(std::move(change)); }

    std::expected<void, error::TimelineError> check_mattes() const;
    std::expected<void, error::TimelineError> check_no_sequence_cycles() const;

    friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace te_timeline::model
