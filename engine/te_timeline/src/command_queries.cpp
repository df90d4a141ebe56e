// Command catalogue and the read-only queries over commands.
#include <algorithm>
#include <array>

#include "fail.hpp"
#include "te_timeline/command.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::command {

using detail::ref;

namespace {

// Indexed by the numeric value of CommandKind, so the strings must follow the enumerators' order.
// This is not the order of by_alternative below: AddGenerator sits at slot 4 here but at slot 12
// there. A surplus entry fails to compile, but a missing one only leaves an empty name at the end.
constexpr std::array<std::string_view, command_kind_count> names{
    "AddSequence", "RemoveSequence", "SetSequenceName", "SetMasterGain", "AddGenerator", "RemoveGenerator",
    "AddTrack", "RemoveTrack", "MoveTrack", "SetTrackFlags", "SetTrackBlend", "SetTrackMatte", "SetTrackOpacity",
    "SetTrackName", "InsertClip", "RemoveClip", "MoveClip", "SetClipRanges", "SplitClip", "MergeClips",
    "SetClipTimeMap", "SetClipPitchPreserve", "SetClipOpacity", "SetClipGain", "SetClipLabel",
    "SetClipTransition", "AddEffect", "RemoveEffect", "SetClipMask", "SetEffectEnabled", "SetEffectMask",
    "SetParam", "ClearParam", "AddMarker", "RemoveMarker", "MoveMarker", "SetMarkerText", "SetMarkerColour",
    "SetSourceOverrides", "SetSourceLabel", "SetSourceLocality", "SetProfileSize", "SetProfileDelivery",
    "SetProfileBus", "SetWorkingSpace", "SetBlendSpace", "SetAnalysis", "RemoveAnalysis", "SetSeed", "Batch"};

// Declaration order of Command::Variant -> kind.
constexpr std::array<CommandKind, command_kind_count> by_alternative{
    CommandKind::AddSequence, CommandKind::RemoveSequence, CommandKind::SetSequenceName, CommandKind::SetMasterGain,
    CommandKind::AddTrack, CommandKind::RemoveTrack, CommandKind::MoveTrack, CommandKind::SetTrackFlags,
    CommandKind::SetTrackBlend, CommandKind::SetTrackMatte, CommandKind::SetTrackOpacity, CommandKind::SetTrackName,
    CommandKind::AddGenerator, CommandKind::RemoveGenerator, CommandKind::InsertClip, CommandKind::RemoveClip,
    CommandKind::MoveClip, CommandKind::SetClipRanges, CommandKind::SplitClip, CommandKind::MergeClips,
    CommandKind::SetClipTimeMap, CommandKind::SetClipPitchPreserve, CommandKind::SetClipOpacity,
    CommandKind::SetClipGain, CommandKind::SetClipLabel, CommandKind::SetClipTransition, CommandKind::AddEffect,
    CommandKind::RemoveEffect, CommandKind::SetEffectEnabled, CommandKind::SetClipMask, CommandKind::SetEffectMask,
    CommandKind::SetParam, CommandKind::ClearParam, CommandKind::AddMarker, CommandKind::RemoveMarker,
    CommandKind::MoveMarker, CommandKind::SetMarkerText, CommandKind::SetMarkerColour,
    CommandKind::SetSourceOverrides, CommandKind::SetSourceLabel, CommandKind::SetSourceLocality,
    CommandKind::SetProfileSize, CommandKind::SetProfileDelivery, CommandKind::SetProfileBus,
    CommandKind::SetWorkingSpace, CommandKind::SetBlendSpace, CommandKind::SetAnalysis, CommandKind::RemoveAnalysis,
    CommandKind::SetSeed, CommandKind::Batch};

// Joins several lambdas into one callable, so std::visit picks the handler by overload resolution
// on the alternative's type. A visitor with no generic lambda stops compiling when an alternative
// has no handler. One with a generic lambda accepts new alternatives silently.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction from base classes.
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace

// A value outside the table gives "?" instead of reading past the end. The returned view points at
// a string literal, so it stays valid for the whole run.
std::string_view kind_name(CommandKind kind) noexcept {
    auto i = static_cast<std::size_t>(kind);
    return i < names.size() ? names[i] : std::string_view("?");
}

// Inverse of kind_name, by linear scan. The match is exact and case-sensitive, and the slot number
// is the result: "RemoveSequence" is found at i = 1 and becomes the kind with value 1. "?" matches
// no entry, so it does not convert back.
std::optional<CommandKind> kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<CommandKind>(i);
    }
    return std::nullopt;
}

