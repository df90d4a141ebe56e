#pragma once
// The edit commands: catalogue, queries, application and the helpers their arms share.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "te_image/blend.hpp"
#include "te_image/colour.hpp"
#include "te_image/size.hpp"
#include "te_time/range.hpp"
#include "te_time/time.hpp"
#include "te_timeline/analysis.hpp"
#include "te_timeline/effect.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/generator.hpp"
#include "te_timeline/invalidation.hpp"
#include "te_timeline/model.hpp"
#include "te_timeline/param.hpp"
#include "te_timeline/source.hpp"
#include "te_timeline/text.hpp"
#include "te_types/anim.hpp"
#include "te_types/channels.hpp"
#include "te_types/content.hpp"
#include "te_types/id.hpp"

namespace te_timeline::command {

using error::ObjectRef;
using error::TimelineError;
using invalidation::ComputeSpan;
using invalidation::Invalidation;
using invalidation::Touched;
using model::Project;
using source::Locality;
using te_time::range::TimeRange;
using te_time::time::RationalTime;
using te_types::anim::Animated;
using te_types::id::ClipId;
using te_types::id::EffectId;
using te_types::id::GeneratorId;
using te_types::id::MarkerId;
using te_types::id::SequenceId;
using te_types::id::SourceId;
using te_types::id::TrackId;
using text::Text;
using version::Revision;

// The value is the journal number; the name is the JSON tag.
enum class CommandKind : std::uint8_t {
    AddSequence = 0, RemoveSequence, SetSequenceName, SetMasterGain, AddGenerator, RemoveGenerator, AddTrack,
    RemoveTrack, MoveTrack, SetTrackFlags, SetTrackBlend, SetTrackMatte, SetTrackOpacity, SetTrackName,
    InsertClip, RemoveClip, MoveClip, SetClipRanges, SplitClip, MergeClips, SetClipTimeMap, SetClipPitchPreserve,
    SetClipOpacity, SetClipGain, SetClipLabel, SetClipTransition, AddEffect, RemoveEffect, SetClipMask,
    SetEffectEnabled, SetEffectMask, SetParam, ClearParam, AddMarker, RemoveMarker, MoveMarker, SetMarkerText,
    SetMarkerColour, SetSourceOverrides, SetSourceLabel, SetSourceLocality, SetProfileSize, SetProfileDelivery,
    SetProfileBus, SetWorkingSpace, SetBlendSpace, SetAnalysis, RemoveAnalysis, SetSeed, Batch
};
inline constexpr std::size_t command_kind_count = 50;

// The kind's name ("SetClipOpacity"); also declared beside the error type.
std::string_view kind_name(CommandKind kind) noexcept;
std::optional<CommandKind> kind_from_name(std::string_view name);

// The stack an effect lives in: a clip's or a track's own.
using EffectOwner = std::variant<ClipId, TrackId>;
// Who holds a parameter map: an effect instance, a clip's transition (the join), or a generator.
struct JoinOwner {
    ClipId clip;
    friend bool operator==(const JoinOwner&, const JoinOwner&) = default;
};
using ParamOwner = std::variant<EffectId, JoinOwner, GeneratorId>;

struct TrackFlags {
    bool muted = false;
    bool locked = false;
    bool solo = false;
    friend bool operator==(const TrackFlags&, const TrackFlags&) = default;
};

struct Command;

struct AddSequence { model::Sequence sequence; friend bool operator==(const AddSequence&, const AddSequence&) = default; };
struct RemoveSequence { SequenceId sequence; friend bool operator==(const RemoveSequence&, const RemoveSequence&) = default; };
struct SetSequenceName { SequenceId sequence; Text name; friend bool operator==(const SetSequenceName&, const SetSequenceName&) = default; };
struct SetMasterGain { SequenceId sequence; Animated<double> gain; friend bool operator==(const SetMasterGain&, const SetMasterGain&) = default; };
struct AddTrack { SequenceId sequence; model::Track track; std::uint64_t index = 0; friend bool operator==(const AddTrack&, const AddTrack&) = default; };
struct RemoveTrack { TrackId track; friend bool operator==(const RemoveTrack&, const RemoveTrack&) = default; };
struct MoveTrack { TrackId track; std::uint64_t to = 0; friend bool operator==(const MoveTrack&, const MoveTrack&) = default; };
struct SetTrackFlags { TrackId track; TrackFlags flags; friend bool operator==(const SetTrackFlags&, const SetTrackFlags&) = default; };
struct SetTrackBlend { TrackId track; te_image::blend::BlendMode blend; friend bool operator==(const SetTrackBlend&, const SetTrackBlend&) = default; };
struct SetTrackMatte { TrackId track; std::optional<model::Matte> matte; friend bool operator==(const SetTrackMatte&, const SetTrackMatte&) = default; };
struct SetTrackOpacity { TrackId track; Animated<double> opacity; friend bool operator==(const SetTrackOpacity&, const SetTrackOpacity&) = default; };
struct SetTrackName { TrackId track; Text name; friend bool operator==(const SetTrackName&, const SetTrackName&) = default; };
struct AddGenerator { generator::Generator generator; friend bool operator==(const AddGenerator&, const AddGenerator&) = default; };
struct RemoveGenerator { GeneratorId generator; friend bool operator==(const RemoveGenerator&, const RemoveGenerator&) = default; };
struct InsertClip { TrackId track; model::Clip clip; friend bool operator==(const InsertClip&, const InsertClip&) = default; };
struct RemoveClip { ClipId clip; friend bool operator==(const RemoveClip&, const RemoveClip&) = default; };
struct MoveClip { ClipId clip; TrackId to_track; RationalTime to_start; friend bool operator==(const MoveClip&, const MoveClip&) = default; };
struct SetClipRanges { ClipId clip; TimeRange timeline; TimeRange source; friend bool operator==(const SetClipRanges&, const SetClipRanges&) = default; };
struct SplitClip { ClipId clip; RationalTime at; ClipId right; friend bool operator==(const SplitClip&, const SplitClip&) = default; };
struct MergeClips { ClipId left; ClipId right; friend bool operator==(const MergeClips&, const MergeClips&) = default; };
struct SetClipTimeMap { ClipId clip; model::TimeMap time_map; friend bool operator==(const SetClipTimeMap&, const SetClipTimeMap&) = default; };
struct SetClipPitchPreserve { ClipId clip; bool preserve = false; friend bool operator==(const SetClipPitchPreserve&, const SetClipPitchPreserve&) = default; };
struct SetClipOpacity { ClipId clip; Animated<double> opacity; friend bool operator==(const SetClipOpacity&, const SetClipOpacity&) = default; };
struct SetClipGain { ClipId clip; Animated<double> gain; friend bool operator==(const SetClipGain&, const SetClipGain&) = default; };
struct SetClipLabel { ClipId clip; Text label; friend bool operator==(const SetClipLabel&, const SetClipLabel&) = default; };
struct SetClipTransition { ClipId clip; std::optional<model::Transition> transition; friend bool operator==(const SetClipTransition&, const SetClipTransition&) = default; };
struct AddEffect { EffectOwner owner; effect::EffectInstance effect; std::uint64_t index = 0; friend bool operator==(const AddEffect&, const AddEffect&) = default; };
struct RemoveEffect { EffectId effect; friend bool operator==(const RemoveEffect&, const RemoveEffect&) = default; };
struct SetEffectEnabled { EffectId effect; bool enabled = true; friend bool operator==(const SetEffectEnabled&, const SetEffectEnabled&) = default; };
struct SetClipMask { ClipId clip; std::optional<effect::EffectMask> mask; friend bool operator==(const SetClipMask&, const SetClipMask&) = default; };
struct SetEffectMask { EffectId effect; std::optional<effect::EffectMask> mask; friend bool operator==(const SetEffectMask&, const SetEffectMask&) = default; };
// `index`: where a parameter the map does not hold yet goes (the end when none); undo of a clear sets it.
struct SetParam { ParamOwner owner; param::ParamId param; param::AnimatedValue value; std::optional<std::uint64_t> index; friend bool operator==(const SetParam&, const SetParam&) = default; };
struct ClearParam { ParamOwner owner; param::ParamId param; friend bool operator==(const ClearParam&, const ClearParam&) = default; };
struct AddMarker { SequenceId sequence; model::Marker marker; friend bool operator==(const AddMarker&, const AddMarker&) = default; };
struct RemoveMarker { MarkerId marker; friend bool operator==(const RemoveMarker&, const RemoveMarker&) = default; };
struct MoveMarker { MarkerId marker; RationalTime to; friend bool operator==(const MoveMarker&, const MoveMarker&) = default; };
struct SetMarkerText { MarkerId marker; Text text; friend bool operator==(const SetMarkerText&, const SetMarkerText&) = default; };
struct SetMarkerColour { MarkerId marker; model::MarkerColour colour; friend bool operator==(const SetMarkerColour&, const SetMarkerColour&) = default; };
struct SetSourceOverrides { SourceId source; source::SourceOverrides overrides; friend bool operator==(const SetSourceOverrides&, const SetSourceOverrides&) = default; };
struct SetSourceLabel { SourceId source; Text label; friend bool operator==(const SetSourceLabel&, const SetSourceLabel&) = default; };
struct SetSourceLocality { SourceId source; Locality locality = Locality::Unrestricted; friend bool operator==(const SetSourceLocality&, const SetSourceLocality&) = default; };
struct SetProfileSize { te_image::size::Size size; friend bool operator==(const SetProfileSize&, const SetProfileSize&) = default; };
// `working_space`: the working space undo puts back as it was; absent, it follows the delivery when it matched
// the old one.
struct SetProfileDelivery { te_image::colour::ColourSpace delivery; std::optional<te_image::colour::WorkingSpace> working_space; friend bool operator==(const SetProfileDelivery&, const SetProfileDelivery&) = default; };
struct SetProfileBus { te_types::channels::ChannelLayout bus = te_types::channels::ChannelLayout::from_mask(0); friend bool operator==(const SetProfileBus&, const SetProfileBus&) = default; };
struct SetWorkingSpace { te_image::colour::WorkingSpace space; friend bool operator==(const SetWorkingSpace&, const SetWorkingSpace&) = default; };
struct SetBlendSpace { te_image::colour::BlendSpace blend = te_image::colour::BlendSpace::Working; friend bool operator==(const SetBlendSpace&, const SetBlendSpace&) = default; };
// `index`: where a result the project does not hold yet goes (the end when none); undo of a removal sets it.
struct SetAnalysis { analysis::AnalysisResult result; std::optional<std::uint64_t> index; friend bool operator==(const SetAnalysis&, const SetAnalysis&) = default; };
struct RemoveAnalysis { SourceId source; analysis::AnalysisKind kind = analysis::AnalysisKind::Stabilisation; te_types::content::ContentHash params; friend bool operator==(const RemoveAnalysis&, const RemoveAnalysis&) = default; };
struct SetSeed { std::uint64_t seed = 0; friend bool operator==(const SetSeed&, const SetSeed&) = default; };
struct Batch {
    std::vector<Command> commands;
    friend bool operator==(const Batch&, const Batch&);
};

// One edit. The alternatives are declared in a fixed order; kind() maps them to CommandKind.
struct Command {
    using Variant = std::variant<AddSequence, RemoveSequence, SetSequenceName, SetMasterGain, AddTrack, RemoveTrack,
                                 MoveTrack, SetTrackFlags, SetTrackBlend, SetTrackMatte, SetTrackOpacity, SetTrackName,
                                 AddGenerator, RemoveGenerator, InsertClip, RemoveClip, MoveClip, SetClipRanges,
                                 SplitClip, MergeClips, SetClipTimeMap, SetClipPitchPreserve, SetClipOpacity,
                                 SetClipGain, SetClipLabel, SetClipTransition, AddEffect, RemoveEffect,
                                 SetEffectEnabled, SetClipMask, SetEffectMask, SetParam, ClearParam, AddMarker,
                                 RemoveMarker, MoveMarker, SetMarkerText, SetMarkerColour, SetSourceOverrides,
                                 SetSourceLabel, SetSourceLocality, SetProfileSize, SetProfileDelivery, SetProfileBus,
                                 SetWorkingSpace, SetBlendSpace, SetAnalysis, RemoveAnalysis, SetSeed, Batch>;
    Variant value;

