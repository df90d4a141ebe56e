/*
 * Turns the sound of one sequence into an audio graph. Each playing track's clips become source
 * nodes, remapped to the track's channel layout, run through their effects and crossfaded where
 * joins are planned; the results are summed on a track bus, run through the track's effects,
 * remapped to the profile's bus layout and summed again in a master mix. Nested sequences come
 * back here through nested_audio, one depth further down. Nodes enter the builder in the order
 * they feed each other, and the first failure abandons the whole graph.
 */
#include "te_timeline/compile/audio.hpp"

#include "te_audio/channels.hpp"
#include "te_graph/builtin.hpp"
#include "te_timeline/compile/joins.hpp"
#include "te_timeline/retime.hpp"

namespace te_timeline::compile {

namespace {

Made<NodeRef> add(AudioGraphBuilder& builder, AudioNodeRef node, std::span<const NodeRef> inputs) {
  auto r = builder.add(std::move(node), inputs);
  if (!r) return std::unexpected(CompileError(r.error()));
  return *r;
}
Made<NodeRef> add(AudioGraphBuilder& builder, AudioNodeRef node, std::initializer_list<NodeRef> inputs) {
  return add(builder, std::move(node), std::span<const NodeRef>(inputs.begin(), inputs.size()));
}

// One future input of the track's bus. The gain stays beside the node instead of being applied to
// it, because the bus mix takes a gain curve per input.
struct Segment {
  NodeRef node;
  Animated<double> gain;
};

// Holds only for a static gain of exactly 1.0. A keyframed curve does not count even if its keys
// are all 1.0, so a joined clip with one still gets a fader.
bool unity(const Animated<double>& gain) {
  const double* v = gain.static_value();
  return v && *v == 1.0;
}

// A media source's channel override as mapping bytes; empty when it has none.
std::vector<std::uint8_t> assignment_of(const source::Source& s) {
  std::vector<std::uint8_t> out;
  out.reserve(s.overrides.channels.entries().size());
  for (const auto& e : s.overrides.channels.entries()) out.push_back(e ? static_cast<std::uint8_t>(*e) : 255);
  return out;
}

}  // namespace

// A non-empty assignment decides the matrix and can fail; otherwise the matrix comes from the two
// layouts alone. When it changes nothing, no node is added and input itself is returned, so
// callers must carry on from the returned reference.
Made<NodeRef> remap(AudioGraphBuilder& builder, NodeRef input, ChannelLayout from, ChannelLayout to,
                    std::span<const std::uint8_t> assignment, const NodeId& identity) {
  using te_audio::channels::ChannelMatrix;
  std::optional<ChannelMatrix> matrix;
  if (!assignment.empty()) {
    auto m = ChannelMatrix::mapping(from, assignment, to);
    if (!m) return std::unexpected(CompileError(m.error()));
    matrix = std::move(*m);
  } else {
    matrix.emplace(from, to);
  }
  if (matrix->is_identity()) return input;
  return add(builder,
             std::make_shared<const te_graph::builtin::Remap>(
                 te_graph::builtin::Remap::make(identity.ulid(), std::move(*matrix))),
             {input});
}

Made<NodeRef> apply_audio_effects(Context& ctx, const effect::EffectStack& effects, const te_types::id::Ulid& owner,
                                  const EffectTemplate& request, NodeRef input, AudioGraphBuilder& builder) {
  NodeRef current = input;
  const auto& list = effects.effects();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& instance = list[i];
    if (left_out(ctx, instance)) continue;
    // The index is the position in the stored list, skipped instances included: with A, B, C and B
    // disabled, C keeps index 2 and thus its node id.
    auto r = request.request(instance, identity::audio_effect(owner, instance.id, i));
    if (!r) return std::unexpected(r.error());
    auto node = ask([&] { return ctx.factory.audio_effect(*r); });
    if (!node) return std::unexpected(node.error());  // sound has no way to leave an effect out
    auto added = add(builder, std::move(*node), {current});
    if (!added) return added;
    current = *added;
  }
  return current;
}

