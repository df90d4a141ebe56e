// Every effect kernel at 1080p and 2160p in RGBA32F and RGBA16F with working (non-neutral)
// values, the grade on one and eight threads, and the grade's per-pixel stage against its frame
// kernel. Renders go through the kernels directly, as the evaluator calls them.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include <te_fx/testing/harness.hpp>
#include <te_fx/testing/samples.hpp>
#include <te_image/rows.hpp>

namespace {

using namespace te_fx::testing;
using te_image::format::PixelFormat;

// Built on first use and kept until the program exits. The cached source pictures and the kernels'
// outputs all draw on this one pool.
const FramePool& pool() {
  static const FramePool p(2048 * te_image::pool::MiB);
  return p;
}

// Makes each source picture once per size and format, then hands out the stored one. The reference
// stays good as later pictures are added, because std::map doesn't move its elements.
const Frame& picture(std::uint32_t w, std::uint32_t h, PixelFormat f) {
  static std::map<std::tuple<std::uint32_t, std::uint32_t, PixelFormat>, Frame> made;
  auto key = std::make_tuple(w, h, f);
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, gradient(pool(), *Size::make(w, h), {0.05f, 0.8f, 0.3f, 1}, {0.9f, 0.4f, 0.1f, 1}, f))
             .first;
  return it->second;
}

void render_kernel(benchmark::State& state, const samples::KernelPtr& k, std::uint32_t w, std::uint32_t h,
                   PixelFormat f) {
  // Fetched before the loop, so making the gradient is never timed.
  const Frame& in = picture(w, h, f);
  const te_fx::kernel::Request r{std::span<const Frame>(&in, 1), pool(), 0, frame_time(0), 1, f};
  for (auto _ : state) {
    auto out = k->render(r);
    if (!out) state.SkipWithError(out.error().display().c_str());
    benchmark::DoNotOptimize(out);
  }
  // Four channels of 4 bytes make 16 bytes a pixel, four half floats 8. A 1080p RGBA32F pass
  // therefore counts 1920 * 1080 * 16 = 33,177,600 bytes.
  state.SetBytesProcessed(state.iterations() * std::int64_t{w} * h * (f == PixelFormat::Rgba32F ? 16 : 8));
}

void grade_threads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  // The grade is taken by position as the first sample case, here and in grade_stage, so
  // reordering that list changes what both measure.
  const auto k = samples::kernel_cases()[0].active();
  te_image::rows::ScopedArena arena(threads);
  render_kernel(state, k, 1920, 1080, PixelFormat::Rgba32F);
}

// The grade's stage over a frame's rows in planar blocks, as the fused node would run it.
void grade_stage(benchmark::State& state) {
  const auto k = samples::kernel_cases()[0].active();
  const auto stage = k->point(frame_time(0));
  const std::size_t w = 1920, h = 1080;
  // The planes are filled once, outside the timing, and not refilled between passes.
  std::vector<float> r(w * h, 0.4f), g(w * h, 0.5f), b(w * h, 0.6f), a(w * h, 1.0f);
  te_image::rows::ScopedArena arena(1);
  for (auto _ : state) {
    for (std::size_t y = 0; y < h; ++y) {
      // Row y starts at sample y * w in each plane: row 2 covers 3840 to 5759.
      te_fx::kernel::Block block{std::span(r).subspan(y * w, w), std::span(g).subspan(y * w, w),
                                 std::span(b).subspan(y * w, w), std::span(a).subspan(y * w, w)};
      (*stage)(block);
    }
    benchmark::DoNotOptimize(r.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(w * h * 16));
}

// The initializer runs before main, which is what gets these benchmarks registered in time to be
// run; the int itself carries nothing.
const int registered = [] {
  for (const auto& c : samples::kernel_cases()) {
    const auto k = c.active();
    for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}})
      for (PixelFormat f : {PixelFormat::Rgba32F, PixelFormat::Rgba16F}) {
        const std::string name = "BM_Fx/" + c.id + "/" + std::to_string(w) + "/" +
                                 (f == PixelFormat::Rgba32F ? "f32" : "f16");
        // Captured by copy, since the loop variables are gone by the time the benchmark runs.
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { render_kernel(s, k, w, h, f); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
  }
  benchmark::RegisterBenchmark("BM_GradeThreads", grade_threads)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_GradeStage", grade_stage)->Unit(benchmark::kMillisecond)->UseRealTime();
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
