// Real-time factors of the audio processors at 48 kHz stereo: the "rtf" counter is seconds of
// audio processed per second of wall time on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <te_audio/block.hpp>
#include <te_audio/dynamics.hpp>
#include <te_audio/eq.hpp>
#include <te_audio/mix.hpp>
#include <te_audio/pan.hpp>
#include <te_audio/peaks.hpp>
#include <te_audio/resample.hpp>
#include <te_audio/reverb.hpp>
#include <te_audio/silence.hpp>
#include <te_audio/stretch.hpp>

namespace {

using te_audio::block::AudioBlock;
using te_audio::block::BlockPool;
using te_audio::effect::Animated;
using te_time::sample_rate::SampleRate;

// Frames per iteration for the benchmarks that take no block argument. BM_Stretch, BM_Reverb,
// BM_Dynamics and BM_Pan declare a local of the same name, which hides this one.
constexpr std::size_t block = 2048;
const te_time::rational::Rational hz48 = te_time::rational::Rational::constant(48000, 1);
const auto stereo = te_types::channels::ChannelLayout::from_mask(3);

// Makes a half-amplitude stereo sine. The second channel runs 100 frames ahead, so the planes
// differ: at 300 Hz and 48 kHz that is 0.625 of a cycle.
AudioBlock tone(const BlockPool& pool, std::size_t frames, double freq, std::uint32_t rate = 48000) {
  auto b = pool.acquire(2, frames).value();
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < frames; ++i)
      b.plane_ptr(c)[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * freq * (i + 100 * c) / rate));
  return std::move(b).freeze({0, hz48});
}

// The library multiplies the value by the iteration count and divides by the measured time. A
// 2048-frame block is about 0.0427 s of audio, so an iteration taking 1 ms reads as about 42.7.
void rtf(benchmark::State& state, double audio_seconds_per_iteration) {
  state.counters["rtf"] =
      benchmark::Counter(audio_seconds_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Mix(benchmark::State& state) {
  BlockPool pool(1 << 24);
  const auto inputs = static_cast<std::size_t>(state.range(0));
  std::vector<AudioBlock> src;
  // The inputs are 37 Hz apart, so no two carry the same signal; with 32 of them the last is at
  // 1347 Hz.
  for (std::size_t i = 0; i < inputs; ++i) src.push_back(tone(pool, block, 200.0 + 37 * i));
  for (auto _ : state) {
    // The sums add onto what the bus holds, so each iteration starts from a silent one; reusing it
    // would pile up levels from earlier iterations. Getting the bus is therefore part of the
    // measured time.
    auto bus = pool.acquire_silent(2, block).value();
    for (const auto& s : src) (void)te_audio::mix::sum_into(bus, s.view(), 0.5f, 0.7f);
    benchmark::DoNotOptimize(bus.plane_ptr(0));
  }
  // The mix counts as one block of audio however many inputs it has, so the factor falls as inputs
  // are added.
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_Mix)->Arg(8)->Arg(32);

void BM_Resample(benchmark::State& state) {
  BlockPool pool(1 << 24);
  const auto in = tone(pool, block, 1000, 44100);
  te_audio::resample::Resampler r(SampleRate{44100}, SampleRate{48000}, 2);
  for (auto _ : state) benchmark::DoNotOptimize(r.process(in.view(), pool));
  // Counted in input time: 2048 frames at 44.1 kHz last about 46.4 ms, which is some 2229 frames
  // at the output rate.
  rtf(state, double(block) / 44100);
}
BENCHMARK(BM_Resample);

// Both channels of a block at a constant speed (the argument in tenths); the kernel widens in
// taps with the speed, so the cost grows with it.
void BM_Varispeed(benchmark::State& state) {
  const double speed = static_cast<double>(state.range(0)) / 10.0;
  // Room for the source frames the block covers, 400 on either side and 200 spare. At speed 4.0
  // that is 8192 + 1000 = 9192 frames, and the span ends at 8592.37, about 600 short of the end.
  std::vector<float> in(static_cast<std::size_t>(block * speed) + 2 * 400 + 200), out(block);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(i * 0.05));
  // The fraction keeps the read between samples: at speed 1.0 the positions stay 0.37 past a whole
  // frame, so they never coincide with stored samples.
  const double start = 400.37;
  for (auto _ : state)
    for (int c = 0; c < 2; ++c) {
      te_audio::resample::resample_speed(in, {start, start + speed * block, speed}, out);
      benchmark::DoNotOptimize(out.data());
    }
  // Counted in output frames, so the audio time is the same for every speed although 4.0 covers
  // four times the source of 1.0.
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_Varispeed)->Arg(10)->Arg(15)->Arg(40);

// A speed ramping from 1.2 to 1.8 across the block: the kernel's width changes sample by sample.
void BM_VarispeedRamp(benchmark::State& state) {
  // Sized for the mean speed of 1.5: 3072 source frames plus the 1000 of margin.
  std::vector<float> in(static_cast<std::size_t>(block * 1.5) + 2 * 400 + 200), out(block);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(i * 0.05));
  const double start = 400.37;
  for (auto _ : state)
    for (int c = 0; c < 2; ++c) {
      // The span sets the mean speed and the last value the speed at the start: (1.2 + 1.8) / 2 =
      // 1.5, so starting at 1.2 over 1.5 * block frames makes the ramp end at 1.8. In BM_Varispeed
      // the two agree, which gives a constant speed.
      te_audio::resample::resample_speed(in, {start, start + 1.5 * block, 1.2}, out);
      benchmark::DoNotOptimize(out.data());
    }
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_VarispeedRamp);

