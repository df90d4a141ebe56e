#pragma once
// What crosses the seam between the sequence compiler and the node factory: the options every
// caller passes, the factory interface with its request records, node identities, effects left
// out for a missing capability, the views of assets and analyses, and the compiler's error.
#include <concepts>
#include <cstdint>
#include <exception>
#include <expected>
#include <map>
#include <new>
#include <utility>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "te_audio/error.hpp"
#include "te_graph/audio.hpp"
#include "te_graph/error.hpp"
#include "te_graph/format.hpp"
#include "te_graph/node.hpp"
#include "te_graph/video.hpp"
#include "te_image/blend.hpp"
#include "te_image/format.hpp"
#include "te_image/profile.hpp"
#include "te_image/resample.hpp"
#include "te_time/range.hpp"
#include "te_time/time.hpp"
#include "te_timeline/analysis.hpp"
#include "te_timeline/effect.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/generator.hpp"
#include "te_timeline/model.hpp"
#include "te_timeline/param.hpp"
#include "te_timeline/retime.hpp"
#include "te_timeline/source.hpp"
#include "te_types/anim.hpp"
#include "te_types/channels.hpp"
#include "te_types/content.hpp"
#include "te_types/id.hpp"

namespace te_timeline::compile {

using te_graph::error::GraphError;
using te_graph::format::FormatSet;
using te_graph::node::AudioNodeRef;
using te_graph::node::VideoNodeRef;
using te_image::format::PixelFormat;
using te_image::profile::Profile;
using te_image::resample::Resampler;
using te_time::range::TimeRange;
using te_time::time::RationalTime;
using te_types::anim::Animated;
using te_types::channels::ChannelLayout;
using te_types::content::ContentHash;
using te_types::id::ClipId;
using te_types::id::EffectId;
using te_types::id::GeneratorId;
using te_types::id::NodeId;
using te_types::id::SequenceId;
using te_types::id::SourceId;
using te_types::id::TrackId;
using effect::MissingCapability;
using error::TimelineError;

// Every caller passes the defaults.
struct CompileOptions {
  std::uint64_t max_depth = 8;  // the top sequence has depth 0
  FormatSet formats = FormatSet::full();
  PixelFormat format = PixelFormat::Rgba32F;  // of track assemblies and picture transitions
  Resampler filter = Resampler::CatmullRom;   // of the conform fit
  bool gpu = false;
  bool deliver = true;  // at depth 0, the output in the profile's delivery space
  // A picture track of more clips is assembled from parts of about this many, each a graph of
  // its own, so that no graph outgrows the node ceiling.
  std::size_t part_clips = 4096;
};

// ---- why a transition cannot be played ----

namespace join {
struct NoClipBefore {
  bool operator==(const NoClipBefore&) const = default;
};
struct ZeroLength {
  bool operator==(const ZeroLength&) const = default;
};
struct LongerThanClip {
  bool operator==(const LongerThanClip&) const = default;
};
struct NoMaterialAfterOut {
  bool operator==(const NoMaterialAfterOut&) const = default;
};
struct NoMaterialBeforeIn {
  bool operator==(const NoMaterialBeforeIn&) const = default;
};
struct MissingAsset {
  ContentHash hash;
  bool operator==(const MissingAsset&) const = default;
};
struct NoTrackBelow {
  bool operator==(const NoTrackBelow&) const = default;
};
struct OutIntoPrevious {
  bool operator==(const OutIntoPrevious&) const = default;
};
struct UnderneathForSound {
  bool operator==(const UnderneathForSound&) const = default;
};
}  // namespace join

struct JoinProblem {
  using Variant = std::variant<join::NoClipBefore, join::ZeroLength, join::LongerThanClip, join::NoMaterialAfterOut,
                               join::NoMaterialBeforeIn, join::MissingAsset, join::NoTrackBelow,
                               join::OutIntoPrevious, join::UnderneathForSound>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  JoinProblem(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  std::size_t index() const { return value.index(); }
  bool operator==(const JoinProblem&) const = default;

  std::string display() const;
  std::string debug() const;  // "MissingAsset { hash: sha256:… }"
};

// ---- the compiler's error ----

// The noun of "klip {} potrzebuje {}, a źródło tego nie ma".
enum class Need : std::uint8_t { Picture, Sound, MeasurableSequence };
std::string_view noun(Need need);

namespace failure {
struct Timeline {
  TimelineError error;
  bool operator==(const Timeline&) const = default;
};
struct NoSuchSequence {
  SequenceId id;
  bool operator==(const NoSuchSequence&) const = default;
};
struct NoSuchSource {
  SourceId id;
  bool operator==(const NoSuchSource&) const = default;
};
struct NoSuchGenerator {
  GeneratorId id;
  bool operator==(const NoSuchGenerator&) const = default;
};
struct ClipNeeds {
  ClipId clip;
  Need need = Need::Picture;
  bool operator==(const ClipNeeds&) const = default;
};
struct TooDeep {
  std::uint64_t limit = 0;
  bool operator==(const TooDeep&) const = default;
};
struct Join {
  ClipId clip;
  JoinProblem problem;
  bool operator==(const Join&) const = default;
};
struct Factory {
  std::string message;
  bool operator==(const Factory&) const = default;
};
struct Missing {
  MissingCapability capability;
  bool operator==(const Missing&) const = default;
};
struct Graph {
  GraphError error;
  bool operator==(const Graph&) const = default;
};
struct Audio {
  te_audio::error::AudioError error;
  bool operator==(const Audio&) const = default;
};
}  // namespace failure

// A factory's own error, as the compiler sees it: the capability it lacks, if that is the
// reason, and its display text.
template <class E>
concept FactoryFailure = requires(const E& e) {
  { e.missing() } -> std::convertible_to<const MissingCapability*>;
  { e.display() } -> std::convertible_to<std::string>;
};

struct CompileError {
  using Variant = std::variant<failure::Timeline, failure::NoSuchSequence, failure::NoSuchSource,
                               failure::NoSuchGenerator, failure::ClipNeeds, failure::TooDeep, failure::Join,
                               failure::Factory, failure::Missing, failure::Graph, failure::Audio>;
  Variant value;

