// The application side of the engine: a 1080p picture into a Cairo image against a plain copy of
// its bytes, and the reconciler over 10 to 10,000 rippled clips (expected linear).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "service/engine/edits.hpp"
#include "service/engine/preview_session.hpp"

namespace eng = talvo::service::engine;

namespace {

constexpr std::uint32_t kW = 1920, kH = 1080;

std::vector<std::uint8_t> rgba() {
    std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31);
    // Alpha is the fourth byte of a pixel: i = 3 is pixel 0 and gets 128, i = 7 is pixel 1 and
    // gets 255, i = 31 is pixel 7 and gets 128 again.
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = (i / 4) % 7 == 0 ? 128 : 255;
    return px;
}

void fillEach(benchmark::State& state, const std::vector<std::uint8_t>& px) {
    // The frame only points into px, so px must outlive it; rows are 7,680 bytes with no padding
    // between them.
    const TeFrame f{kW, kH, kW * 4, px.data(), px.size(), {0, 1, 25}};
    for (auto _ : state) {
        // Made anew in each pass, so giving it pixels is timed too, as the allocation is in
        // BM_Memcpy1080p.
        eng::PreviewPicture out;
        eng::fillCairo(f, out);
        benchmark::DoNotOptimize(out.pixels.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(px.size()));
}

// One pixel in seven translucent.
void BM_FillCairo1080p(benchmark::State& state) { fillEach(state, rgba()); }
BENCHMARK(BM_FillCairo1080p);

// Decoded video: every pixel opaque.
void BM_FillCairoOpaque1080p(benchmark::State& state) {
    auto px = rgba();
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    fillEach(state, px);
}
BENCHMARK(BM_FillCairoOpaque1080p);

void BM_Memcpy1080p(benchmark::State& state) {
    const auto px = rgba();
    for (auto _ : state) {
        // Left uninitialised: zeroing 8,294,400 bytes first would be a second pass over the memory
        // and slow the baseline.
        auto out = std::make_unique_for_overwrite<std::uint8_t[]>(px.size());
        std::memcpy(out.get(), px.data(), px.size());
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(px.size()));
}
BENCHMARK(BM_Memcpy1080p);

void BM_ReconcileRipple(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<eng::TimelineLayout> prev, next;
    for (std::size_t i = 0; i < n; ++i) {
        eng::TimelineLayout l;
        l.clip = "clp_" + std::to_string(i);
        l.track = "trk_" + std::to_string(i % 3);
        // Integer division puts three clips at each start, one per track: clip 7 lies on trk_1
        // from 2 to 3.
        l.start = static_cast<double>(i / 3);
        l.length = 1;
        l.source = "src_1";
        // Copied before the shift, so prev keeps the old start: clip 7 moves from 2 to 2.5, and
        // its new end, 3.5, runs into clip 10's old place at 3.
        prev.push_back(l);
        l.start += 0.5;  // every clip moves right: each waits for the one after it
        next.push_back(l);
    }
    const eng::TimeGrid grid{25, 1};
    const eng::IdSource none = [] { return std::string("x"); };
    for (auto _ : state) benchmark::DoNotOptimize(eng::Edits::reconcile(next, prev, grid, none, none));
    state.SetComplexityN(static_cast<std::int64_t>(n));
}
// Runs 10, 100, 1,000 and 10,000 clips; the linear fit uses the n given to SetComplexityN.
BENCHMARK(BM_ReconcileRipple)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
