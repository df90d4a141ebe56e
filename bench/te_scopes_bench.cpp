// The scope answer of te_scopes once a frame is evaluated: one measuring pass over the frame and
// the blocks written out, at 1080p and 4K.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "te_ffi/scopes.hpp"
#include "te_image/convert.hpp"
#include "te_image/pool.hpp"

namespace {

using te_image::format::PixelFormat;

const te_image::pool::FramePool& pool() {
  static const te_image::pool::FramePool p(std::uint64_t{1} << 30);
  return p;
}

te_image::frame::Frame noise(std::uint32_t w, std::uint32_t h) {
  auto buf = pool().acquire(PixelFormat::Rgba32F, te_image::size::Size{w, h});
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> row(std::size_t{w} * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = i % 4 == 3 ? 1.0f : d(gen);
    (void)te_image::convert::write_rgba_row(*buf, y, row);
  }
  return std::move(*buf).freeze({});
}

// Smooth colour ramps, the kind of picture ffmpeg's scope filters are timed on: neighbouring
// pixels land in neighbouring counters.
te_image::frame::Frame ramps(std::uint32_t w, std::uint32_t h) {
  auto buf = pool().acquire(PixelFormat::Rgba32F, te_image::size::Size{w, h});
  std::vector<float> row(std::size_t{w} * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      row[4 * x] = float(x) / float(w);
      row[4 * x + 1] = float(y) / float(h);
      row[4 * x + 2] = float((x + y) % w) / float(w);
      row[4 * x + 3] = 1.0f;
    }
    (void)te_image::convert::write_rgba_row(*buf, y, row);
  }
  return std::move(*buf).freeze({});
}

void BM_ScopeAnswerRamps(benchmark::State& s) {
  const auto frame = ramps(static_cast<std::uint32_t>(s.range(0)), static_cast<std::uint32_t>(s.range(1)));
  for (auto _ : s) benchmark::DoNotOptimize(te_ffi::scopes::measured(frame, 15, 8));
}
BENCHMARK(BM_ScopeAnswerRamps)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScopeAnswer(benchmark::State& s) {
  const auto frame = noise(static_cast<std::uint32_t>(s.range(0)), static_cast<std::uint32_t>(s.range(1)));
  for (auto _ : s) benchmark::DoNotOptimize(te_ffi::scopes::measured(frame, 15, 8));
}
BENCHMARK(BM_ScopeAnswer)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
