// Render graph costs: building, the walk's own overhead, the sequencer's per-frame cost with many
// spans, pad against a plain copy, the colour node, and a fused chain against separate renders.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../engine/te_graph/tests/support/kit.hpp"
#include "te_graph/builtin.hpp"
#include "te_graph/eval.hpp"
#include "te_graph/video.hpp"
#include "te_image/rows.hpp"

using namespace te_graph;
using error::GraphError;
using te_image::format::PixelFormat;
using te_image::frame::Frame;
using te_image::size::Size;
using te_time::time::RationalTime;
using topology::NodeRef;

namespace {

// One pool serves all the graphs and direct renders here, and lives until the program exits.
const te_image::pool::FramePool& pool() {
  static const te_image::pool::FramePool p(2048 * te_image::pool::MiB);
  return p;
}
const auto fps = te_time::rational::Rational::constant(25, 1);
const te_image::colour::WorkingSpace srgb{te_image::colour::Primaries::Bt709, te_image::colour::TransferFunction::Srgb};

video::VideoGraphBuilder builder() {
  video::VideoGraphBuilder b;
  b.working = srgb;
  return b;
}

// 0: a chain, 1: a fan-in of sources into one node per 16 inputs, then a chain of those.
video::VideoGraphBuilder shaped(int n, int shape) {
  // The same few node objects are added again and again, so a large graph costs entries in the
  // builder and not thousands of separate nodes.
  auto b = builder();
  auto src = kit::source("s");
  auto one = kit::pass("p", 1);
  auto sixteen = kit::pass("m", 16);
  // One source and n - 1 passes make n nodes, with the last at index n - 1.
  if (shape == 0) {
    NodeRef last = *b.add(src, {});
    for (int i = 1; i < n; ++i) last = *b.add(one, {last});
    return b;
  }
  std::vector<NodeRef> pending;
  // Each round adds 17 nodes, 16 sources and the node that takes them, and the bound keeps one
  // place free for the top node. For n = 1000 that is 58 rounds, or 986 nodes; 13 unconnected
  // sources then fill up to 999 and the top node, with 58 inputs, is the 1000th.
  while (static_cast<int>(b.nodes.size()) + 17 <= n - 1) {
    std::vector<NodeRef> in;
    for (int k = 0; k < 16; ++k) in.push_back(*b.add(src, {}));
    pending.push_back(*b.add(sixteen, in));
  }
  while (static_cast<int>(b.nodes.size()) < n - 1) b.add(src, {});
  // Must be added last: BM_Finish names the output by index n - 1. Its declared input count has to
  // follow the number of groups.
  b.add(kit::pass("top", static_cast<std::uint32_t>(pending.size())), pending);
  return b;
}

void BM_Finish(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int shape = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    // finish consumes the builder, so each iteration needs a new one, built with the clock
    // stopped.
    auto b = shaped(n, shape);
    const NodeRef out{static_cast<std::uint32_t>(n - 1)};
    state.ResumeTiming();
    auto g = std::move(b).finish(out);
    benchmark::DoNotOptimize(g);
  }
  // Rate and invert together give seconds per node: 1000 nodes finished in 1 ms come out as 1e-6,
  // which the console prints with an SI prefix.
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Finish)->ArgsProduct({{1000, 10000, 65536}, {0, 1}})->Unit(benchmark::kMillisecond);

// Renders a chain of one source and n - 1 passes. With n = 1 just the source is left, which gives
// a base to set the 100-node figure against.
void BM_WalkPointChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto b = builder();
  // A 64x64 picture keeps the pixel work small beside the cost of walking the nodes.
  NodeRef last = *b.add(kit::node([](kit::TestNode& t) { t.size = {64, 64}; }), {});
  auto one = kit::pass("p", 1);
  for (int i = 1; i < n; ++i) last = *b.add(one, {last});
  const auto g = *std::move(b).finish(last);
  const eval::Reference ref{g, pool(), 1, fps};
  std::int64_t f = 0;
  // The frame number goes up on every iteration, so no frame is asked for twice.
  for (auto _ : state) benchmark::DoNotOptimize(ref.frame(f++));
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkPointChain)->Arg(1)->Arg(100);

// Spans of clips whose sources make 64x64 (the walk's own cost) or 1920x1080 pictures.
void BM_SequencerSpans(benchmark::State& state) {
  // The graphs with 1 and 1000 spans are asked for the same frames of the same kind of source, so
  // the gap between them is the cost of having the other 999 spans.
  const int spans = static_cast<int>(state.range(0));
  const Size size = state.range(1) == 0 ? Size{64, 64} : Size{1920, 1080};
  auto b = builder();
  std::vector<NodeRef> in;
  std::vector<te_time::range::TimeRange> ranges;
  auto src = kit::node([&](kit::TestNode& t) { t.size = size; });
  for (int i = 0; i < spans; ++i) {
    in.push_back(*b.add(src, {}));
    // Spans lie end to end, 50 frames or 2 s each: span 0 covers frames 0 to 49, span 1 starts at
    // 50 and span 999 at 49,950. Inputs and ranges are pushed in pairs, so input i belongs to
    // range i.
    ranges.push_back({RationalTime{i * 50, fps}, RationalTime{50, fps}});
  }
  auto seq = std::make_shared<builtin::Sequencer>(builtin::Sequencer::make(
      identity::NodeIdentity::make().role("track").finish(), ranges, size, PixelFormat::Rgba32F));
  const NodeRef track = *b.add(seq, in);
  const auto g = *std::move(b).finish(track);
  const eval::Reference ref{g, pool(), 1, fps};
  std::int64_t f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ref.frame(f));
    f = (f + 1) % 50;  // frames of the first span in both graphs
  }
}
BENCHMARK(BM_SequencerSpans)->ArgsProduct({{1, 1000}, {0, 1}});

