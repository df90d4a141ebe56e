/*
 * Builds the graph nodes that yield one track's picture over time. compile_track_picture plans the
 * joins, turns each clip into a chain of nodes through clip_picture, lays the resulting segments
 * out in a Sequencer, then adds the track's effects and matte. Long tracks go through
 * parted_segments, which packs runs of clips into graphs of their own. Nodes come from ctx.factory
 * and are added to a builder, and a NodeRef has meaning only in the builder that returned it, so
 * each step must know which builder its inputs live in.
 */
#include "te_timeline/compile/track.hpp"

#include "te_graph/builtin.hpp"
#include "te_timeline/compile/compile.hpp"
#include "te_timeline/retime.hpp"

namespace te_timeline::compile {

namespace {

Made<NodeRef> add(VideoGraphBuilder& builder, VideoNodeRef node, std::initializer_list<NodeRef> inputs) {
  auto r = builder.add(std::move(node), inputs);
  if (!r) return std::unexpected(CompileError(r.error()));
  return *r;
}

// Tells plan_joins whether a transition may start from the picture underneath. A matte source gets
// Nothing, in step with matte_picture, which compiles it with no picture below.
JoinMode join_mode(const Level& level, const model::Track& track) {
  if (track.kind == model::TrackKind::Audio) return JoinMode::Sound;
  for (const auto& t : level.sequence.tracks) {
    if (&t != &track && t.matte && t.matte->source == track.id) return JoinMode::Nothing;
  }
  // Decided by the first playing track alone. With V1, V2 and V3 playing, V1 meets itself and gets
  // Nothing, while the other two meet V1 and get Underneath; with V1 muted, V2 becomes the first
  // and gets Nothing.
  for (const auto* t : playing(level.sequence, model::TrackKind::Video)) {
    if (t == &track) break;
    return JoinMode::Underneath;  // a playing picture track comes before this one
  }
  return JoinMode::Nothing;
}

// A stretch of the timeline and the node that shows it. `range` leaves out the extra time a clip
// plays for the next clip's transition, and `node` belongs to the builder it was made in.
struct Segment {
  TimeRange range;
  NodeRef node;
};

}  // namespace

// True only for a constant of at least 1. A keyframed curve counts as not opaque even when its
// keys are all 1, so callers then add an opacity node, which costs a node but changes no picture.
bool opaque(const Animated<double>& curve) {
  const double* v = curve.static_value();
  return v && *v >= 1.0;
}

// Moves a curve from clip time to timeline time: with the clip's start at 100, a key at 5 lands at
// 105.
std::expected<Animated<double>, TimelineError> rebase(const Animated<double>& curve, const RationalTime& offset) {
  return param::shifted(curve, offset);
}

Made<VideoNodeRef> video_transition_node(Context& ctx, const SequenceId& sequence, const TrackId& track,
                                         const model::Clip& clip, const Join& join) {
  const auto& t = *clip.transition;  // the planner only plans clips that carry one
  // Parameter keyframes count from the start of the transition, which for an Out join lies near
  // the clip's end, so they are moved by join.start and not by the clip's start.
  auto params = t.params.shifted(join.start);
  if (!params) return std::unexpected(CompileError(params.error()));
  VideoTransitionRequest request{t.kind,   t.version, identity::transition(sequence, track, clip.id),
                                 clip.id,  std::move(*params), join, ctx.options.format, &ctx.project.profile,
                                 Assets(ctx.project.media_pool)};
  return ask([&] { return ctx.factory.video_transition(request); });
}

// Joins what is common to a whole stack with one instance. Without a shift the instance is taken
// as it stands, which suits track effects already on timeline time; for a clip the shift is its
// start.
Made<EffectRequest> EffectTemplate::request(const effect::EffectInstance& instance, NodeId identity) const {
  auto moved = shift ? instance.shifted(*shift) : std::expected<effect::EffectInstance, TimelineError>(instance);
  if (!moved) return std::unexpected(CompileError(moved.error()));
  return EffectRequest{shift, identity, source, std::move(*moved), profile, assets, channels};
}

// An inactive instance is reported in ctx.missing even if it is also switched off; a merely
// disabled one is left out in silence.
bool left_out(Context& ctx, const effect::EffectInstance& instance) {
  if (instance.inactive) {
    ctx.missing.push_back(MissingInstance{*instance.inactive, instance.id});
    return true;
  }
  return !instance.enabled;
}

// Chains the effects in stack order, each taking the output of the one before. With an empty
// stack, or one whose effects are all left out, the input itself comes back and no node is added.
Made<NodeRef> apply_video_effects(Context& ctx, const effect::EffectStack& effects, const te_types::id::Ulid& owner,
                                  const EffectTemplate& request, NodeRef input, VideoGraphBuilder& builder) {
  NodeRef current = input;
  const auto& list = effects.effects();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& instance = list[i];
    if (left_out(ctx, instance)) continue;
    // `i` counts left-out effects too, so switching one off doesn't change the ids of those after
    // it.
    auto req = request.request(instance, identity::video_effect(owner, instance.id, i));
    if (!req) return std::unexpected(req.error());
    const EffectRequest& r = *req;
    auto made = ask([&] { return ctx.factory.video_effect(r); });
    if (!made) {
      // A capability this machine lacks costs only the one effect: it is noted, and the picture
      // passes on unchanged to the next. Other errors end the compile.
      if (const auto* m = made.error().get<failure::Missing>()) {
        ctx.missing.push_back(MissingInstance{m->capability, instance.id});
        continue;
      }
      return std::unexpected(made.error());
    }
    auto effect_node = add(builder, std::move(*made), {current});
    if (!effect_node) return effect_node;
    if (r.instance.mask) {
      // The mask is read from the shifted instance in the request, so its keyframes are on the
      // same time as the effect's. The blend gets the picture before the effect first and the one
      // after it second, which is why `current` is not moved on until here.
      VideoMaskedRequest masked{identity::effect_mask(owner, instance.id, i), instance.id, *r.instance.mask,
                                request.profile};
      auto node = ask([&] { return ctx.factory.video_masked(masked); });
      if (!node) return std::unexpected(node.error());
      auto blended = add(builder, std::move(*node), {current, *effect_node});
      if (!blended) return blended;
      current = *blended;
    } else {
      current = *effect_node;
    }
  }
  return current;
}

