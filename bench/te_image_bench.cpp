// Image hot paths at HD and UHD: conversions, pack/unpack, scaling, warp, blur, plus memcpy
// bandwidth for comparison. Run with --benchmark_filter to pick a group.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "te_image/blur.hpp"
#include "te_image/convert.hpp"
#include "te_image/coverage.hpp"
#include "te_image/deinterlace.hpp"
#include "te_image/scopes.hpp"
#include "te_image/pack.hpp"
#include "te_image/resample.hpp"
#include "te_image/rows.hpp"
#include "te_image/unpack.hpp"
#include "te_image/warp.hpp"

namespace {

using namespace te_image;
using format::PixelFormat;

const pool::FramePool& bench_pool() {
  static const auto pool = pool::FramePool::make(2048 * pool::MiB);
  return pool;
}

frame::Frame pattern(PixelFormat f, std::uint32_t w, std::uint32_t h) {
  auto buf = *bench_pool().acquire(f, *size::Size::make(w, h));
  for (std::uint32_t p = 0; p < buf.layout().plane_count; ++p)
    for (std::uint32_t y = 0; y < buf.layout().planes[p].height; ++y) {
      auto row = *buf.row_bytes_mut(p, y);
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 3 + p);
    }
  if (f == PixelFormat::Rgba32F)
    for (std::uint32_t y = 0; y < h; ++y) {
      const auto row = *buf.row_f32_mut(0, y);
      for (auto& v : row) v = 0.5f;
    }
  return std::move(buf).freeze({});
}

colour::ColourSpace bt709() { return {}; }

std::uint32_t W(const benchmark::State& s) { return static_cast<std::uint32_t>(s.range(0)); }
std::uint32_t H(const benchmark::State& s) { return static_cast<std::uint32_t>(s.range(1)); }

// With --benchmark_repetitions the fastest repetition is reported too ("_min"): on a shared
// machine it is the one least disturbed by other work.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics(
      "min", fastest);
}

void BM_Memcpy(benchmark::State& s) {
  const std::size_t n = std::size_t{W(s)} * H(s) * 16;  // one RGBA32F frame
  std::vector<std::uint8_t> a(n, 1), b(n);
  for (auto _ : s) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * n));
}
BENCHMARK(BM_Memcpy)->Apply(sizes);

// Neither the copy nor a conversion may run from cache, or the comparison says nothing about
// memory bandwidth: each walks a ring of buffers (sources, and destinations held until the ring
// comes round) of at least this many bytes in all.
constexpr std::size_t ring_bytes = std::size_t{384} << 20;
std::size_t ring_length(std::size_t bytes_per_step) {
  return std::clamp<std::size_t>((ring_bytes + bytes_per_step - 1) / std::max<std::size_t>(bytes_per_step, 1), 2, 64);
}

// Memory bandwidth as a conversion sees it: a copy on the shared row pool (all its threads) that
// reads and writes as many bytes as the conversion's source and destination together, i.e.
// (source + destination) / 2 bytes copied. The argument is that sum in quarter bytes per pixel.
void BM_Copy(benchmark::State& s, int quarter_bytes_per_pixel) {
  const std::size_t n = std::size_t{W(s)} * H(s) * static_cast<std::size_t>(quarter_bytes_per_pixel) / 8;
  constexpr std::size_t chunk = 64 * 1024;
  std::vector<std::vector<std::uint8_t>> a(ring_length(2 * n)), b(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i].assign(n, 1);
    b[i].assign(n, 0);
  }
  const auto pieces = static_cast<std::uint32_t>((n + chunk - 1) / chunk);
  std::size_t turn = 0;
  auto copy = [&] {
    std::uint8_t* to = b[turn].data();
    const std::uint8_t* from = a[turn].data();
    turn = (turn + 1) % a.size();
    rows::parallel_pieces(pieces, [&](std::uint32_t first, std::uint32_t end) {
      const std::size_t lo = first * chunk, hi = std::min(n, std::size_t{end} * chunk);
      std::memcpy(to + lo, from + lo, hi - lo);
    });
    benchmark::DoNotOptimize(to);
  };
  for (std::size_t i = 0; i < a.size(); ++i) copy();
  for (auto _ : s) copy();
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * 2 * n));
}
// 4:2:0 (1.5 bytes per pixel) to or from RGBA32F (16), and RGBA8 (4) to or from RGBA32F.
BENCHMARK_CAPTURE(BM_Copy, yuv420_and_rgba32f, 70)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Copy, rgba8_and_rgba32f, 80)->Apply(sizes);

// Runs op over a ring of copies of a source frame, keeping each result until its slot comes round
// so the pool hands out a different destination every time.
template <class Op>
void run_ring(benchmark::State& s, PixelFormat src, std::size_t bytes_per_pixel, Op op) {
  const std::size_t frames = ring_length(std::size_t{W(s)} * H(s) * bytes_per_pixel);
  std::vector<frame::Frame> in;
  for (std::size_t i = 0; i < frames; ++i) in.push_back(pattern(src, W(s), H(s)));
  std::vector<std::optional<decltype(op(in[0]))>> out(frames);
  for (std::size_t i = 0; i < frames; ++i) out[i] = op(in[i]);  // warms the pool
  std::size_t turn = 0;
  for (auto _ : s) {
    out[turn].reset();
    out[turn] = op(in[turn]);
    benchmark::DoNotOptimize(out[turn]);
    turn = (turn + 1) % frames;
  }
}