void BM_Stretch(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  te_audio::stretch::Stretcher s(SampleRate{48000});
  std::vector<float> in(8 * block + 20000), out(block);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.5 * std::sin(i * 0.0576));
  std::int64_t at = 0;
  for (auto _ : state) {
    // Both channels are rendered at the same position, so it may advance only after the pair is
    // done.
    for (int c = 0; c < 2; ++c) s.render(in, {10000, 1.5, at}, out);
    at += block;
    // The position steps through 0 to 4 * block and starts over. The furthest output frame is then
    // 5 * block, or 7.5 * block of source at speed 1.5, which the input length is chosen to hold;
    // without the wrap the position would grow without limit.
    if (at > 4 * static_cast<std::int64_t>(block)) at = 0;
  }
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_Stretch)->Arg(2048)->Arg(8192);

// Arguments: the block (preview 2048, export 8192) and the room size in tenths; the pre-roll,
// and with it the cost of a block, grows with the size.
void BM_Reverb(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  const double size = static_cast<double>(state.range(1)) / 10.0;
  BlockPool pool(1 << 26);
  auto f = [](double v) { return Animated<double>::fixed(v); };
  auto rv = te_audio::reverb::Reverb::make({}, 1, stereo, SampleRate{48000}, f(0.3), f(size), f(0.5), f(1)).value();
  // The pre-roll depends on the settings, so it can be asked for only once the processor exists,
  // and the input has to be sized after it.
  const std::size_t w = rv.warmup();
  const auto in = tone(pool, w + block, 300);
  const auto v = in.view();
  // The request starts at frame w, leaving w frames of tone before it as pre-roll. It is the same
  // in each iteration, so each does the same work on the same signal.
  for (auto _ : state)
    benchmark::DoNotOptimize(rv.process({v, pool, static_cast<std::int64_t>(w), block, {0, hz48}, w, 0}));
  state.counters["warmup"] = static_cast<double>(w);
  // Only the block counts as audio; the pre-roll costs time but adds none. A short block therefore
  // carries more of that cost per second of audio than a long one.
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_Reverb)->Args({2048, 5})->Args({8192, 5})->Args({2048, 10});

