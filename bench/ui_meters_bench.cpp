// The Audio page's meters per playback state: 32 meters, one a track, over a timeline of 10,000
// clips, with the clip list kept from state to state and with it replaced every state (as an edit
// during playback does), beside one plain pass over the clips.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/widget/editor/audio/channel_vu_model.hpp"

namespace {

using namespace talvo::bloc::editor::timeline;
using talvo::ui::editor::VuMeter;

constexpr int kMeters = 32;
constexpr int kClips = 10'000;
constexpr double kRate = 25;

struct World {
    std::vector<Ptr<TimelineClip>> clips;
    List<TimelineClip> list;
    std::vector<VuMeter> meters;
    std::int64_t frames = 0;

    World() {
        // 312 back-to-back 2-s clips a track, each reading its own file.
        const int perTrack = kClips / kMeters;
        for (int i = 0; i < kClips; ++i) {
            TimelineClip c;
            c.id = "c" + std::to_string(i);
            c.trackId = "a" + std::to_string(i % kMeters);
            c.start = 2.0 * (i / kMeters);
            c.duration = 2;
            c.path = "/media/take" + std::to_string(i) + ".wav";
            clips.push_back(share(std::move(c)));
        }
        list = makeList<TimelineClip>(clips);
        frames = static_cast<std::int64_t>(perTrack * 2 * kRate);
        meters.resize(kMeters);
        for (int m = 0; m < kMeters; ++m) meters[m].trackId = "a" + std::to_string(m);
    }
};

// Every answered envelope: 2 s of 20-ms windows.
const std::vector<double>& envelope() {
    static const std::vector<double> e(100, 0.5);
    return e;
}

void tickAll(World& w, std::int64_t frame, const List<TimelineClip>& clips) {
    for (auto& m : w.meters)
        if (auto load = m.tick(true, frame, kRate, clips)) m.envelopeArrived(*load, envelope());
}

// States move a frame at a time through the whole timeline, so meters change clips every 2 s.
void BM_MetersKeptList(benchmark::State& state) {
    World w;
    std::int64_t frame = 0;
    for (auto _ : state) {
        tickAll(w, frame, w.list);
        frame = (frame + 1) % w.frames;
        benchmark::DoNotOptimize(w.meters.front().level());
    }
}

void BM_MetersReplacedList(benchmark::State& state) {
    World w;
    std::int64_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = makeList<TimelineClip>(w.clips);  // same clips, a new list: every meter looks again
        state.ResumeTiming();
        tickAll(w, frame, fresh);
        frame = (frame + 1) % w.frames;
        benchmark::DoNotOptimize(w.meters.front().level());
    }
}

// The floor a meter that looks again cannot go under: one pass over the clips.
void BM_OnePassOverClips(benchmark::State& state) {
    World w;
    double t = 0;
    for (auto _ : state) {
        const TimelineClip* found = nullptr;
        for (const auto& c : *w.list)
            if (c->trackId == "a31" && c->contains(t)) {
                found = c.get();
                break;
            }
        benchmark::DoNotOptimize(found);
        t = t < 600 ? t + 0.04 : 0;
    }
}

}  // namespace

BENCHMARK(BM_MetersKeptList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetersReplacedList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnePassOverClips)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