// Gives the finished picture of a matte track, made once and shared by the tracks that name it.
// The memo stores NodeRefs, so one memo must stay with one builder.
Made<NodeRef> matte_picture(Context& ctx, const Level& level, MatteMemo& mattes, const TrackId& source,
                            VideoGraphBuilder& builder) {
  if (auto it = mattes.find(source); it != mattes.end()) return it->second;
  const auto* track = level.sequence.track(source);
  if (!track) {
    return std::unexpected(
        CompileError(TimelineError(error::BadMatte{source, "w tej sekwencji nie ma ścieżki wskazanej jako maska"})));
  }
  auto picture = compile_track_picture(ctx, level, *track, std::nullopt, mattes, builder);
  if (!picture) return picture;
  NodeRef out = *picture;
  // playing leaves matte sources out of the tracks it returns, so the track's opacity is worked in
  // here, by a composite with the matte picture as its one input. The result is memoised after
  // this step, so later users get the opacity as well.
  if (!opaque(track->opacity)) {
    VideoCompositeRequest r{identity::composite(level.sequence.id, track->id), track->id, track->opacity,
                            &ctx.project.profile, 1, track->blend};
    auto node = ask([&] { return ctx.factory.video_composite(r); });
    if (!node) return std::unexpected(node.error());
    auto added = add(builder, std::move(*node), {out});
    if (!added) return added;
    out = *added;
  }
  mattes.emplace(source, out);
  return out;
}