void BM_Dynamics(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));  // preview 2048, export 8192
  BlockPool pool(1 << 26);
  auto f = [](double v) { return Animated<double>::fixed(v); };
  // The list is positional, with the threshold first, as in BM_DynamicsWorst. Reordering the
  // fields of the struct would change the settings here without an error wherever the types still
  // match.
  te_audio::dynamics::DynamicsSettings s{f(-20), f(4), f(5), f(100), f(6), f(3), f(0), f(0), 0, false};
  auto d = te_audio::dynamics::Dynamics::make({}, te_audio::dynamics::Shape::Compressor, 1, stereo, SampleRate{48000}, s)
               .value();
  const std::size_t w = d.warmup();
  const auto in = tone(pool, w + block, 300);
  const auto v = in.view();
  for (auto _ : state)
    benchmark::DoNotOptimize(d.process({v, pool, static_cast<std::int64_t>(w), block, {0, hz48}, w, 0}));
  state.counters["warmup"] = static_cast<double>(w);
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_Dynamics)->Arg(2048)->Arg(8192);

// The costliest settings of each shape at a 2048-frame block, unlinked stereo: the longest
// release (so the longest pre-roll), the limiter's longest look-ahead, the gate's longest hold
// and a soft knee; with the second argument set the threshold is a curve, so the settings are
// sampled again every 256 frames. Arguments: the shape (0 compressor, 1 limiter, 2 gate) and
// whether the threshold moves.
void BM_DynamicsWorst(benchmark::State& state) {
  using te_audio::dynamics::Shape;
  // The argument is cast straight to the enumerator, so the numbers registered below depend on the
  // order in which Shape declares its values.
  const auto shape = static_cast<Shape>(state.range(0));
  BlockPool pool(1 << 26);
  auto f = [](double v) { return Animated<double>::fixed(v); };
  const double low = shape == Shape::Gate ? -40 : -20;
  Animated<double> threshold = f(low);
  if (state.range(1) != 0) {
    std::vector<te_types::anim::Keyframe<double>> keys;
    // The threshold climbs 20 over ten seconds, from -30 to -10 for the compressor. One block sees
    // under 0.1 of that; what matters is that the value is a curve and not fixed.
    keys.push_back({{0, hz48}, low - 10, te_types::anim::Interp::linear()});
    keys.push_back({{480000, hz48}, low + 10, te_types::anim::Interp::linear()});
    threshold = Animated<double>(te_types::anim::Curve<double>::make(std::move(keys)).value());
  }
  // These are the limiter's settings, which stay when neither test below matches; the compressor
  // and the gate replace the whole list.
  te_audio::dynamics::DynamicsSettings s{threshold, f(1), f(0), f(1000), f(0), f(0), f(0), f(0), 20, false};
  if (shape == Shape::Compressor) s = {threshold, f(20), f(200), f(2000), f(24), f(6), f(0), f(0), 0, false};
  if (shape == Shape::Gate) s = {threshold, f(1), f(100), f(2000), f(0), f(0), f(1000), f(-80), 0, false};
  auto d = te_audio::dynamics::Dynamics::make({}, shape, 1, stereo, SampleRate{48000}, s).value();
  const std::size_t w = d.warmup(), a = d.lookahead();
  // The input has to cover the pre-roll, the block and the look-ahead after it. The request passes
  // w and a as its last two values, so they must agree with this length.
  const auto in = tone(pool, w + block + a, 300);
  const auto v = in.view();
  for (auto _ : state)
    benchmark::DoNotOptimize(d.process({v, pool, static_cast<std::int64_t>(w), block, {0, hz48}, w, a}));
  state.counters["warmup"] = static_cast<double>(w);
  state.counters["lookahead"] = static_cast<double>(a);
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_DynamicsWorst)->ArgsProduct({{0, 1, 2}, {0, 1}});

