/*
 * Builds the picture graph of a sequence by stacking its playing video tracks from the bottom up,
 * and pairs it with the sound graph for the whole compilation. The entry point checks the project,
 * resets the shared context and compiles both at depth 0. Nested sequences go through a memo in
 * that context, which keeps graphs, failures and left-out effects apart for picture and sound. The
 * list of missing effects grows as compilation proceeds and is moved into the result at the end.
 */
#include "te_timeline/compile/compile.hpp"

#include "te_timeline/compile/audio.hpp"
#include "te_timeline/compile/track.hpp"

namespace te_timeline::compile {

namespace {

// A nested level's graph, shared; a memoised result is handed out again with the effects its
// first compilation left out listed once more, so every use reads as if compiled anew.
template <class Graph, class Build>
Made<std::shared_ptr<const Graph>> nested(Context& ctx, std::map<NestedMemo::Key, NestedMemo::Entry<Graph>>& memo,
                                          const SequenceId& id, std::uint64_t depth, Build build) {
  // Depth belongs in the key because the outcome depends on it: a sequence that itself nests
  // another compiles at depth 7 with a limit of 8, but fails with TooDeep at depth 8.
  const NestedMemo::Key key{id, depth};
  if (ctx.memoise) {
    if (auto it = memo.find(key); it != memo.end()) {
      ctx.missing.insert(ctx.missing.end(), it->second.missing.begin(), it->second.missing.end());
      return it->second.result;
    }
  }
  // Marks where this build's entries begin. Whatever stands after it once build returns, deeper
  // levels included, is stored with the result for later reuse.
  const std::size_t before = ctx.missing.size();
  Made<std::shared_ptr<const Graph>> result = [&]() -> Made<std::shared_ptr<const Graph>> {
    auto made = build();
    if (!made) return std::unexpected(made.error());
    if (!*made) return std::shared_ptr<const Graph>();
    return std::make_shared<const Graph>(std::move(**made));
  }();
  if (ctx.memoise) {
    std::vector<MissingInstance> appended(ctx.missing.begin() + static_cast<std::ptrdiff_t>(before),
                                          ctx.missing.end());
    memo.emplace(key, NestedMemo::Entry<Graph>{result, std::move(appended)});
  }
  return result;
}

}  // namespace

Made<std::shared_ptr<const VideoGraph>> nested_video(Context& ctx, const SequenceId& id, std::uint64_t depth) {
  return nested(ctx, ctx.memo.video, id, depth, [&] { return compile_video(ctx, id, depth); });
}

Made<std::shared_ptr<const AudioGraph>> nested_audio(Context& ctx, const SequenceId& id, std::uint64_t depth) {
  return nested(ctx, ctx.memo.audio, id, depth, [&] { return compile_audio(ctx, id, depth); });
}

Made<std::optional<VideoGraph>> compile_video(Context& ctx, const SequenceId& sequence_id, std::uint64_t depth) {
  const auto& project = ctx.project;
  const auto& profile = project.profile;
  if (depth > ctx.options.max_depth) return std::unexpected(CompileError(failure::TooDeep{ctx.options.max_depth}));
  const auto* seq = project.sequence(sequence_id);
  if (!seq) return std::unexpected(CompileError(failure::NoSuchSequence{sequence_id}));
  const auto tracks = playing(*seq, model::TrackKind::Video);
  if (tracks.empty()) return std::optional<VideoGraph>();

  VideoGraphBuilder builder;
  builder.generation = project.revision;
  builder.want = ctx.options.formats;
  if (depth == 0 && ctx.options.deliver) builder.delivery = profile.delivery;  // nested levels stay in the working space
  builder.working = profile.working_space;
  builder.gpu = ctx.options.gpu;
  builder.siting = te_image::format::ChromaSiting::Left;

  // Per clip a source, its effects and a few more nodes: grow the lists once rather than by doubling.
  std::size_t estimate = 4 * seq->tracks.size();
  // Counts every track, also muted ones and sound, since this only sizes the reservation. Two
  // tracks with ten clips in all and one effect per clip give 8 + 10 * 4 = 48.
  for (const auto& t : seq->tracks) {
    for (const auto& c : t.clips) estimate += 3 + c.effects.size();
  }
  estimate = std::min<std::size_t>(estimate, te_graph::error::node_ceiling);
  builder.nodes.reserve(estimate);
  builder.inputs.reserve(estimate);

  MatteMemo mattes;
  const Level level{*seq, depth};
  auto composite = [&](const model::Track& track, std::initializer_list<NodeRef> inputs) -> Made<NodeRef> {
    VideoCompositeRequest r{identity::composite(seq->id, track.id), track.id, track.opacity, &profile,
                            static_cast<std::uint32_t>(inputs.size()), track.blend};
    auto node = ask([&] { return ctx.factory.video_composite(r); });
    if (!node) return std::unexpected(node.error());
    auto added = builder.add(std::move(*node), inputs);
    if (!added) return std::unexpected(CompileError(added.error()));
    return *added;
  };

  auto running = compile_track_picture(ctx, level, *tracks.front(), std::nullopt, mattes, builder);
  if (!running) return std::unexpected(running.error());
  // The bottom track has nothing to blend with, so a composite is added only to apply its opacity,
  // with the picture as sole input.
  if (!opaque(tracks.front()->opacity)) {
    running = composite(*tracks.front(), {*running});
    if (!running) return std::unexpected(running.error());
  }
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    // The stack so far is handed in as the picture below this track, and is then the first input
    // of the composite, with the track's own picture second.
    auto picture = compile_track_picture(ctx, level, *tracks[i], *running, mattes, builder);
    if (!picture) return std::unexpected(picture.error());
    running = composite(*tracks[i], {*running, *picture});  // upper tracks are composited whatever their opacity
    if (!running) return std::unexpected(running.error());
  }
  auto graph = std::move(builder).finish(*running);
  if (!graph) return std::unexpected(CompileError(graph.error()));
  return std::optional<VideoGraph>(std::move(*graph));
}

Made<Compiled> compile(Context& ctx, const SequenceId& sequence) {
  // Checked before any recursion: a sequence that contains itself would otherwise descend until
  // the depth limit and be reported as TooDeep.
  if (auto c = ctx.project.check_no_sequence_cycles(); !c) return std::unexpected(CompileError(c.error()));
  if (auto m = ctx.project.check_mattes(); !m) return std::unexpected(CompileError(m.error()));
  // A context may be used again, so leftovers of an earlier compilation must not reach this one;
  // memo entries hold for a single compilation.
  ctx.missing.clear();
  ctx.memo = NestedMemo{};
  auto video = compile_video(ctx, sequence, 0);
  if (!video) return std::unexpected(video.error());
  auto audio = compile_audio(ctx, sequence, 0);
  if (!audio) return std::unexpected(audio.error());
  return Compiled{sequence, std::move(*video), std::move(*audio), std::move(ctx.missing)};
}

Made<Compiled> compile(const model::Project& project, const SequenceId& sequence, const NodeFactory& factory,
                       const CompileOptions& options) {
  Context ctx(project, factory, options);
  return compile(ctx, sequence);
}

}  // namespace te_timeline::compile
