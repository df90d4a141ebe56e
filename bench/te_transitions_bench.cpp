// Transitions at HD and UHD, both float formats, half way through: dissolve, dip, every wipe
// pattern still and keyframed, slide and push; the crossfade on stereo blocks; progress itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <te_audio/block.hpp>
#include <te_image/convert.hpp>
#include <te_image/pool.hpp>
#include <te_image/progress_map.hpp>
#include <te_types/anim.hpp>

#include "te_transitions/crossfade.hpp"
#include "te_transitions/dip.hpp"
#include "te_transitions/dissolve.hpp"
#include "te_transitions/slide.hpp"
#include "te_transitions/wipe.hpp"

namespace {

using namespace te_transitions;
using te_image::colour::BlendSpace;
using te_image::format::PixelFormat;
using te_image::frame::Frame;
using te_time::range::TimeRange;
using te_time::time::RationalTime;
using te_types::anim::Animated;
namespace pt = te_transitions::wipe::pattern;

// Times transition kernels on two synthetic pictures, and the audio crossfade and progress curve
// on their own. Each video benchmark turns its arguments into a kernel and passes it to run, which
// makes both inputs, then renders the same request at the fixed middle time over and over. The
// first three arguments are width, height and pixel format throughout; wipes and slides read
// further ones, so the argument lists and the readers must change together.
const auto rate = te_time::rational::Rational::constant(25, 1);
const TimeRange region{RationalTime{0, rate}, RationalTime{25, rate}};
const RationalTime middle{12, rate};  // progress 0.5

// One pool serves inputs and outputs. A UHD frame in Rgba32F takes 3840 * 2160 * 16 bytes, about
// 127 MiB, so two inputs and one output need about 380 MiB of the 2048.
const te_image::pool::FramePool& pool() {
  static const te_image::pool::FramePool p(2048 * te_image::pool::MiB);
  return p;
}

Frame picture(PixelFormat f, std::uint32_t w, std::uint32_t h, float shade) {
  auto buf = *pool().acquire(f, te_image::size::Size{w, h});
  std::vector<float> row(std::size_t{w} * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The diagonal ramp repeats every 256 pixels: x + y = 300 has the same shade as 44. Red
      // rises while green falls, so neighbouring pixels differ.
      const float v = shade * static_cast<float>((x + y) % 256) / 255.0f;
      row[4 * x] = v;
      row[4 * x + 1] = 1.0f - v;
      row[4 * x + 2] = 0.5f;
      row[4 * x + 3] = 1.0f;
    }
    (void)te_image::convert::write_rgba_row(buf, y, row);
  }
  return std::move(buf).freeze(RationalTime{0, rate});
}

te_types::id::NodeId id() { return te_types::id::NodeId::from_ulid({1, 2}); }

PixelFormat format_of(const benchmark::State& s) { return s.range(2) ? PixelFormat::Rgba16F : PixelFormat::Rgba32F; }

// The kernel is usually a temporary made in the caller's argument; it lives until this call
// returns, which covers the whole loop.
void run(benchmark::State& s, const te_fx::kernel::VideoKernel& k) {
  const auto w = static_cast<std::uint32_t>(s.range(0)), h = static_cast<std::uint32_t>(s.range(1));
  const PixelFormat f = format_of(s);
  // Kept in a local array that outlives the request, and drawn before the loop so that making the
  // pictures isn't timed.
  const Frame in[] = {picture(f, w, h, 1.0f), picture(f, w, h, 0.5f)};
  const te_fx::kernel::Request rq{in, pool(), 12, middle, 0, f};
  for (auto _ : s) {
    auto out = k.render(rq);
    if (!out) s.SkipWithError("render failed");
    benchmark::DoNotOptimize(out);
  }
  // An item is one output pixel, so the reported rate is pixels per second at any frame size.
  s.SetItemsProcessed(s.iterations() * std::int64_t{w} * h);
}

std::uint32_t W(const benchmark::State& s) { return static_cast<std::uint32_t>(s.range(0)); }
std::uint32_t H(const benchmark::State& s) { return static_cast<std::uint32_t>(s.range(1)); }

void BM_Dissolve(benchmark::State& s) {
  run(s, *dissolve::Dissolve::make(id(), 1, region, 0, 0, W(s), H(s), format_of(s), BlendSpace::Working));
}
void BM_Dip(benchmark::State& s) {
  run(s, *dip::Dip::make(id(), 1, region, Animated<te_image::generator::Rgba>::fixed({0, 0, 0, 1}), 0, 0, 0.5, W(s),
                         H(s), format_of(s), BlendSpace::Working));
}

// Keyed, the angle moves linearly by 90 degrees over the region: from 30 it reaches 30 + 90 * 12 /
// 25 = 73.2 at the middle time. Unkeyed, it stays at v, which gives the still case to compare
// with.
Animated<double> angle(bool keyed, double v) {
  if (!keyed) return Animated<double>::fixed(v);
  std::vector<te_types::anim::Keyframe<double>> k{{RationalTime{0, rate}, v, te_types::anim::Interp::linear()},
                                                   {RationalTime{25, rate}, v + 90, te_types::anim::Interp::linear()}};
  return Animated<double>(*te_types::anim::Curve<double>::make(std::move(k)));
}
// Keyed, the centre is at (0.096, 0.048) at the middle time, 12/25 of the way along the curve.
Animated<te_types::anim::Point2> centre(bool keyed) {
  if (!keyed) return Animated<te_types::anim::Point2>::fixed({0.1, 0});
  std::vector<te_types::anim::Keyframe<te_types::anim::Point2>> k{
      {RationalTime{0, rate}, {0, 0}, te_types::anim::Interp::linear()},
      {RationalTime{25, rate}, {0.2, 0.1}, te_types::anim::Interp::linear()}};
  return Animated<te_types::anim::Point2>(*te_types::anim::Curve<te_types::anim::Point2>::make(std::move(k)));
}