namespace {

// Clip k's picture into `builder`: a segment of its own, or none when a transition from the clip
// before joined it onto `pending`.
Made<std::optional<Segment>> clip_picture(Context& ctx, const Level& level, const model::Track& track, std::size_t k,
                                          const JoinEntry& joins, std::optional<NodeRef> below,
                                          std::optional<Segment>& pending, VideoGraphBuilder& builder) {
  const auto& project = ctx.project;
  const auto& profile = project.profile;
  const auto& seq = level.sequence;
  const auto& clip = track.clips[k];
  // The clip's position `k` goes into the id; the Fit and Pad nodes below are made from this id
  // too.
  const NodeId source_id = identity::source(seq.id, track.id, clip.id, k);

  std::optional<te_image::size::Size> source_size;
  std::optional<VideoMedia> media;
  Analyses analyses;
  if (const auto* sid = std::get_if<SourceId>(&clip.source)) {
    const auto* s = project.media_pool.get(*sid);
    if (!s) return std::unexpected(CompileError(failure::NoSuchSource{*sid}));
    if (!s->summary.video) return std::unexpected(CompileError(failure::ClipNeeds{clip.id, Need::Picture}));
    source_size = s->summary.video->size;
    media = MediaSource{s, *sid};
    analyses = Analyses(project.analyses, *sid);
  } else if (const auto* qid = std::get_if<SequenceId>(&clip.source)) {
    // Compiled one level deeper than this sequence. A result without a value means the nested
    // sequence has no picture, which is an error for a clip on a picture track.
    auto nested = nested_video(ctx, *qid, level.depth + 1);
    if (!nested) return std::unexpected(nested.error());
    if (!*nested) return std::unexpected(CompileError(failure::ClipNeeds{clip.id, Need::Picture}));
    media = NestedVideo{std::move(*nested), *qid};
  } else {
    const auto& gid = std::get<GeneratorId>(clip.source);
    const auto* g = project.media_pool.generator(gid);
    if (!g) return std::unexpected(CompileError(failure::NoSuchGenerator{gid}));
    media = GeneratorMedia{g, gid};
  }

  auto retime =
      retime::Retime::make(clip.time_map, clip.timeline.start, clip.source_range.start, clip.source_range.start.rate);
  TimeRange range = clip.timeline;
  // The next clip's transition needs this clip to play on, so the source is asked for a longer
  // range: a clip over 0 to 100 with a 10-tick join after it is requested over 0 to 110.
  // plan_joins has already checked that the material reaches that far.
  if (const auto& d = joins.outgoing) {
    auto longer = range.duration.checked_add(*d);
    if (!longer) return std::unexpected(CompileError(longer.error()));
    range.duration = *longer;
  }

  SourceRequest<VideoMedia> request{std::move(*media), retime, source_id, clip.id, range, clip.source_range,
                                    &profile, Assets(project.media_pool), project.seed, false};
  auto source_node = ask([&] { return ctx.factory.video_source(request); });
  if (!source_node) return std::unexpected(source_node.error());
  // Read before the node is moved into the builder on the next line; Fit needs the colour further
  // down.
  const auto colour = (*source_node)->output_colour();
  auto current = add(builder, std::move(*source_node), {});
  if (!current) return std::unexpected(current.error());

  // Only pool media come at a size of their own; generators and nested sequences are made at the canvas.
  if (source_size && !(*source_size == profile.size)) {
    auto fit = te_graph::builtin::Fit::make(source_id.ulid(), source_size->width, source_size->height,
                                            profile.size.width, profile.size.height, ctx.options.filter);
    fit.colour = colour;
    const auto inner = fit.inner();
    current = add(builder, std::make_shared<const te_graph::builtin::Fit>(std::move(fit)), {*current});
    if (!current) return std::unexpected(current.error());
    // Fit may come out smaller than the canvas, and inner() tells its real size; Pad is added only
    // then to fill up to the canvas. inner() is read before `fit` is moved away.
    if (!(inner == profile.size)) {
      auto pad = te_graph::builtin::Pad::make(source_id.ulid(), inner.width, inner.height, profile.size.width,
                                              profile.size.height);
      current = add(builder, std::make_shared<const te_graph::builtin::Pad>(std::move(pad)), {*current});
      if (!current) return std::unexpected(current.error());
    }
  }

  EffectTemplate effects{clip.timeline.start, std::nullopt, &profile, Assets(project.media_pool), std::nullopt};
  // Only pool media give effects a source context. It carries the lengthened range, so effects
  // also cover the time played under the next transition.
  if (std::holds_alternative<SourceId>(clip.source)) effects.source = SourceContext{analyses, retime, range};
  current = apply_video_effects(ctx, clip.effects, clip.id.ulid(), effects, *current, builder);
  if (!current) return std::unexpected(current.error());

  // The mask follows the effects and precedes the opacity, so effects see the unmasked picture.
  // Its times count from the clip's start and are moved onto the timeline first.
  if (clip.mask) {
    auto mask = clip.mask->shifted(clip.timeline.start);
    if (!mask) return std::unexpected(CompileError(mask.error()));
    VideoClipMaskRequest r{identity::clip_mask(seq.id, track.id, clip.id), clip.id, std::move(*mask), &profile};
    auto node = ask([&] { return ctx.factory.video_clip_mask(r); });
    if (!node) return std::unexpected(node.error());
    current = add(builder, std::move(*node), {*current});
    if (!current) return std::unexpected(current.error());
  }

  if (!opaque(clip.opacity)) {
    auto curve = rebase(clip.opacity, clip.timeline.start);
    if (!curve) return std::unexpected(CompileError(curve.error()));
    VideoOpacityRequest r{identity::clip_opacity(seq.id, track.id, clip.id), clip.id, std::move(*curve), &profile};
    auto node = ask([&] { return ctx.factory.video_opacity(r); });
    if (!node) return std::unexpected(node.error());
    current = add(builder, std::move(*node), {*current});
    if (!current) return std::unexpected(current.error());
  }

  const auto& incoming = joins.incoming;
  // Joins the clip onto the previous segment in place of making a new one. With A over 0 to 100
  // and B over 100 to 150, `pending` becomes one segment over 0 to 150 whose node takes A first
  // and B second. The empty return tells the caller that `pending` is already up to date. Both
  // nodes must be in `builder`.
  if (incoming && incoming->from == model::JoinPartner::Previous && pending) {
    auto node = video_transition_node(ctx, seq.id, track.id, clip, *incoming);
    if (!node) return std::unexpected(node.error());
    auto joined = add(builder, std::move(*node), {pending->node, *current});
    if (!joined) return std::unexpected(joined.error());
    auto covered = pending->range.extended_by(clip.timeline);
    if (!covered) return std::unexpected(CompileError(covered.error()));
    *pending = Segment{*covered, *joined};
    return std::optional<Segment>();
  }
  if (incoming && incoming->from == model::JoinPartner::Underneath && below) {
    auto node = video_transition_node(ctx, seq.id, track.id, clip, *incoming);
    if (!node) return std::unexpected(node.error());
    // The input order is the direction of the transition, from first to second: In goes from the
    // picture below to the clip, Out from the clip to the picture below.
    current = incoming->way == model::JoinWay::In ? add(builder, std::move(*node), {*below, *current})
                                                  : add(builder, std::move(*node), {*current, *below});
    if (!current) return std::unexpected(current.error());
  }
  // The clip's own range, without the outgoing time: that extra stretch is seen only through the
  // next clip's transition node.
  return Segment{clip.timeline, *current};
}

// A builder for a part's graph, set as the track's graph is.
VideoGraphBuilder part_builder(const VideoGraphBuilder& track) {
  // Copies the settings only; nodes and inputs start empty, as the part's graph refers to nothing
  // in the track's.
  VideoGraphBuilder b;
  b.generation = track.generation;
  b.want = track.want;
  b.working = track.working;
  b.gpu = track.gpu;
  b.siting = track.siting;
  return b;
}

// The assembly of segments over time: at each time the segment covering it, else blank.
VideoNodeRef assembly_of(NodeId id, std::span<const Segment> segments, const Profile& profile, PixelFormat format,
                      std::vector<NodeRef>& inputs) {
  // Span and input are pushed in pairs, so input i is the picture shown during span i. `inputs` is
  // cleared first, which lets callers reuse one vector, and must be passed on unchanged when the
  // node is added.
  std::vector<TimeRange> spans;
  spans.reserve(segments.size());
  inputs.clear();
  inputs.reserve(segments.size());
  for (const auto& s : segments) {
    spans.push_back(s.range);
    inputs.push_back(s.node);
  }
  return std::make_shared<const te_graph::builtin::Sequencer>(
      te_graph::builtin::Sequencer::make(id, std::move(spans), profile.size, format));
}

// The track's segments in `builder` when it has more clips than one part holds: runs of whole
// segments, each of at most about part_clips clips, are finished as graphs of their own and stand
// in the track's graph as one part node; a segment that starts by a transition from the picture
// underneath needs that picture, so it is made in the track's graph itself. A part's assembly
// shows what the track's would at every time of the part, so the pictures are the same.
Made<std::vector<Segment>> parted_segments(Context& ctx, const Level& level, const model::Track& track,
                                           const JoinPlan& plan, std::optional<NodeRef> below,
                                           VideoGraphBuilder& builder) {
  const auto& seq = level.sequence;
  // At least 1, so a part holds a clip even when the option is 0.
  const std::size_t limit = std::max<std::size_t>(ctx.options.part_clips, 1);
  std::vector<Segment> segments;  // in the track's graph
  std::optional<VideoGraphBuilder> part;
  std::vector<Segment> part_segments;
  std::size_t part_clips = 0;
  std::uint64_t parts = 0;
  std::optional<Segment> pending;
  // Tells which builder the node in `pending` belongs to. A clip that joins it must be made in
  // that same builder, so the flag changes only when a new segment starts.
  bool pending_in_part = false;
  std::vector<NodeRef> inputs;

  // Finishes the open part and puts it in the track's graph as one segment from its first start to
  // its last end; gaps between are blank in the part's own assembly. `pending` must be pushed
  // before the call: it would be lost from the part otherwise, and front() needs at least one
  // segment. Does nothing when no part is open.
  auto close_part = [&]() -> Made<void> {
    if (!part) return {};
    const TimeRange first = part_segments.front().range;
    auto span = first.extended_by(part_segments.back().range);
    if (!span) return std::unexpected(CompileError(span.error()));
    auto node = assembly_of(identity::part_assembly(seq.id, track.id, parts), part_segments, ctx.project.profile,
                         ctx.options.format, inputs);
    auto out = part->add(std::move(node), inputs);
    if (!out) return std::unexpected(CompileError(out.error()));
    auto graph = std::move(*part).finish(*out);
    if (!graph) return std::unexpected(CompileError(graph.error()));
    auto whole = std::make_shared<const te_graph::builtin::Part>(
        identity::track_part(seq.id, track.id, parts), std::make_shared<const VideoGraph>(std::move(*graph)), *span,
        ctx.project.seed);
    auto added = builder.add(std::move(whole), {});
    if (!added) return std::unexpected(CompileError(added.error()));
    segments.push_back(Segment{*span, *added});
    // The builder was moved from by finish, so it is dropped here; the next clip that needs a part
    // makes a new one.
    part.reset();
    part_segments.clear();
    part_clips = 0;
    ++parts;
    return {};
  };

  for (std::size_t k = 0; k < track.clips.size(); ++k) {
    const auto& incoming = plan[k].incoming;
    // A joining clip skips the limit check below, as a segment can't be split between graphs. With
    // a limit of 2 and clip 2 joined to clip 1, the part holds clips 0, 1 and 2, and clip 3 opens
    // the next.
    const bool joins_previous = incoming && incoming->from == model::JoinPartner::Previous && pending;
    if (!joins_previous) {
      if (pending) (pending_in_part ? part_segments : segments).push_back(*pending);
      pending.reset();
      const bool needs_below = incoming && incoming->from == model::JoinPartner::Underneath && below;
      // Closing before a clip that needs the picture below keeps the segments in time order, as
      // that clip goes straight into the track's graph, where `below` is valid.
      if (part && (needs_below || part_clips >= limit)) {
        if (auto closed = close_part(); !closed) return std::unexpected(closed.error());
      }
      if (!needs_below && !part) {
        part.emplace(part_builder(builder));
        // Only spares reallocations; the vectors may still grow. With a limit of 64 and 10 clips
        // left it comes to 31.
        const std::size_t reserve = 3 * std::min(limit, track.clips.size() - k) + 1;
        part->nodes.reserve(reserve);
        part->inputs.reserve(reserve);
      }
      pending_in_part = !needs_below;
    }
    auto made = clip_picture(ctx, level, track, k, plan[k], below, pending, pending_in_part ? *part : builder);
    if (!made) return std::unexpected(made.error());
    // An empty result means clip_picture has already widened `pending`. Otherwise the old one was
    // pushed above and can be replaced.
    if (*made) pending = **made;
    if (pending_in_part) ++part_clips;
  }
  // The last segment has no following clip to push it, so it is pushed here, before close_part
  // takes up the part's segments.
  if (pending) (pending_in_part ? part_segments : segments).push_back(*pending);
  if (auto closed = close_part(); !closed) return std::unexpected(closed.error());
  return segments;
}

}  // namespace