  template <class Case>
    requires std::is_constructible_v<Variant, Case>
  CompileError(Case c) : value(std::move(c)) {}  // NOLINT: every case converts implicitly
  CompileError(TimelineError e) : value(failure::Timeline{std::move(e)}) {}
  CompileError(GraphError e) : value(failure::Graph{std::move(e)}) {}
  CompileError(te_audio::error::AudioError e) : value(failure::Audio{std::move(e)}) {}
  CompileError(te_time::time::TimeError e) : value(failure::Timeline{TimelineError(e)}) {}
  CompileError(te_time::range::RangeError e) : value(failure::Timeline{TimelineError(e)}) {}

  // A missing capability becomes the missing variant; anything else the factory variant with
  // the factory's text.
  static CompileError from(const MissingCapability* missing, std::string display);
  template <FactoryFailure E>
  static CompileError from(const E& e) {
    return from(e.missing(), std::string(e.display()));
  }

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  template <class Case>
  const Case* get() const {
    return std::get_if<Case>(&value);
  }
  std::size_t index() const { return value.index(); }
  bool operator==(const CompileError&) const = default;

  // The Polish message.
  std::string display() const;
  // "TooDeep { limit: 8 }", "Timeline(BadMatte { .. })".
  std::string debug() const;
};

template <class T>
using Made = std::expected<T, CompileError>;

// ---- effects left out ----

struct MissingInstance {
  MissingCapability capability;
  EffectId effect;
  bool operator==(const MissingInstance&) const = default;
};

// ---- read-only views handed to the factory; they borrow the project ----

class Assets {
 public:
  Assets() = default;
  explicit Assets(const source::MediaPool& pool) : pool_(&pool) {}

  // Exactly that content hash.
  const source::Asset* get(const ContentHash& hash) const;
  // In content-hash order, the first whose label, or whose locator path's last component, equals
  // the name ignoring ASCII case.
  const source::Asset* named(std::string_view name) const;

 private:
  const source::MediaPool* pool_ = nullptr;
};

class Analyses {
 public:
  Analyses() = default;
  Analyses(std::span<const analysis::AnalysisResult> all, SourceId source) : all_(all), source_(source) {}

  // The first stored analysis of this source and kind.
  const analysis::AnalysisResult* of_kind(analysis::AnalysisKind kind) const;
  SourceId source() const { return source_; }
  std::span<const analysis::AnalysisResult> all() const { return all_; }