// The byte counts per pixel are source plus destination, as for the copy.
void BM_Unpack(benchmark::State& s, PixelFormat src) {
  run_ring(s, src, 18, [](const frame::Frame& f) {
    return unpack::unpack(f, bt709(), format::ChromaSiting::Left, PixelFormat::Rgba32F, bench_pool());
  });
}
BENCHMARK_CAPTURE(BM_Unpack, yuv420p_to_rgba32f, PixelFormat::Yuv420P)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Unpack, nv12_to_rgba32f, PixelFormat::Nv12)->Apply(sizes);

// Straight to the presented picture's 8-bit form.
void BM_UnpackTo8(benchmark::State& s, PixelFormat src) {
  run_ring(s, src, 6, [](const frame::Frame& f) {
    return unpack::unpack(f, bt709(), format::ChromaSiting::Left, PixelFormat::Rgba8, bench_pool());
  });
}
BENCHMARK_CAPTURE(BM_UnpackTo8, yuv420p_to_rgba8, PixelFormat::Yuv420P)->Apply(sizes);

void BM_Pack(benchmark::State& s, PixelFormat dst) {
  run_ring(s, PixelFormat::Rgba32F, 18, [dst](const frame::Frame& f) {
    return pack::pack(f, dst, bt709(), format::ChromaSiting::Left, bench_pool());
  });
}
BENCHMARK_CAPTURE(BM_Pack, rgba32f_to_yuv420p, PixelFormat::Yuv420P)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Pack, rgba32f_to_nv12, PixelFormat::Nv12)->Apply(sizes);

void BM_ToFormat(benchmark::State& s, PixelFormat src, PixelFormat dst) {
  run_ring(s, src, 20, [dst](const frame::Frame& f) {
    return convert::to_format(f, dst, bt709(), format::ChromaSiting::Left, bench_pool());
  });
}
BENCHMARK_CAPTURE(BM_ToFormat, rgba8_to_rgba32f, PixelFormat::Rgba8, PixelFormat::Rgba32F)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ToFormat, rgba32f_to_rgba8, PixelFormat::Rgba32F, PixelFormat::Rgba8)->Apply(sizes);

void BM_Scale(benchmark::State& s, resample::Resampler filter) {
  auto f = pattern(PixelFormat::Rgba8, W(s), H(s));
  benchmark::DoNotOptimize(resample::scale(f, W(s) / 2 + 3, H(s) / 2 + 1, filter, bench_pool()));  // warm the pool
  for (auto _ : s) benchmark::DoNotOptimize(resample::scale(f, W(s) / 2 + 3, H(s) / 2 + 1, filter, bench_pool()));
}
BENCHMARK_CAPTURE(BM_Scale, nearest, resample::Resampler::Nearest)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Scale, triangle, resample::Resampler::Triangle)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Scale, catmull_rom, resample::Resampler::CatmullRom)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Scale, lanczos3, resample::Resampler::Lanczos3)->Apply(sizes);

void BM_Warp(benchmark::State& s) {
  auto f = pattern(PixelFormat::Rgba8, W(s), H(s));
  const auto t = warp::Affine{0.98, 0.17, -0.17, 0.98, 0, 0}.about(W(s) / 2.0, H(s) / 2.0);
  benchmark::DoNotOptimize(warp::warp(f, W(s), H(s), t, resample::Resampler::Triangle, false, bench_pool()));  // warm the pool
  for (auto _ : s) benchmark::DoNotOptimize(warp::warp(f, W(s), H(s), t, resample::Resampler::Triangle, false, bench_pool()));
}
BENCHMARK(BM_Warp)->Apply(sizes);

void BM_Blur(benchmark::State& s) {
  auto f = pattern(PixelFormat::Rgba8, W(s), H(s));
  benchmark::DoNotOptimize(blur::blur(f, blur::BlurShape::Gaussian, static_cast<double>(s.range(2)), bench_pool()));  // warm the pool
  for (auto _ : s) benchmark::DoNotOptimize(blur::blur(f, blur::BlurShape::Gaussian, static_cast<double>(s.range(2)), bench_pool()));
}
BENCHMARK(BM_Blur)
    ->Args({1920, 1080, 1})->Args({1920, 1080, 8})->Args({1920, 1080, 64})
    ->Args({3840, 2160, 1})->Args({3840, 2160, 8})->Args({3840, 2160, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

void BM_Deinterlace(benchmark::State& s) {
  auto f = pattern(PixelFormat::Yuv420P, W(s), H(s));
  benchmark::DoNotOptimize(deinterlace::deinterlace(f, 0, deinterlace::DeinterlaceMethod::Adaptive, bench_pool()));
  for (auto _ : s)
    benchmark::DoNotOptimize(deinterlace::deinterlace(f, 0, deinterlace::DeinterlaceMethod::Adaptive, bench_pool()));
}
BENCHMARK(BM_Deinterlace)->Apply(sizes);

void BM_Scopes(benchmark::State& s) {
  auto f = pattern(PixelFormat::Rgba8, W(s), H(s));
  benchmark::DoNotOptimize(scopes::measure(f, 15, 8));  // warm the pool
  for (auto _ : s) benchmark::DoNotOptimize(scopes::measure(f, 15, 8));
}
BENCHMARK(BM_Scopes)->Apply(sizes);

void BM_PolygonMask(benchmark::State& s) {
  const coverage::CoverageShape star{coverage::Polygon{{{-0.4, -0.2}, {0.0, -0.25}, {0.4, -0.2}, {0.1, 0.0},
                                                      {0.3, 0.25}, {0.0, 0.1}, {-0.3, 0.25}, {-0.1, 0.0}}}};
  benchmark::DoNotOptimize(coverage::Coverage::from_shape(star, W(s), H(s)));  // warm the pool
  for (auto _ : s) benchmark::DoNotOptimize(coverage::Coverage::from_shape(star, W(s), H(s)));
}
BENCHMARK(BM_PolygonMask)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