// Arguments: the block, and whether the position is a curve (gains ramped per 256-frame run).
void BM_Pan(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  BlockPool pool(1 << 26);
  std::vector<te_types::anim::Keyframe<double>> keys;
  keys.push_back({{0, hz48}, -1.0, te_types::anim::Interp::linear()});
  keys.push_back({{480000, hz48}, 1.0, te_types::anim::Interp::linear()});
  // The keys are built in both cases but used only for the moving position. One 2048-frame block
  // then covers about 0.0085 of the way from -1 to 1.
  auto position = state.range(1) != 0 ? Animated<double>(te_types::anim::Curve<double>::make(std::move(keys)).value())
                                      : Animated<double>::fixed(0.3);
  auto pan = te_audio::pan::Pan::make({}, 1, stereo, SampleRate{48000}, position).value();
  const auto in = tone(pool, block, 300);
  const auto v = in.view();
  // Panning is asked for with no pre-roll and no look-ahead, so the input is exactly one block
  // long.
  for (auto _ : state) benchmark::DoNotOptimize(pan.process({v, pool, 4800, block, {4800, hz48}, 0, 0}));
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_Pan)->Args({2048, 0})->Args({2048, 1});

void BM_Eq(benchmark::State& state) {
  BlockPool pool(1 << 26);
  auto bands = te_audio::eq::EqBands::defaults();
  // The bands must be set before make, which receives them; what is not set here keeps its
  // default.
  bands.low_cut = Animated<double>::fixed(80);
  bands.band_freq[0] = Animated<double>::fixed(2000);
  bands.band_gain[0] = Animated<double>::fixed(4);
  auto eq = te_audio::eq::Eq::make({}, 1, stereo, SampleRate{48000}, bands).value();
  const std::size_t w = eq.warmup();
  const auto in = tone(pool, w + block, 300);
  const auto v = in.view();
  for (auto _ : state)
    benchmark::DoNotOptimize(eq.process({v, pool, static_cast<std::int64_t>(w), block, {0, hz48}, w, 0}));
  rtf(state, double(block) / 48000);
}
BENCHMARK(BM_Eq);

// Analysis of one hour of 48 kHz stereo, fed in 8192-frame blocks.
constexpr std::size_t hour = 48000ull * 3600;

void BM_PeaksHour(benchmark::State& state) {
  std::vector<float> l(8192), r(8192);
  for (std::size_t i = 0; i < 8192; ++i) l[i] = r[i] = static_cast<float>(std::sin(i * 0.01));
  // The spans point into l and r, which must not be resized or destroyed while blocks are being
  // pushed.
  const std::span<const float> planes[] = {l, r};
  for (auto _ : state) {
    // Finishing consumes the builder, so each iteration needs a new one.
    te_audio::peaks::PeakBuilder b(2, 48000);
    // An hour is 21093.75 blocks, so the loop pushes 21094 whole ones, 2048 frames more than the
    // hour.
    for (std::size_t done = 0; done < hour; done += 8192) (void)b.push_planes(planes);
    benchmark::DoNotOptimize(std::move(b).finish());
  }
  rtf(state, 3600);
}
// One pass already handles an hour of audio, so the count is fixed at one and not left to the
// library to raise.
BENCHMARK(BM_PeaksHour)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SilenceHour(benchmark::State& state) {
  std::vector<float> l(8192), r(8192);
  for (std::size_t i = 0; i < 8192; ++i) l[i] = r[i] = static_cast<float>(std::sin(i * 0.01));
  const std::span<const float> planes[] = {l, r};
  for (auto _ : state) {
    // Made anew in each iteration because finish consumes it, as with the peak builder.
    te_audio::silence::SilenceFinder f(2, 48000, {-40, 6, 0.5});
    for (std::size_t done = 0; done < hour; done += 8192) (void)f.push_planes(planes);
    benchmark::DoNotOptimize(std::move(f).finish());
  }
  rtf(state, 3600);
}
BENCHMARK(BM_SilenceHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
