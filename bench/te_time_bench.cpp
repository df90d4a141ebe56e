// Time arithmetic and keyframed sampling run per frame and per audio block; they must not
// allocate. Each benchmark reports the allocations it made per iteration ("allocs"), counted by
// the replaced operator new below.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "te_time/sample_rate.hpp"
#include "te_time/time.hpp"
#include "te_types/anim.hpp"

namespace {
// Times rate arithmetic and curve sampling while counting heap use through the replaced global
// operator new. Each benchmark builds its operands and curves first, then notes the counter, runs
// its loop and hands the noted value to report. Whatever allocates between those two points ends
// up in the result, so setup has to stay above the note.
std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size) {
  // Relaxed order is enough because only the total matters; no other data is published through the
  // counter.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure, so an empty request asks for one
  // byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
// Must stay paired with the malloc above, as memory from the replaced new ends up here.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_time::time::Rounding;
using namespace te_types::anim;

namespace {

void report(benchmark::State& state, std::size_t before) {
  // kAvgIterations divides the difference by the iteration count, so 0 means that no iteration
  // allocated.
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_AddMixedRates(benchmark::State& state) {
  RationalTime a{1001, Rational::constant(30000, 1001)};
  RationalTime b{48000, Rational::constant(48000, 1)};
  std::size_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.checked_add(b));
    // Moving the operand on gives every call a new input, so one result can't be reused for the
    // whole loop.
    a.ticks += 1;
  }
  report(state, before);
}
BENCHMARK(BM_AddMixedRates);

void BM_AddSameRate(benchmark::State& state) {
  RationalTime a{1, Rational::constant(25, 1)};
  RationalTime b{2, Rational::constant(25, 1)};
  std::size_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.checked_add(b));
    a.ticks += 1;
  }
  report(state, before);
}
BENCHMARK(BM_AddSameRate);

void BM_RescaleNearest(benchmark::State& state) {
  RationalTime a{12345, Rational::constant(30000, 1001)};
  std::size_t before = allocations.load();
  for (auto _ : state) {
    // One tick at 30000/1001 is 1601.6 samples at 48 kHz: 12345 ticks land exactly on 19771752,
    // while 12346 give 19773353.6 and need the rounding.
    benchmark::DoNotOptimize(a.rescaled_to_rounded(Rational::constant(48000, 1), Rounding::Nearest));
    a.ticks += 1;
  }
  report(state, before);
}
BENCHMARK(BM_RescaleNearest);

void BM_CompareMixedRates(benchmark::State& state) {
  RationalTime a{1001, Rational::constant(30000, 1001)};
  RationalTime b{1602, Rational::constant(48000, 1)};
  std::size_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a < b);
    b.ticks ^= 1;
  }
  report(state, before);
}
BENCHMARK(BM_CompareMixedRates);

void BM_SampleNumber(benchmark::State& state) {
  te_time::sample_rate::SampleRate rate{48000};
  RationalTime a{1001, Rational::constant(30000, 1001)};
  std::size_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(rate.sample_number(a, Rounding::Nearest));
    a.ticks += 1;
  }
  report(state, before);
}
BENCHMARK(BM_SampleNumber);

template <typename T>
Animated<T> curve_of(std::size_t count, T value, Interp interp) {
  std::vector<Keyframe<T>> keys;
  for (std::size_t i = 0; i < count; ++i) {
    // Times rise strictly with i, while the value and interpolation are the same for every key.
    keys.push_back({{static_cast<std::int64_t>(i) * 1001, Rational::constant(30000, 1001)}, value, interp});
  }
  return Animated<T>(*Curve<T>::make(std::move(keys)));
}

void BM_SampleLinear(benchmark::State& state) {
  auto anim = curve_of<double>(static_cast<std::size_t>(state.range(0)), 1.0, Interp::linear());
  RationalTime t{0, Rational::constant(48000, 1)};
  std::size_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(anim.sample(t));
    // Steps of 777 samples wrap at the limit: with 2 keys it is 3204, so t runs 0, 777, 1554,
    // 2331, 3108, 681.
    t.ticks = (t.ticks + 777) % (state.range(0) * 1602);
  }
  report(state, before);
}
BENCHMARK(BM_SampleLinear)->Arg(2)->Arg(100)->Arg(100000);

void BM_SampleBezierPoint(benchmark::State& state) {
  auto anim = curve_of<Point2>(100, Point2{1, 2}, Interp::bezier({0.42, 0}, {0.58, 1}));
  RationalTime t{0, Rational::constant(48000, 1)};
  std::size_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(anim.sample(t));
    t.ticks = (t.ticks + 777) % (100 * 1602);
  }
  report(state, before);
}
BENCHMARK(BM_SampleBezierPoint);

}  // namespace

BENCHMARK_MAIN();
