#pragma once
// The picture of one track: per clip the source, conform, effects, mask, opacity and joins,
// assembled over time, then the track's effects and its matte.
#include <map>
#include <optional>

#include "te_graph/video.hpp"
#include "te_timeline/compile/joins.hpp"
#include "te_timeline/compile/records.hpp"

namespace te_timeline::compile {

using te_graph::topology::NodeRef;
using te_graph::video::VideoGraph;
using te_graph::video::VideoGraphBuilder;

// Matte source pictures of one sequence level, each built once.
using MatteMemo = std::map<TrackId, NodeRef>;

// One nesting level of the picture: the sequence and its depth.
struct Level {
  const model::Sequence& sequence;
  std::uint64_t depth = 0;
};

Made<NodeRef> compile_track_picture(Context& ctx, const Level& level, const model::Track& track,
                                    std::optional<NodeRef> below, MatteMemo& mattes, VideoGraphBuilder& builder);

// What every effect request of one owner shares.
struct EffectTemplate {
  std::optional<RationalTime> shift;  // a clip's timeline start; none for track effects
  std::optional<SourceContext> source;
  const Profile* profile = nullptr;
  Assets assets;
  std::optional<ChannelLayout> channels;

  // The request for one instance, its keyframes moved by the shift.
  Made<EffectRequest> request(const effect::EffectInstance& instance, NodeId identity) const;
};

// Whether an instance is left out before the factory is asked: one stored as inactive for a
// missing capability is listed in missing, a disabled one skipped silently.
bool left_out(Context& ctx, const effect::EffectInstance& instance);

// The instances in stored order onto input; owner is the clip's or the track's id.
Made<NodeRef> apply_video_effects(Context& ctx, const effect::EffectStack& effects, const te_types::id::Ulid& owner,
                                  const EffectTemplate& request, NodeRef input, VideoGraphBuilder& builder);

// A clip's picture transition, not yet added.
Made<VideoNodeRef> video_transition_node(Context& ctx, const SequenceId& sequence, const TrackId& track,
                                         const model::Clip& clip, const Join& join);

Made<NodeRef> matte_picture(Context& ctx, const Level& level, MatteMemo& mattes, const TrackId& source,
                            VideoGraphBuilder& builder);

// Every keyframe moved by offset; a static value unchanged.
std::expected<Animated<double>, TimelineError> rebase(const Animated<double>& curve, const RationalTime& offset);

// The nested sequence's picture at depth, compiled once per compilation when memoised; null when
// it has no picture.
Made<std::shared_ptr<const VideoGraph>> nested_video(Context& ctx, const SequenceId& id, std::uint64_t depth);

// Whether a curve is a static value of at least 1.0.
bool opaque(const Animated<double>& curve);

}  // namespace te_timeline::compile