Made<NodeRef> compile_track_picture(Context& ctx, const Level& level, const model::Track& track,
                                    std::optional<NodeRef> below, MatteMemo& mattes, VideoGraphBuilder& builder) {
  const auto& project = ctx.project;
  const auto& profile = project.profile;
  const auto& seq = level.sequence;
  // Planned before the track's nodes are built, so a refused transition stops the work early and
  // clip_picture can rely on joins that were checked.
  auto plan = plan_joins(project, track.clips, join_mode(level, track));
  if (!plan) return std::unexpected(plan.error());

  std::vector<Segment> segments;
  // A track with exactly part_clips clips still goes into one graph; one more and it is split.
  if (track.clips.size() > ctx.options.part_clips) {
    auto parted = parted_segments(ctx, level, track, *plan, below, builder);
    if (!parted) return std::unexpected(parted.error());
    segments = std::move(*parted);
  } else {
    std::optional<Segment> pending;
    for (std::size_t k = 0; k < track.clips.size(); ++k) {
      auto made = clip_picture(ctx, level, track, k, (*plan)[k], below, pending, builder);
      if (!made) return std::unexpected(made.error());
      if (!*made) continue;
      // Each segment is held back one step, since the next clip may still join onto it; it is
      // pushed once a clip starts a segment of its own.
      if (pending) segments.push_back(*pending);
      pending = **made;
    }
    if (pending) segments.push_back(*pending);
  }

  std::vector<NodeRef> inputs;
  // Both ways end in this one assembly; after splitting, a segment here may be a whole part.
  // `inputs` is filled by the call and used on the next line.
  auto sequencer = assembly_of(identity::track_assembly(seq.id, track.id), segments, profile, ctx.options.format, inputs);
  auto assembly = builder.add(std::move(sequencer), inputs);
  if (!assembly) return std::unexpected(CompileError(assembly.error()));

  // Neither shift nor source: track effects keep their own times, and a track has no single source
  // to describe.
  EffectTemplate track_effects{std::nullopt, std::nullopt, &profile, Assets(project.media_pool), std::nullopt};
  auto current = apply_video_effects(ctx, track.effects, track.id.ulid(), track_effects, *assembly, builder);
  if (!current) return current;

  // The matte cuts the track after its effects, and its picture is made in the same builder so
  // that both can be inputs of one node. The track's own opacity is not applied in this function;
  // matte_picture adds it for itself.
  if (track.matte) {
    auto matte = matte_picture(ctx, level, mattes, track.matte->source, builder);
    if (!matte) return matte;
    VideoMatteRequest r{*track.matte, identity::matte(seq.id, track.id), track.id, &profile};
    auto node = ask([&] { return ctx.factory.video_matte(r); });
    if (!node) return std::unexpected(node.error());
    current = add(builder, std::move(*node), {*current, *matte});
  }
  return current;
}

}  // namespace te_timeline::compile