    template <class Kind>
        requires std::is_constructible_v<Variant, Kind>
    Command(Kind k) : value(std::move(k)) {}  // NOLINT: every kind converts implicitly

    CommandKind kind() const noexcept;
    template <class Kind>
    const Kind* get() const {
        return std::get_if<Kind>(&value);
    }
    friend bool operator==(const Command&, const Command&) = default;
};

inline constexpr std::size_t max_batch_commands = 4096;

// A Batch of at most 4096 commands, none of them a Batch.
std::expected<Command, TimelineError> batch(std::vector<Command> commands);

struct Applied {
    Invalidation invalidation;
    Command inverse;
};

// The objects the command names, sorted and without duplicates.
std::vector<ObjectRef> objects(const Command& command);
// The tracks whose content the command edits, found in the project before the command.
std::vector<TrackId> touched_tracks(const Command& command, const Project& project);
// The first touched track that exists and is locked, with the kind of the command touching it.
std::optional<std::pair<TrackId, CommandKind>> locked_track(const Command& command, const Project& project);

// How a command is taken. An edit is checked and derived as the user asked for it. A restore is an inverse
// (undo, or the rollback of a refused batch): it puts back the state the inverse stores, exactly, without
// re-deriving it from the present state or re-checking what was accepted when that state came about, so
// that every accepted edit can always be taken back.
enum class Mode : std::uint8_t { Edit, Restore };

// Applies at the given revision; a refusal leaves the project's content as it was.
std::expected<Applied, TimelineError> apply_at(const Command& command, Project& project, Revision revision,
                                               Mode mode = Mode::Edit);
// One command that is not a Batch.
std::expected<Applied, TimelineError> apply_one(const Command& command, Project& project, Revision revision,
                                                Mode mode = Mode::Edit);

// The project as it was before a run of commands, to be put back exactly (stamps and revision included)
// when the run is refused. Only what the commands change is kept: a skeleton of the project without its
// clip lists, and the lists or clips each command is about to change, so that keeping stays cheap.
class Snapshot {
public:
    explicit Snapshot(Project& project);
    ~Snapshot();
    Snapshot(Snapshot&&) noexcept;
    Snapshot& operator=(Snapshot&&) noexcept;
    // Called right before command is applied to project.
    void keep(const Command& command, Project& project);
    // Puts project back as it was when the snapshot was made.
    void restore(Project& project);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---- helpers shared by the arms ----

Invalidation whole(Revision revision, const std::vector<SequenceId>& sequences, const std::vector<ObjectRef>& touched,
                   const std::vector<ObjectRef>& gone);
Invalidation one_span(Revision revision, const SequenceId& sequence, const TrackId& track, const TimeRange& range,
                      const std::vector<ObjectRef>& touched);
Invalidation all_sequences(const std::vector<model::Sequence>& sequences, Revision revision,
                           const std::vector<ObjectRef>& touched);
std::vector<SequenceId> sequences_using(const std::vector<model::Sequence>& sequences, const SourceId& source);
std::vector<SequenceId> sequences_playing(const std::vector<model::Sequence>& sequences, const GeneratorId& generator);
void touch_owner(std::vector<model::Sequence>& sequences, const EffectOwner& owner, Revision revision);

std::expected<void, TimelineError> check_kind(const Project& project, const TrackId& track, const model::MediaRef& media);
std::expected<void, TimelineError> check_clip_fits(const Project& project, const TrackId& track, const model::Clip& clip);

struct SplitRanges {
    TimeRange left_timeline;
    TimeRange left_source;
    TimeRange right_timeline;
    TimeRange right_source;
};
std::expected<SplitRanges, TimelineError> split_ranges(const model::Clip& clip, const RationalTime& at);
std::expected<RationalTime, TimelineError> onto_the_tail(const model::Clip& clip, const RationalTime& at);
std::expected<void, TimelineError> check_mergeable(const model::Clip& left, const model::Clip& right);
std::expected<std::pair<SequenceId, TrackId>, TimelineError> clip_home(const std::vector<model::Sequence>& sequences,
                                                                       const ClipId& clip);
// Both media times lie within what the clip's material holds (no limit where its length is unknown), else
// NoMaterialForSpeed naming the first that does not.
std::expected<void, TimelineError> check_material(const Project& project, const model::Clip& clip,
                                                  const RationalTime& from, const RationalTime& to);
std::expected<TimeRange, TimelineError> retimed_source_range(const Project& project, const model::Clip& clip,
                                                             const model::TimeMap& map);

struct EffectHome {
    SequenceId sequence;
    TrackId track;
    TimeRange span;
};
std::expected<EffectHome, TimelineError> effect_home(const Project& project, const EffectOwner& owner);
std::expected<effect::EffectStack*, TimelineError> stack_mut(std::vector<model::Sequence>& sequences,
                                                             const EffectOwner& owner);

struct ParamChange {
    std::optional<param::AnimatedValue> previous;
    std::optional<EffectHome> affected;  // none for a generator
    std::size_t index = 0;                // where a cleared parameter was
};
// Sets (a new parameter at `at`, the end when none) or, without a value, clears.
std::expected<ParamChange, TimelineError> set_param(Project& project, const ParamOwner& owner,
                                                    const param::ParamId& param,
                                                    std::optional<param::AnimatedValue> value, Revision revision,
                                                    std::optional<std::uint64_t> at = std::nullopt);
Invalidation param_invalidation(const std::vector<model::Sequence>& sequences, const ParamOwner& owner,
                                const std::optional<EffectHome>& affected, Revision revision);

ObjectRef owner_ref(const EffectOwner& owner);
ObjectRef owner_ref(const ParamOwner& owner);

}  // namespace te_timeline::command