// Fills the picture with a repeating ramp, not one colour: sample 0 is 0, sample 96 is 96/97 and
// sample 97 is 0 again, so values stay in 0 to 1.
Frame solid(Size size) {
  auto buf = *pool().acquire(PixelFormat::Rgba32F, size);
  auto plane = *buf.plane_f32_mut(0);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i % 97) / 97.0f;
  return std::move(buf).freeze({});
}

// Calls one node directly, with no graph or walk around it, for time 0. It passes a single input
// holding a single frame, so it suits only nodes that take one input.
std::expected<Frame, GraphError> render(const node::VideoNode& n, const Frame& in) {
  const std::vector<node::InputFrames> views = {{std::span<const Frame>(&in, 1), 0, {}}};
  return n.render(node::RenderContext{views, pool(), 0, RationalTime{0, fps}, 0, PixelFormat::Rgba32F});
}

Size size_of(std::int64_t arg) { return arg == 0 ? Size{1920, 1080} : Size{3840, 2160}; }

void BM_Pad(benchmark::State& state) {
  const Size to = size_of(state.range(0));
  // Three quarters of the canvas height at full width: 1920x810 inside 1920x1080, which leaves
  // bars above and below.
  const Size inner{to.width, to.height * 3 / 4};
  const Frame in = solid(inner);
  const auto pad = builtin::Pad::make({1, 1}, inner.width, inner.height, to.width, to.height);
  te_image::rows::ScopedArena arena(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(render(pad, in));
  // Counts the inner picture and not the canvas, 1920 * 810 * 16 = 24,883,200 bytes at 1080p.
  // BM_PadMemcpy counts the same way, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * inner.area() * 16);
}
// Real time, because with 8 threads the main thread's CPU time alone would miss work done on the
// others.
BENCHMARK(BM_Pad)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes as Pad moves, into a zeroed buffer of the canvas size from the same pool.
void BM_PadMemcpy(benchmark::State& state) {
  const Size to = size_of(state.range(0));
  const Size inner{to.width, to.height * 3 / 4};
  const Frame in = solid(inner);
  const auto& src = **in.cpu();
  for (auto _ : state) {
    // Taken inside the loop so that getting and zeroing the canvas is part of the figure.
    auto buf = *pool().acquire_zeroed(PixelFormat::Rgba32F, to);
    const auto& ol = buf.layout().planes[0];
    const auto& il = src.layout().planes[0];
    // Centres the picture: (1080 - 810) / 2 = 135, so it fills rows 135 to 944.
    const std::uint32_t y0 = (to.height - inner.height) / 2;
    // Copied row by row, each side stepping by its own stride, since the two buffers' strides need
    // not match. Only the row's own length is copied, without any padding.
    for (std::uint32_t y = 0; y < inner.height; ++y)
      std::memcpy(buf.data() + ol.stride * (y0 + y), src.data() + il.stride * y, il.row_length());
    benchmark::DoNotOptimize(std::move(buf).freeze({}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * inner.area() * 16);
}
BENCHMARK(BM_PadMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// BT.1886 to sRGB on one frame, as the colour node renders it (the comparison with zscale is
// bench/te_graph_zscale.sh).
void BM_ColourRender(benchmark::State& state) {
  const Size size = size_of(state.range(0));
  const Frame in = solid(size);
  const auto colour = builtin::Colour::between(
      {1, 1}, {te_image::colour::Primaries::Bt709, te_image::colour::TransferFunction::Bt1886}, srgb);
  te_image::rows::ScopedArena arena(static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(render(colour, in));
  // One iteration is one frame, so 4 ms an iteration reads as 250.
  state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColourRender)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Three per-pixel stages in one pass (0), against two of them rendered as separate nodes (1).
void BM_FusedChain(benchmark::State& state) {
  const Frame in = solid(size_of(0));
  // The stages go from sRGB to linear, halve the values there, and return to sRGB. Their order in
  // the fused list matters, as each expects the form the one before it leaves.
  auto c1 = std::make_shared<builtin::Colour>(builtin::Colour::between(
      {1, 1}, srgb, {te_image::colour::Primaries::Bt709, te_image::colour::TransferFunction::Linear}));
  auto c2 = std::make_shared<builtin::Colour>(builtin::Colour::between(
      {1, 2}, {te_image::colour::Primaries::Bt709, te_image::colour::TransferFunction::Linear}, srgb));
  auto g = kit::gain("g", 0.5f);
  const auto fused = builtin::Fused::make({c1, g, c2});
  te_image::rows::ScopedArena arena(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(render(fused, in));
    } else {
      // Here the first result is a whole frame of its own, written out and then read back by the
      // second node, which is the cost that fusing avoids.
      auto a = *render(*c1, in);
      benchmark::DoNotOptimize(render(*c2, a));
    }
  }
}
BENCHMARK(BM_FusedChain)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