// Goes through by_alternative because the variant's order differs from the enumerators' order;
// casting index() directly would turn alternative 12, AddGenerator, into another kind. The variant
// must hold a value, since a valueless one reports an index far beyond the table.
CommandKind Command::kind() const noexcept { return by_alternative[value.index()]; }

// Order counts: two batches with the same commands in a different sequence are unequal.
bool operator==(const Batch& a, const Batch& b) { return a.commands == b.commands; }

// Checks everything before moving the vector into the Batch, so a failure never yields a partial
// command. An empty list is accepted, and so is one of exactly max_batch_commands.
std::expected<Command, TimelineError> batch(std::vector<Command> commands) {
    if (commands.size() > max_batch_commands) {
        return std::unexpected(detail::too_large(messages::what_batch, commands.size(), max_batch_commands));
    }
    // Keeps batches one level deep when they are built here. The queries below recurse into Batch
    // anyway, so they do not depend on this check.
    for (const auto& c : commands) {
        if (c.kind() == CommandKind::Batch) return std::unexpected(detail::nested_batch());
    }
    return Command(Batch{std::move(commands)});
}

// Each alternative of EffectOwner must be convertible to ObjectRef; the generic lambda handles
// them alike.
ObjectRef owner_ref(const EffectOwner& owner) {
    return std::visit([](const auto& id) { return ObjectRef(id); }, owner);
}

// A join is reported as the clip it hangs on, so a parameter edit on a join and a direct edit of
// that clip give the same ObjectRef.
ObjectRef owner_ref(const ParamOwner& owner) {
    return std::visit(overloaded{[](const EffectId& id) { return ObjectRef(id); },
                                 [](const JoinOwner& j) { return ObjectRef(j.clip); },
                                 [](const GeneratorId& id) { return ObjectRef(id); }},
                      owner);
}

