// Colour hot paths: whole-frame colour conversion, per-pixel 3D table lookup, decoding a still.
#include <benchmark/benchmark.h>

#include <vector>

#include "te_image/lut.hpp"
#include "te_image/pool.hpp"
#include "te_image/still.hpp"
#include "te_image/transform.hpp"

namespace {

using namespace te_image;

// Times three colour operations on synthetic data: a whole-frame transform, single-pixel lookups
// in a 3D table, and decoding a PNG held in memory. The two frame benchmarks share one generator,
// which fills plane 0 with a pattern that shifts by one step per row and then freezes the buffer.
// Pools, transform, table and encoded input are built before the timed loops.
frame::Frame gradient_frame(const pool::FramePool& pool, format::PixelFormat fmt) {
  auto buf = pool.acquire_zeroed(fmt, *size::Size::make(1920, 1080));
  auto& b = *buf;
  for (std::uint32_t y = 0; y < 1080; ++y) {
    if (fmt == format::PixelFormat::Rgba32F) {
      auto row = *b.row_f32_mut(0, y);
      // The remainder keeps values between 0 and 996/997, so float input stays below 1.
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>((i + y) % 997) / 997.0f;
    } else {
      auto row = *b.row_bytes_mut(0, y);
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i + y);
    }
  }
  return std::move(b).freeze({});
}

void BM_TransformFrame(benchmark::State& state) {
  const auto pool = pool::FramePool::make(512 * pool::MiB);
  const auto fmt = static_cast<format::PixelFormat>(state.range(0));
  const auto frame = gradient_frame(pool, fmt);
  const auto t = transform::ColourTransform::make(
      {colour::Primaries::Bt709, colour::TransferFunction::Srgb, colour::MatrixCoefficients::Identity,
       colour::SignalRange::Full},
      {colour::Primaries::Bt2020, colour::TransferFunction::Pq, colour::MatrixCoefficients::Identity,
       colour::SignalRange::Full});
  for (auto _ : state) benchmark::DoNotOptimize(t.apply(frame, pool));
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_TransformFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Lut3dApply(benchmark::State& state) {
  std::vector<lut::Rgb> grid;
  const int n = 33;
  // Red varies fastest and blue slowest. With 33 points the last index, 32, maps to 1.0; green is
  // squared, so g = 16 gives 0.25.
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) grid.push_back({r / 32.0f, g / 32.0f * g / 32.0f, b / 32.0f});
  const auto table = *lut::Lut3d::from_grid(n, std::move(grid));
  float x = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < 4096; ++i) {
      // The step is exactly 1/4096, so nothing rounds: each batch runs x from 1/4096 to 1.0, and
      // the next step wraps 1 + 1/4096 back to 1/4096.
      x += 0.000244140625f;
      if (x > 1.0f) x -= 1.0f;
      benchmark::DoNotOptimize(table.apply(x, 1.0f - x, x * 0.5f));
    }
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Lut3dApply);

void BM_DecodePng(benchmark::State& state) {
  const auto pool = pool::FramePool::make(512 * pool::MiB);
  const auto png = *still::encode_png(gradient_frame(pool, format::PixelFormat::Rgba8), true);
  for (auto _ : state) benchmark::DoNotOptimize(still::decode(png, pool, {}));
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
