// The editor's local analysis tools on programme-sized inputs: a 2-hour envelope (360,000
// windows), a 2-hour transcript (20,000 segments), cross-correlation of 30 s, 10 min and 1 h
// envelope pairs against the exhaustive search, and the EQ curve over 1,024 columns.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bloc/editor/auto_chapters.hpp"
#include "bloc/editor/auto_duck.hpp"
#include "bloc/editor/eq_curve.hpp"
#include "bloc/editor/highlights_detect.hpp"
#include "bloc/editor/multicam_sync.hpp"
#include "bloc/editor/silence_detect.hpp"

using namespace talvo::bloc::editor;

namespace {

// Each benchmark builds its input from fixed random seeds or plain arithmetic before its timing
// loop, so runs see the same data and setup stays out of the measured time. Three of them share
// one cached envelope through twoHours(), while the correlation pairs and the transcript are built
// per run. Results go to DoNotOptimize so the compiler cannot drop the work. The count here is
// 7,200 s at 50 windows a second, or 20 ms a window.
constexpr std::size_t kTwoHours = 360000;

// Speech-like levels: phrases of 1-6 s at 0.2-0.9 with pauses of 0.1-2 s near silence.
Envelope speech(std::size_t windows, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    Envelope e;
    e.reserve(windows);
    while (e.size() < windows) {
        const auto phrase = static_cast<std::size_t>(50 + unit(rng) * 250);
        const double level = 0.2 + 0.7 * unit(rng);
        // The level holds for a whole phrase and each window scales it by 0.6 to 1.0, so phrases
        // never fall below 0.12 while pauses stay under 0.005. The size check cuts the last phrase
        // short, so the result has exactly the requested length.
        for (std::size_t i = 0; i < phrase && e.size() < windows; ++i) e.push_back(level * (0.6 + 0.4 * unit(rng)));
        const auto pause = static_cast<std::size_t>(5 + unit(rng) * 95);
        for (std::size_t i = 0; i < pause && e.size() < windows; ++i) e.push_back(0.005 * unit(rng));
    }
    return e;
}

// Built on the first call and shared by reference afterwards, so callers must not depend on
// changing it.
const Envelope& twoHours() {
    static const Envelope e = speech(kTwoHours, 1);
    return e;
}

void DetectSilences(benchmark::State& state) {
    const auto& e = twoHours();
    for (auto _ : state) benchmark::DoNotOptimize(detectSilences(e, 0.5, 0.1, 0.02));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * e.size()));
}
BENCHMARK(DetectSilences)->Unit(benchmark::kMillisecond);

void DetectHighlightsWithBoost(benchmark::State& state) {
    const auto& e = twoHours();
    std::vector<double> faces;
    for (double t = 3; t < 7200; t += 7.5) faces.push_back(t);
    std::vector<VisualCue> cues;
    // The scores run through 0 to 1 without a generator: t = 4 gives 1.48, which wraps to 0.48.
    for (double t = 0; t < 7200; t += 4.0) cues.push_back({std::fmod(t * 0.37, 1.0), t});
    // The boost is inside the loop, so its cost is part of the reported time.
    for (auto _ : state) benchmark::DoNotOptimize(detectHighlights(applyVisualBoost(e, faces, cues)));
}
BENCHMARK(DetectHighlightsWithBoost)->Unit(benchmark::kMillisecond);

void TriggerRegionsAndDuckEnvelope(benchmark::State& state) {
    const auto& e = twoHours();
    for (auto _ : state) {
        const auto regions = rmsTriggerRegions(e, 0.05);
        std::vector<FrameRegion> frames;
        frames.reserve(regions.size());
        for (const auto& [a, b] : regions)
            frames.push_back({static_cast<std::int64_t>(a * 25), static_cast<std::int64_t>(b * 25)});
        benchmark::DoNotOptimize(buildDuckEnvelope(7200 * 25, 5, frames, 0.25));
    }
}
BENCHMARK(TriggerRegionsAndDuckEnvelope)->Unit(benchmark::kMillisecond);

void BuildChapters(benchmark::State& state) {
    std::vector<TranscriptSegment> segments;
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> unit(0, 1);
    double t = 0;
    for (int i = 0; i < 20000; ++i) {
        const double length = 0.2 + 0.4 * unit(rng);
        segments.push_back({t, t + length, "so this is the part where we talk about the next thing", {}, {}, {}});
        // About one gap in twenty lasts 2 s and the rest 0.05 s, so segments stay in time order
        // and never overlap.
        t += length + (unit(rng) < 0.05 ? 2.0 : 0.05);
    }
    for (auto _ : state) benchmark::DoNotOptimize(buildChapters(segments));
}
BENCHMARK(BuildChapters)->Unit(benchmark::kMillisecond);

// Two angles of the same event: b starts 12.34 s later and has its own noise.
std::pair<Envelope, Envelope> anglePair(std::size_t windows) {
    const auto a = speech(windows + 617, 3);
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> noise(0, 0.05);
    // Both cuts have the requested length, and x[i] comes from the same sample as y[i + 617],
    // which is 12.34 s at 50 windows a second.
    Envelope x(a.begin() + 617, a.end()), y(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(windows));
    for (auto& v : y) v = v * 0.8 + noise(rng);
    return {x, y};
}

void CrossCorrelationFast(benchmark::State& state) {
    const auto [a, b] = anglePair(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crossCorrelationLag(a, b));
}
BENCHMARK(CrossCorrelationFast)->Arg(1500)->Arg(30000)->Arg(180000)->Unit(benchmark::kMillisecond);

void CrossCorrelationDirect(benchmark::State& state) {
    const auto [a, b] = anglePair(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(detail::crossCorrelationLagDirect(a, b));
}
BENCHMARK(CrossCorrelationDirect)->Arg(1500)->Arg(30000)->Unit(benchmark::kMillisecond);
// The one-hour pair is fixed at a single pass, as the exhaustive search grows much faster than the
// input.
BENCHMARK(CrossCorrelationDirect)->Arg(180000)->Iterations(1)->Unit(benchmark::kMillisecond);

void EqCurveColumns(benchmark::State& state) {
    std::vector<double> column(1024);
    for (auto _ : state) {
        const auto low = eqShelf(false, 120, 4), mid = eqPeak(1500, 0.9, -3), high = eqShelf(true, 8000, 2.5);
        for (std::size_t x = 0; x < column.size(); ++x) {
            // Dividing by size - 1 makes the first column 0 and the last exactly 1, so both ends
            // of the range are drawn; it needs at least two columns.
            const double f = unitToFreq(static_cast<double>(x) / (column.size() - 1));
            // Gains of filters in series multiply, so their decibel values add.
            column[x] = biquadMagDb(low, f) + biquadMagDb(mid, f) + biquadMagDb(high, f);
        }
        benchmark::DoNotOptimize(column.data());
    }
}
BENCHMARK(EqCurveColumns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