namespace {

// Appends the references a command carries, without looking at a project and without removing
// duplicates; objects() does that at the end. There is deliberately no generic handler here, so a
// new command alternative will not compile until its objects are listed.
void collect_objects(const Command& command, std::vector<ObjectRef>& out) {
    std::visit(
        overloaded{
            [&](const AddSequence& c) { out.push_back(ref(c.sequence.id)); },
            [&](const RemoveSequence& c) { out.push_back(ref(c.sequence)); },
            [&](const SetSequenceName& c) { out.push_back(ref(c.sequence)); },
            [&](const SetMasterGain& c) { out.push_back(ref(c.sequence)); },
            [&](const AddTrack& c) {
                // The containing sequence is listed along with the new track.
                out.push_back(ref(c.sequence));
                out.push_back(ref(c.track.id));
            },
            [&](const RemoveTrack& c) { out.push_back(ref(c.track)); },
            [&](const MoveTrack& c) { out.push_back(ref(c.track)); },
            [&](const SetTrackFlags& c) { out.push_back(ref(c.track)); },
            [&](const SetTrackBlend& c) { out.push_back(ref(c.track)); },
            [&](const SetTrackMatte& c) {
                out.push_back(ref(c.track));
                // An empty matte has no source to name, so only the track is reported.
                if (c.matte) out.push_back(ref(c.matte->source));
            },
            [&](const SetTrackOpacity& c) { out.push_back(ref(c.track)); },
            [&](const SetTrackName& c) { out.push_back(ref(c.track)); },
            [&](const AddGenerator& c) { out.push_back(ref(c.generator.id)); },
            [&](const RemoveGenerator& c) { out.push_back(ref(c.generator)); },
            [&](const InsertClip& c) {
                out.push_back(ref(c.track));
                out.push_back(ref(c.clip.id));
            },
            [&](const RemoveClip& c) { out.push_back(ref(c.clip)); },
            [&](const MoveClip& c) {
                // The command carries only the destination track. The track the clip sits on now
                // can be found only with a project, which is what touched_tracks does.
                out.push_back(ref(c.clip));
                out.push_back(ref(c.to_track));
            },
            [&](const SetClipRanges& c) { out.push_back(ref(c.clip)); },
            [&](const SplitClip& c) {
                out.push_back(ref(c.clip));
                out.push_back(ref(c.right));
            },
            [&](const MergeClips& c) {
                out.push_back(ref(c.left));
                out.push_back(ref(c.right));
            },
            [&](const SetClipTimeMap& c) { out.push_back(ref(c.clip)); },
            [&](const SetClipPitchPreserve& c) { out.push_back(ref(c.clip)); },
            [&](const SetClipOpacity& c) { out.push_back(ref(c.clip)); },
            [&](const SetClipGain& c) { out.push_back(ref(c.clip)); },
            [&](const SetClipLabel& c) { out.push_back(ref(c.clip)); },
            [&](const SetClipTransition& c) { out.push_back(ref(c.clip)); },
            [&](const AddEffect& c) {
                // The owner may be a track or a clip, so it goes through owner_ref, while the
                // effect has its own id.
                out.push_back(owner_ref(c.owner));
                out.push_back(ref(c.effect.id));
            },
            [&](const RemoveEffect& c) { out.push_back(ref(c.effect)); },
            [&](const SetEffectEnabled& c) { out.push_back(ref(c.effect)); },
            [&](const SetClipMask& c) { out.push_back(ref(c.clip)); },
            [&](const SetEffectMask& c) { out.push_back(ref(c.effect)); },
            [&](const SetParam& c) { out.push_back(owner_ref(c.owner)); },
            [&](const ClearParam& c) { out.push_back(owner_ref(c.owner)); },
            [&](const AddMarker& c) {
                out.push_back(ref(c.sequence));
                out.push_back(ref(c.marker.id));
            },
            [&](const RemoveMarker& c) { out.push_back(ref(c.marker)); },
            [&](const MoveMarker& c) { out.push_back(ref(c.marker)); },
            [&](const SetMarkerText& c) { out.push_back(ref(c.marker)); },
            [&](const SetMarkerColour& c) { out.push_back(ref(c.marker)); },
            [&](const SetSourceOverrides& c) { out.push_back(ref(c.source)); },
            [&](const SetSourceLabel& c) { out.push_back(ref(c.source)); },
            [&](const SetSourceLocality& c) { out.push_back(ref(c.source)); },
            [&](const SetProfileSize&) { out.push_back(ObjectRef::project()); },
            [&](const SetProfileDelivery&) { out.push_back(ObjectRef::project()); },
            [&](const SetProfileBus&) { out.push_back(ObjectRef::project()); },
            [&](const SetWorkingSpace&) { out.push_back(ObjectRef::project()); },
            [&](const SetBlendSpace&) { out.push_back(ObjectRef::project()); },
            [&](const SetAnalysis& c) { out.push_back(ref(c.result.source)); },
            [&](const RemoveAnalysis& c) { out.push_back(ref(c.source)); },
            [&](const SetSeed&) { out.push_back(ObjectRef::project()); },
            [&](const Batch& b) {
                // Inner commands append to the same flat list, so an object used by several of
                // them appears several times at this stage.
                for (const auto& inner : b.commands) collect_objects(inner, out);
            },
        },
        command.value);
}

// Gives nullopt when the project has no such clip. The indices in place fit only this state of the
// project, so the id is copied out and the indices are not kept.
std::optional<TrackId> track_of_clip(const Project& p, const ClipId& id) {
    auto place = p.find_clip(id);
    if (!place) return std::nullopt;
    return p.sequences[place->sequence].tracks[place->track].id;
}

// The owner of the first effect instance with this id, in project scan order.
std::optional<EffectOwner> effect_owner(const Project& p, const EffectId& id) {
    // Walks each sequence, track and clip until a match, so the cost grows with the size of the
    // project.
    for (const auto& s : p.sequences) {
        for (const auto& t : s.tracks) {
            // A track's own stack is searched before its clips, so the track wins if the same id
            // were present in both.
            if (t.effects.find(id)) return EffectOwner(t.id);
            for (const auto& c : t.clips) {
                if (c.effects.find(id)) return EffectOwner(c.id);
            }
        }
    }
    return std::nullopt;
}

// A track owner is returned as it stands, without checking that the project has it; locked_track
// skips ids it cannot find. For the other case std::get expects a ClipId and would throw on a
// further alternative.
std::optional<TrackId> track_of_owner(const Project& p, const EffectOwner& owner) {
    if (const auto* t = std::get_if<TrackId>(&owner)) return *t;
    return track_of_clip(p, std::get<ClipId>(owner));
}

// Two lookups: effect to owner, then owner to track. Either may come back empty, and the result is
// then nullopt.
std::optional<TrackId> track_of_effect(const Project& p, const EffectId& id) {
    auto owner = effect_owner(p, id);
    if (!owner) return std::nullopt;
    return track_of_owner(p, *owner);
}

// Lets the handlers drop a failed lookup quietly, so an unknown clip or effect adds no track.
void push_opt(std::vector<TrackId>& out, const std::optional<TrackId>& t) {
    if (t) out.push_back(*t);
}

// Resolves ids against the project as passed in, before the command takes effect. Kinds without a
// handler of their own, such as SetSeed or AddMarker, land in the generic one and give no tracks.
// That handler also accepts new alternatives without a compile error, so a new command that edits
// a track's content needs its own entry here.
std::vector<TrackId> touched_tracks_one(const Command& command, const Project& p) {
    std::vector<TrackId> out;
    std::visit(
        overloaded{
            [&](const RemoveTrack& c) { out.push_back(c.track); },
            [&](const InsertClip& c) { out.push_back(c.track); },
            [&](const RemoveClip& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SetClipRanges& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SetClipTimeMap& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SetClipPitchPreserve& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SetClipTransition& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SplitClip& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SetClipOpacity& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SetClipGain& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const SetClipLabel& c) { push_opt(out, track_of_clip(p, c.clip)); },
            [&](const MoveClip& c) {
                // Source first, then destination if it differs. Moving within T1 gives [T1],
                // moving from T1 to T2 gives [T1, T2], and a clip not in the project gives just
                // the destination.
                auto from = track_of_clip(p, c.clip);
                push_opt(out, from);
                if (!from || !(*from == c.to_track)) out.push_back(c.to_track);
            },
            [&](const MergeClips& c) {
                // Adds the right clip's track only if it is not already there from the left one.
                // If the left clip is unknown and the right is on T2, the result is [T2].
                auto l = track_of_clip(p, c.left);
                auto r = track_of_clip(p, c.right);
                push_opt(out, l);
                if (r && !(l && *l == *r)) out.push_back(*r);
            },
            [&](const AddEffect& c) { push_opt(out, track_of_owner(p, c.owner)); },
            [&](const RemoveEffect& c) { push_opt(out, track_of_effect(p, c.effect)); },
            [&](const SetEffectEnabled& c) { push_opt(out, track_of_effect(p, c.effect)); },
            [&](const SetParam& c) {
                // A parameter owned by a generator matches neither branch and adds nothing, as no
                // track is looked up for it.
                if (const auto* e = std::get_if<EffectId>(&c.owner)) push_opt(out, track_of_effect(p, *e));
                else if (const auto* j = std::get_if<JoinOwner>(&c.owner)) push_opt(out, track_of_clip(p, j->clip));
            },
            [&](const ClearParam& c) {
                if (const auto* e = std::get_if<EffectId>(&c.owner)) push_opt(out, track_of_effect(p, *e));
                else if (const auto* j = std::get_if<JoinOwner>(&c.owner)) push_opt(out, track_of_clip(p, j->clip));
            },
            [&](const Batch& b) {
                // Every inner command is resolved against the same unchanged project. If a batch
                // inserts clip X on T1 and then sets its gain, the second step finds no X in p and
                // adds nothing; T1 is there through the insert. Repeated tracks are kept.
                for (const auto& inner : b.commands) {
                    auto more = touched_tracks_one(inner, p);
                    out.insert(out.end(), more.begin(), more.end());
                }
            },
            [&](const auto&) {},
        },
        command.value);
    return out;
}

}  // namespace