// range(3): pattern, range(4): keyframed.
void BM_Wipe(benchmark::State& s) {
  const bool keyed = s.range(4) != 0;
  auto pattern = [&]() -> wipe::Pattern {
    // Numbers 1 to 3 are the same iris under three distance metrics. The default branch serves
    // number 6, so a new pattern needs its own case here and a higher bound in wipes.
    switch (s.range(3)) {
      case 0: return {pt::Linear{angle(keyed, 30)}};
      case 1: return {pt::Iris{te_image::progress_map::Metric::Euclidean, centre(keyed)}};
      case 2: return {pt::Iris{te_image::progress_map::Metric::Chebyshev, centre(keyed)}};
      case 3: return {pt::Iris{te_image::progress_map::Metric::Manhattan, centre(keyed)}};
      case 4: return {pt::Blinds{angle(keyed, 30), 6}};
      case 5: return {pt::Clock{centre(keyed), angle(keyed, 0)}};
      default: return {pt::Barn{angle(keyed, 30)}};
    }
  };
  wipe::Pattern p = pattern();
  run(s, *wipe::Wipe::make(id(), 1, region, std::move(p), 0, 0, 0.1, W(s), H(s), format_of(s), BlendSpace::Working));
}

void BM_Slide(benchmark::State& s) {
  run(s, *slide::Slide::make(id(), 1, region, s.range(3) ? slide::Motion::Push : slide::Motion::Slide, 0, 0,
                             Animated<double>::fixed(0), W(s), H(s), format_of(s)));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int f : {0, 1}) b->Args({1920, 1080, f})->Args({3840, 2160, f});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void wipes(benchmark::internal::Benchmark* b) {
  // Seven patterns, still and keyed, at two sizes make 28 runs. The third argument stays 0, so
  // wipes are timed in Rgba32F only.
  for (int pat = 0; pat < 7; ++pat)
    for (int keyed : {0, 1}) b->Args({1920, 1080, 0, pat, keyed})->Args({3840, 2160, 0, pat, keyed});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void motions(benchmark::internal::Benchmark* b) {
  for (int m : {0, 1})
    for (int f : {0, 1}) b->Args({1920, 1080, f, m})->Args({3840, 2160, f, m});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Dissolve)->Apply(sizes);
BENCHMARK(BM_Dip)->Apply(sizes);
BENCHMARK(BM_Wipe)->Apply(wipes);
BENCHMARK(BM_Slide)->Apply(motions);

// range(0): frames, range(1): eased.
void BM_Crossfade(benchmark::State& s) {
  const auto n = static_cast<std::size_t>(s.range(0));
  // Declared before the blocks taken from it, so it is destroyed after them.
  const te_audio::block::BlockPool bp(256u << 20);
  auto make = [&](float v) {
    auto b = *bp.acquire(2, n);
    for (std::size_t c = 0; c < 2; ++c) std::fill(b.plane_ptr(c), b.plane_ptr(c) + n, v);
    return std::move(b).freeze(RationalTime{0, te_time::rational::Rational::constant(48000, 1)});
  };
  const auto a = make(0.5f), b = make(0.25f);
  // Ten ticks at one per second make a 10 s fade, which is 480000 samples at 48 kHz, the wrap
  // point used in the loop.
  const TimeRange secs{RationalTime{0, te_time::rational::Rational::constant(1, 1)},
                       RationalTime{10, te_time::rational::Rational::constant(1, 1)}};
  const double ease = s.range(1) ? 0.5 : 0.0;
  const auto x = *crossfade::Crossfade::make(id(), 1, secs, te_audio::mix::FadeShape::EqualPower, ease, ease,
                                             te_types::channels::ChannelLayout::from_mask(0b11),
                                             te_time::sample_rate::SampleRate{48000});
  std::int64_t start = 0;
  for (auto _ : s) {
    const te_audio::effect::ProcessSpan span{a.view(), bp, start, n,
                                             RationalTime{start, te_time::rational::Rational::constant(48000, 1)}};
    auto out = x.process(span, b.view());
    benchmark::DoNotOptimize(out);
    // Walks the blocks through the fade and starts over. With n = 8192 the block at 475136 runs
    // past the end, and the next one starts at 3328, so later passes hit other positions.
    start = (start + static_cast<std::int64_t>(n)) % 480000;
  }
  // Real time covered per second of work is items/s divided by the sample rate.
  s.SetItemsProcessed(s.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Crossfade)->Args({2048, 0})->Args({2048, 1})->Args({8192, 0})->Args({8192, 1});

void BM_Progress(benchmark::State& s) {
  std::int64_t t = 0;
  const double ease = s.range(0) ? 0.4 : 0.0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(curve::progress(region, RationalTime{t, rate}, ease, ease));
    // Visits ticks 0 to 24, so the end of the region at 25 is not sampled.
    t = (t + 1) % 25;
  }
}
BENCHMARK(BM_Progress)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
