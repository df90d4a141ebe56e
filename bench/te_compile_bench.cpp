// Sequence compilation with the test factory: 1k and 10k clips (ten picture tracks with one
// effect per clip, two sound tracks), the graph builders' finish alone, the bytes a compilation
// allocates and keeps per clip, sound blocks over buses of 10 to 1,000 clips, and one picture
// track of 20,000 and 100,000 one-frame clips compiled and its last frame made.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/factory.hpp"
#include "support/projects.hpp"
#include "te_graph/eval.hpp"
#include "te_timeline/compile/compile.hpp"

namespace {
std::atomic<std::uint64_t> allocated{0};
std::atomic<std::int64_t> live{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  allocated.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace te_timeline::compile;
using namespace te_timeline::compile::testing;
using te_timeline::model::TrackKind;

// per_track clips on each of ten picture tracks (one effect each) and two sound tracks.
Builder project(std::size_t per_track) {
  Builder b;
  auto src = b.source(1, 32, 18, 1 << 30);
  auto& s = b.sequence(1);
  std::uint64_t n = 1;
  for (std::uint64_t t = 1; t <= 12; ++t) {
    auto& track = Builder::track(s, t, t <= 10 ? TrackKind::Video : TrackKind::Audio);
    track.clips.reserve(per_track);
    for (std::size_t k = 0; k < per_track; ++k, ++n) {
      auto& c = Builder::clip(track, n, src, static_cast<std::int64_t>(10 * k), 10);
      if (t <= 10) (void)c.effects.insert(0, Builder::effect(n));
    }
  }
  return b;
}

void BM_Compile(benchmark::State& state) {
  const auto b = project(static_cast<std::size_t>(state.range(0)) / 12);
  TestFactory f;
  f.record = false;
  std::uint64_t bytes = 0;
  std::int64_t kept = 0;
  for (auto _ : state) {
    const auto a0 = allocated.load();
    const auto l0 = live.load();
    auto c = compile(b.p, id<SequenceId>(1), f, CompileOptions{});
    bytes = allocated.load() - a0;
    kept = live.load() - l0;
    if (!c) state.SkipWithError(c.error().display().c_str());
    benchmark::DoNotOptimize(c);
  }
  const double clips = static_cast<double>(state.range(0) / 12 * 12);
  state.counters["clips"] = clips;
  state.counters["alloc_B_per_clip"] = static_cast<double>(bytes) / clips;
  state.counters["kept_B_per_clip"] = static_cast<double>(kept) / clips;
}
BENCHMARK(BM_Compile)->Arg(1200)->Arg(12000)->Unit(benchmark::kMillisecond);

// From the document to the last clip's picture: a track this long is assembled from parts.
void BM_LongTrackLastFrame(benchmark::State& state) {
  const auto n = static_cast<std::int64_t>(state.range(0));
  Builder b;
  auto src = b.source(1);
  auto& track = Builder::track(b.sequence(1), 1);
  track.clips.reserve(static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k < n; ++k) Builder::clip(track, static_cast<std::uint64_t>(k + 1), src, k, 1);
  TestFactory f;
  f.record = false;
  const te_image::pool::FramePool pool(64u << 20);
  for (auto _ : state) {
    auto c = compile(b.p, id<SequenceId>(1), f, CompileOptions{});
    if (!c) {
      state.SkipWithError(c.error().display().c_str());
      break;
    }
    auto frame = te_graph::eval::Reference{*c->video, pool, b.p.seed, b.p.profile.frame_rate}.frame(n - 1);
    if (!frame) state.SkipWithError(frame.error().display().c_str());
    benchmark::DoNotOptimize(frame);
  }
  state.counters["clips"] = static_cast<double>(n);
}
BENCHMARK(BM_LongTrackLastFrame)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The builder's finish alone, over the nodes and edges of a compiled picture graph.
void BM_FinishVideo(benchmark::State& state) {
  const auto b = project(static_cast<std::size_t>(state.range(0)) / 12);
  TestFactory f;
  f.record = false;
  auto c = compile(b.p, id<SequenceId>(1), f, CompileOptions{});
  if (!c || !c->video) {
    state.SkipWithError("no graph");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    te_graph::video::VideoGraphBuilder builder;
    builder.nodes = c->video->nodes;
    builder.inputs = c->video->inputs;
    builder.want = CompileOptions{}.formats;
    builder.working = b.p.profile.working_space;
    state.ResumeTiming();
    auto g = std::move(builder).finish(c->video->output);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_FinishVideo)->Arg(1200)->Arg(12000)->Unit(benchmark::kMillisecond);

void BM_FinishAudio(benchmark::State& state) {
  const auto b = project(static_cast<std::size_t>(state.range(0)) / 12);
  TestFactory f;
  f.record = false;
  auto c = compile(b.p, id<SequenceId>(1), f, CompileOptions{});
  if (!c || !c->audio) {
    state.SkipWithError("no graph");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    te_graph::audio::AudioGraphBuilder builder(0);
    bool ok = true;
    for (std::size_t i = 0; i < c->audio->nodes.size() && ok; ++i) {
      ok = builder.add(c->audio->nodes[i], c->audio->inputs[i]).has_value();
    }
    state.ResumeTiming();
    auto g = std::move(builder).finish(c->audio->output);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_FinishAudio)->Arg(1200)->Arg(12000)->Unit(benchmark::kMillisecond);

// One block of the master over two sound tracks of range(0) clips each, range(1) frames long.
void BM_AudioBlock(benchmark::State& state) {
  Builder b;
  auto src = b.source(1, 32, 18, 1 << 30);
  auto& s = b.sequence(1);
  std::uint64_t n = 1;
  for (std::uint64_t t = 1; t <= 2; ++t) {
    auto& track = Builder::track(s, t, TrackKind::Audio);
    for (std::int64_t k = 0; k < state.range(0); ++k, ++n) Builder::clip(track, n, src, 10 * k, 10);
  }
  TestFactory f;
  f.record = false;
  auto c = compile(b.p, id<SequenceId>(1), f, CompileOptions{});
  if (!c || !c->audio) {
    state.SkipWithError("no graph");
    return;
  }
  const te_audio::block::BlockPool pool(256u << 20);
  const te_graph::eval::AudioReference ref{*c->audio, pool, {48000}};
  const auto frames = static_cast<std::uint64_t>(state.range(1));
  for (auto _ : state) {
    auto out = ref.block(1000, frames);
    if (!out) state.SkipWithError(out.error().display().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AudioBlock)->ArgsProduct({{10, 100, 1000}, {2048, 8192}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
