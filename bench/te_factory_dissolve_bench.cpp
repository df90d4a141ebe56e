// Two 1080p recordings on two picture tracks with a 9 s dissolve, imported through the C
// interface over the host library and compiled with the project's node factory; every frame of
// the first 10 s rendered in order and converted to 8-bit RGBA; and import's content hash of a
// file. The files come from bench/te_factory_ffmpeg.sh (TE_FACTORY_BENCH_DIR holding a.webm and
// b.webm, and the file TE_FACTORY_BENCH_HASH names).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "end_to_end/batch.hpp"
#include "talvo_host.h"
#include "te_factory/lib.hpp"
#include "te_ffi/project.hpp"
#include "te_graph/eval.hpp"
#include "te_ffi/media.hpp"
#include "te_image/convert.hpp"
#include "te_media/identity.hpp"
#include "te_timeline/compile/compile.hpp"

namespace {

using namespace te_ffi::testing::batch;
using te_ffi::project::Held;

constexpr int frames = 250;

struct Dissolve {
  TeProject* project = nullptr;
  std::optional<te_timeline::compile::Compiled> compiled;
  std::string error;

  Dissolve() {
    const char* dir = std::getenv("TE_FACTORY_BENCH_DIR");
    if (!dir || talvo_host_declare_root("bench", dir) != 1) {
      error = "TE_FACTORY_BENCH_DIR names no folder";
      return;
    }
    TeMediaHost table{};
    talvo_host_media_table(&table);
    if (te_project_new(1920, 1080, 25, 1, 48000, 1, &project) != TE_STATUS_OK ||
        te_project_set_media(project, &table) != TE_STATUS_OK) {
      error = message();
      return;
    }
    const std::string a = import_file(project, "bench", "a.webm", &error);
    const std::string b = import_file(project, "bench", "b.webm", &error);
    if (a.empty() || b.empty()) return;
    // A for 10 s; B from 0.48 s (12 frames) for 10 s, dissolving in over A for its first 9 s.
    const std::string seq = mint("sequence"), v1 = mint("track"), v2 = mint("track");
    json batch = json::array({add_sequence(seq), track(v1, "video", 0, seq), track(v2, "video", 1, seq),
                              clip(v1, a, 0, frames, nullptr), clip(v2, b, 12, frames, dissolve(225))});
    if (apply_batch(project, batch) != TE_STATUS_OK) {
      error = message();
      return;
    }
    auto factory = Held::factory(*project);
    auto state = Held::read(*project);
    auto made = te_timeline::compile::compile(state->project, *te_types::id::SequenceId::parse(seq), *factory,
                                              te_timeline::compile::CompileOptions{});
    if (!made || !made->video) {
      error = made ? "no picture" : made.error().display();
      return;
    }
    compiled = std::move(*made);
  }
  ~Dissolve() {
    compiled.reset();
    te_project_free(project);
  }
};

void DissolveInOrder(benchmark::State& state) {
  static Dissolve setup;
  if (!setup.compiled) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  const te_image::pool::FramePool pool(1024u << 20);
  const te_graph::eval::Reference picture{*setup.compiled->video, pool, 1,
                                          te_time::rational::Rational::constant(25, 1)};
  for (auto _ : state) {
    for (int n = 0; n < frames; ++n) {
      auto frame = picture.frame(n);
      if (!frame) {
        state.SkipWithError(frame.error().display().c_str());
        return;
      }
      auto rgba = te_image::convert::to_format(*frame, te_image::format::PixelFormat::Rgba8, {}, {}, pool);
      if (!rgba) {
        state.SkipWithError("RGBA8");
        return;
      }
      benchmark::DoNotOptimize(rgba->size());
    }
  }
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(DissolveInOrder)->Unit(benchmark::kSecond)->UseRealTime();

// Import's content hash of one file (TE_FACTORY_BENCH_HASH, in TE_FACTORY_BENCH_DIR) read through
// the host library's table, as import reads it.
void ContentHashThroughTheHost(benchmark::State& state) {
  const char* dir = std::getenv("TE_FACTORY_BENCH_DIR");
  const char* file = std::getenv("TE_FACTORY_BENCH_HASH");
  if (!dir || !file || talvo_host_declare_root("hash", dir) != 1) {
    state.SkipWithError("TE_FACTORY_BENCH_DIR and TE_FACTORY_BENCH_HASH name no file");
    return;
  }
  TeMediaHost table{};
  talvo_host_media_table(&table);
  const te_ffi::media::Host host(table);
  const te_timeline::source::SourceLocator locator = te_timeline::source::RootedLocator{
      te_timeline::source::RootName{"hash"}, *te_timeline::source::RelativePath::make(file)};
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto stream = host.open(locator);
    if (!stream) {
      state.SkipWithError("open");
      return;
    }
    auto size = (*stream)->size();
    bytes = size && *size ? **size : 0;
    auto hash = te_media::identity::content_hash(**stream);
    if (!hash) {
      state.SkipWithError("hash");
      return;
    }
    benchmark::DoNotOptimize(*hash);
  }
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ContentHashThroughTheHost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