 private:
  std::span<const analysis::AnalysisResult> all_;
  SourceId source_;
};

// ---- request records ----

// A transition's place on the timeline: where it begins and how long it lasts, with the
// partner and direction copied from the transition.
struct Join {
  RationalTime start;
  RationalTime duration;
  model::JoinPartner from = model::JoinPartner::Previous;
  model::JoinWay way = model::JoinWay::In;
};

// A pool source; the record is borrowed from the project for the compilation.
struct MediaSource {
  const source::Source* source = nullptr;  // never null
  SourceId id;
};
struct NestedVideo {
  std::shared_ptr<const te_graph::video::VideoGraph> graph;
  SequenceId id;
};
struct NestedAudio {
  std::shared_ptr<const te_graph::audio::AudioGraph> graph;
  SequenceId id;
};
struct GeneratorMedia {
  const generator::Generator* generator = nullptr;  // never null
  GeneratorId id;
};
using VideoMedia = std::variant<MediaSource, NestedVideo, GeneratorMedia>;
using AudioMedia = std::variant<MediaSource, NestedAudio>;

template <class Media>
struct SourceRequest {
  Media media;
  retime::Retime retime;
  NodeId identity;
  ClipId clip;
  TimeRange range;         // the clip's, extended by an outgoing join
  TimeRange source_range;  // as stored
  const Profile* profile = nullptr;
  Assets assets;
  std::uint64_t seed = 0;
  bool pitch_preserve = false;  // false for pictures
};

struct SourceContext {
  Analyses analyses;
  retime::Retime retime;
  TimeRange range;
};

struct EffectRequest {
  std::optional<RationalTime> shift;  // clip effects: the clip's timeline start
  NodeId identity;
  std::optional<SourceContext> source;  // picture effects of clips playing a pool source
  effect::EffectInstance instance;      // keyframes moved by the shift
  const Profile* profile = nullptr;
  Assets assets;
  std::optional<ChannelLayout> channels;  // sound effects: the track's layout
};

struct VideoTransitionRequest {
  effect::EffectKindId kind;
  std::uint32_t version = 0;
  NodeId identity;
  ClipId clip;
  param::ParamMap params;  // keyframes at timeline time
  Join join;
  PixelFormat format = PixelFormat::Rgba32F;
  const Profile* profile = nullptr;
  Assets assets;
};

struct VideoOpacityRequest {
  NodeId identity;
  ClipId clip;
  Animated<double> opacity;  // keyframes at timeline time
  const Profile* profile = nullptr;
};

struct VideoMatteRequest {
  model::Matte matte;
  NodeId identity;
  TrackId track;
  const Profile* profile = nullptr;
};

struct VideoClipMaskRequest {
  NodeId identity;
  ClipId clip;
  effect::EffectMask mask;  // keyframes at timeline time
  const Profile* profile = nullptr;
};

struct VideoMaskedRequest {
  NodeId identity;
  EffectId effect;
  effect::EffectMask mask;
  const Profile* profile = nullptr;
};

struct VideoCompositeRequest {
  NodeId identity;
  TrackId track;
  Animated<double> opacity;
  const Profile* profile = nullptr;
  std::uint32_t inputs = 1;  // 1 or 2
  te_image::blend::BlendMode blend = te_image::blend::BlendMode::Normal;
};

struct AudioTransitionRequest {
  effect::EffectKindId kind;
  std::uint32_t version = 0;
  NodeId identity;
  ClipId clip;
  param::ParamMap params;  // keyframes at timeline time
  Join join;
  const Profile* profile = nullptr;
  ChannelLayout channels;  // the track's
};

struct AudioMixRequest {
  std::vector<Animated<double>> gains;  // per input, in input order; may be fewer than the inputs
  NodeId identity;
  Animated<double> level = Animated<double>::fixed(1.0);  // applied to the sum
  const Profile* profile = nullptr;
  std::uint32_t inputs = 1;
  ChannelLayout channels;
};

// The node factory. Called through a shared reference from the compiling thread, without
// exclusive access: implementations synchronise their own caches.
class NodeFactory {
 public:
  virtual ~NodeFactory() = default;
  virtual Made<VideoNodeRef> video_source(const SourceRequest<VideoMedia>& request) const = 0;
  virtual Made<VideoNodeRef> video_effect(const EffectRequest& request) const = 0;
  virtual Made<VideoNodeRef> video_transition(const VideoTransitionRequest& request) const = 0;
  virtual Made<VideoNodeRef> video_opacity(const VideoOpacityRequest& request) const = 0;
  virtual Made<VideoNodeRef> video_matte(const VideoMatteRequest& request) const = 0;
  virtual Made<VideoNodeRef> video_clip_mask(const VideoClipMaskRequest& request) const = 0;
  virtual Made<VideoNodeRef> video_masked(const VideoMaskedRequest& request) const = 0;
  virtual Made<VideoNodeRef> video_composite(const VideoCompositeRequest& request) const = 0;
  virtual Made<AudioNodeRef> audio_source(const SourceRequest<AudioMedia>& request) const = 0;
  virtual Made<AudioNodeRef> audio_effect(const EffectRequest& request) const = 0;
  virtual Made<AudioNodeRef> audio_transition(const AudioTransitionRequest& request) const = 0;
  virtual Made<AudioNodeRef> audio_mix(const AudioMixRequest& request) const = 0;
};

// ---- node identities: the same timeline object gives the same node id in every compilation ----

namespace identity {
NodeId source(const SequenceId& s, const TrackId& t, const ClipId& c, std::uint64_t index);
NodeId video_effect(const te_types::id::Ulid& owner, const EffectId& e, std::uint64_t index);
NodeId effect_mask(const te_types::id::Ulid& owner, const EffectId& e, std::uint64_t index);
NodeId clip_mask(const SequenceId& s, const TrackId& t, const ClipId& c);
NodeId clip_opacity(const SequenceId& s, const TrackId& t, const ClipId& c);
NodeId transition(const SequenceId& s, const TrackId& t, const ClipId& c);
NodeId track_assembly(const SequenceId& s, const TrackId& t);
// Part `index` of a long track, and the assembly inside it.
NodeId track_part(const SequenceId& s, const TrackId& t, std::uint64_t index);
NodeId part_assembly(const SequenceId& s, const TrackId& t, std::uint64_t index);
NodeId matte(const SequenceId& s, const TrackId& t);
NodeId composite(const SequenceId& s, const TrackId& t);
NodeId audio_source(const SequenceId& s, const TrackId& t, const ClipId& c, std::uint64_t index);
NodeId audio_effect(const te_types::id::Ulid& owner, const EffectId& e, std::uint64_t index);
NodeId fader(const SequenceId& s, const TrackId& t, const ClipId& c);
NodeId audio_transition(const SequenceId& s, const TrackId& t, const ClipId& c);
NodeId bus(const SequenceId& s, const TrackId& t);
NodeId master(const SequenceId& s);
}  // namespace identity

// The tracks of that kind that play, lowest first: matte sources left out, then only the solo
// ones if any is solo, else the ones not muted.
std::vector<const model::Track*> playing(const model::Sequence& sequence, model::TrackKind kind);

// ---- what one compilation shares down its nesting levels ----

// Nested sequences compiled once per (sequence, depth) within one compilation and shared by every
// clip playing them; the effects a nested compilation left out are kept with it and listed again
// at each reuse, and failures are kept too.
struct NestedMemo {
  template <class Graph>
  struct Entry {
    Made<std::shared_ptr<const Graph>> result;  // null: the sequence has no picture (or sound)
    std::vector<MissingInstance> missing;
  };
  using Key = std::pair<SequenceId, std::uint64_t>;
  std::map<Key, Entry<te_graph::video::VideoGraph>> video;
  std::map<Key, Entry<te_graph::audio::AudioGraph>> audio;
};

struct Context {
  const model::Project& project;
  const NodeFactory& factory;
  const CompileOptions& options;
  std::vector<MissingInstance> missing;  // in the order met
  bool memoise = true;                   // off only to compare against compiling every use again
  NestedMemo memo;

  Context(const model::Project& p, const NodeFactory& f, const CompileOptions& o)
      : project(p), factory(f), options(o) {}
};

// A factory answer; a factory that throws (other than running out of memory) has refused.
template <class Call>
auto ask(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return std::unexpected(CompileError(failure::Factory{e.what()}));
  } catch (...) {
    return std::unexpected(CompileError(failure::Factory{"nieznany wyjątek"}));
  }
}

// The capability in its diagnostic form, and a missing instance as "… (eff_…)".
std::string debug(const MissingInstance& m);

}  // namespace te_timeline::compile