Made<std::optional<AudioGraph>> compile_audio(Context& ctx, const SequenceId& sequence_id, std::uint64_t depth) {
  const auto& project = ctx.project;
  const auto& profile = project.profile;
  // The limit itself is allowed: with max_depth 8, depth 8 compiles and depth 9 fails.
  if (depth > ctx.options.max_depth) return std::unexpected(CompileError(failure::TooDeep{ctx.options.max_depth}));
  const auto* seq = project.sequence(sequence_id);
  if (!seq) return std::unexpected(CompileError(failure::NoSuchSequence{sequence_id}));

  auto tracks = playing(*seq, model::TrackKind::Audio);
  // Empty tracks are dropped only after playing has chosen. An empty solo track has by then put
  // the others out, and the sequence counts as having no sound.
  std::erase_if(tracks, [](const model::Track* t) { return t->clips.empty(); });
  if (tracks.empty()) return std::optional<AudioGraph>();

  auto rate = te_time::rational::Rational::make(profile.sample_rate, 1);
  if (!rate) return std::unexpected(CompileError(TimelineError(rate.error())));

  AudioGraphBuilder builder(project.revision);
  std::vector<NodeRef> outputs;
  outputs.reserve(tracks.size());
  for (const auto* track : tracks) {
    auto plan = plan_joins(project, track->clips, JoinMode::Sound);
    if (!plan) return std::unexpected(plan.error());

    std::vector<Segment> segments;
    std::optional<Segment> pending;
    for (std::size_t k = 0; k < track->clips.size(); ++k) {
      const auto& clip = track->clips[k];
      const NodeId source_id = identity::audio_source(seq->id, track->id, clip.id, k);

      std::optional<AudioMedia> media;
      std::vector<std::uint8_t> assignment;
      if (const auto* sid = std::get_if<SourceId>(&clip.source)) {
        const auto* s = project.media_pool.get(*sid);
        if (!s) return std::unexpected(CompileError(failure::NoSuchSource{*sid}));
        if (!s->summary.audio || s->summary.audio->sample_rate == 0) {
          return std::unexpected(CompileError(failure::ClipNeeds{clip.id, Need::Sound}));
        }
        assignment = assignment_of(*s);
        media = MediaSource{s, *sid};
      } else if (const auto* qid = std::get_if<SequenceId>(&clip.source)) {
        auto nested = nested_audio(ctx, *qid, depth + 1);
        if (!nested) return std::unexpected(nested.error());
        if (!*nested) return std::unexpected(CompileError(failure::ClipNeeds{clip.id, Need::Sound}));
        media = NestedAudio{std::move(*nested), *qid};
      } else {
        return std::unexpected(CompileError(failure::ClipNeeds{clip.id, Need::Sound}));  // generators are silent
      }

      // Rounded to a whole sample: at 48000 Hz a start of 1001/30000 s is 1601.6 samples and
      // becomes 1602.
      auto start = clip.source_range.start.rescaled_to_rounded(*rate, te_time::time::Rounding::Nearest);
      if (!start) return std::unexpected(CompileError(start.error()));
      auto retime = retime::Retime::make(clip.time_map, clip.timeline.start, *start, *rate);
      TimeRange range = clip.timeline;
      // A clip that the next one joins must sound on under the crossfade, so its range grows by
      // the join: 10 s with an outgoing join of 1 s asks for 11 s. The source range in the request
      // stays as stored.
      if (const auto& d = (*plan)[k].outgoing) {
        auto longer = range.duration.checked_add(*d);
        if (!longer) return std::unexpected(CompileError(longer.error()));
        range.duration = *longer;
      }
      SourceRequest<AudioMedia> request{std::move(*media), std::move(retime), source_id, clip.id, range,
                                        clip.source_range, &profile, Assets(project.media_pool), project.seed,
                                        clip.pitch_preserve};
      auto source_node = ask([&] { return ctx.factory.audio_source(request); });
      if (!source_node) return std::unexpected(source_node.error());
      // Read first, because the next line moves the node into the builder.
      const auto source_layout = (*source_node)->channels();
      auto current = add(builder, std::move(*source_node), {});
      if (!current) return std::unexpected(current.error());
      current = remap(builder, *current, source_layout, track->channels, assignment, source_id);
      if (!current) return std::unexpected(current.error());

      EffectTemplate effects{clip.timeline.start, std::nullopt, &profile, Assets(project.media_pool),
                             track->channels};
      current = apply_audio_effects(ctx, clip.effects, clip.id.ulid(), effects, *current, builder);
      if (!current) return std::unexpected(current.error());

      auto gain = rebase(clip.gain, clip.timeline.start);
      if (!gain) return std::unexpected(CompileError(gain.error()));
      const auto& incoming = (*plan)[k].incoming;
      // A joined clip reaches the bus only mixed with its neighbour, where a gain per input can no
      // longer single it out. Its gain is therefore applied here, as the level of a one-input mix,
      // and the curve passed on becomes 1.0, or it would count twice.
      const bool joined = (incoming && incoming->from == model::JoinPartner::Previous) || (*plan)[k].outgoing;
      if (joined) {
        if (!unity(clip.gain)) {
          AudioMixRequest r{{}, identity::fader(seq->id, track->id, clip.id), std::move(*gain), &profile, 1,
                            track->channels};
          auto node = ask([&] { return ctx.factory.audio_mix(r); });
          if (!node) return std::unexpected(node.error());
          current = add(builder, std::move(*node), {*current});
          if (!current) return std::unexpected(current.error());
        }
        gain = Animated<double>::fixed(1.0);
      }

      // The crossfade replaces the pending segment instead of adding one, which lets joins chain:
      // with A, B and C joined in a row, the mix of A and B is crossfaded with C, and the bus gets
      // a single input.
      if (incoming && incoming->from == model::JoinPartner::Previous && pending) {
        const auto& t = *clip.transition;
        auto params = t.params.shifted(incoming->start);
        if (!params) return std::unexpected(CompileError(params.error()));
        AudioTransitionRequest r{t.kind,   t.version, identity::audio_transition(seq->id, track->id, clip.id),
                                 clip.id,  std::move(*params), *incoming, &profile, track->channels};
        auto node = ask([&] { return ctx.factory.audio_transition(r); });
        if (!node) return std::unexpected(node.error());
        auto xfade = add(builder, std::move(*node), {pending->node, *current});
        if (!xfade) return std::unexpected(xfade.error());
        *pending = Segment{*xfade, Animated<double>::fixed(1.0)};
        continue;
      }
      // Without a join to this clip the earlier segment is finished. The new one waits in pending,
      // since the next clip may still crossfade with it.
      if (pending) segments.push_back(std::move(*pending));
      pending = Segment{*current, std::move(*gain)};
    }
    if (pending) segments.push_back(std::move(*pending));

    const NodeId bus_id = identity::bus(seq->id, track->id);
    // For sound the track's opacity is the level of the bus. Tracks without clips are already
    // gone, so there is at least one segment; gains and inputs are filled in the same order to
    // stay paired.
    AudioMixRequest bus{{}, bus_id, track->opacity, &profile, static_cast<std::uint32_t>(segments.size()),
                        track->channels};
    std::vector<NodeRef> inputs;
    bus.gains.reserve(segments.size());
    inputs.reserve(segments.size());
    for (auto& s : segments) {
      bus.gains.push_back(std::move(s.gain));
      inputs.push_back(s.node);
    }
    auto bus_node = ask([&] { return ctx.factory.audio_mix(bus); });
    if (!bus_node) return std::unexpected(bus_node.error());
    auto current = add(builder, std::move(*bus_node), std::span<const NodeRef>(inputs));
    if (!current) return std::unexpected(current.error());

    EffectTemplate effects{std::nullopt, std::nullopt, &profile, Assets(project.media_pool), track->channels};
    current = apply_audio_effects(ctx, track->effects, track->id.ulid(), effects, *current, builder);
    if (!current) return std::unexpected(current.error());
    // Only after the track's effects, which were requested for the track's own layout. The master
    // needs all its inputs in the profile's layout.
    current = remap(builder, *current, track->channels, profile.bus, {}, bus_id);
    if (!current) return std::unexpected(current.error());
    outputs.push_back(*current);
  }

  // Track levels were applied on each bus, so the inputs enter at 1.0 and only the sequence's
  // master gain acts on the sum.
  AudioMixRequest master{std::vector<Animated<double>>(outputs.size(), Animated<double>::fixed(1.0)),
                         identity::master(seq->id),
                         seq->master_gain,
                         &profile,
                         static_cast<std::uint32_t>(outputs.size()),
                         profile.bus};
  auto master_node = ask([&] { return ctx.factory.audio_mix(master); });
  if (!master_node) return std::unexpected(master_node.error());
  auto out = add(builder, std::move(*master_node), std::span<const NodeRef>(outputs));
  if (!out) return std::unexpected(out.error());
  auto graph = std::move(builder).finish(*out);
  if (!graph) return std::unexpected(CompileError(graph.error()));
  return std::optional<AudioGraph>(std::move(*graph));
}

}  // namespace te_timeline::compile