// Sorting must come before std::unique, which removes only neighbouring duplicates. The result
// therefore follows ObjectRef order, not the order in which the command names things: two SetParam
// commands on one effect in a batch give a single entry.
std::vector<ObjectRef> objects(const Command& command) {
    std::vector<ObjectRef> out;
    collect_objects(command, out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Keeps command order, and for a batch it may hold the same track more than once. Callers that
// need a set must reduce it themselves.
std::vector<TrackId> touched_tracks(const Command& command, const Project& project) {
    return touched_tracks_one(command, project);
}

// Finds the first locked track that a command would touch, with the kind of the command that
// touches it; nullopt means no lock was met.
std::optional<std::pair<TrackId, CommandKind>> locked_track(const Command& command, const Project& project) {
    // Batches are opened here instead of going through touched_tracks, so the kind returned is the
    // inner command's and not Batch. With [SetSeed, RemoveTrack T2] and T2 locked, the result is
    // T2 with RemoveTrack.
    if (const auto* b = command.get<Batch>()) {
        for (const auto& inner : b->commands) {
            if (auto hit = locked_track(inner, project)) return hit;
        }
        return std::nullopt;
    }
    // The order of touched_tracks decides which lock is reported: for a MoveClip between two
    // locked tracks, it is the source.
    for (const auto& id : touched_tracks(command, project)) {
        auto place = project.find_track(id);
        // A track id that the project does not contain is passed over, so an unknown track is not
        // reported as locked.
        if (place && project.sequences[place->sequence].tracks[place->track].locked) {
            return std::pair{id, command.kind()};
        }
    }
    return std::nullopt;
}

}  // namespace te_timeline::command
