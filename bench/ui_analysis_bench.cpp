// A silence result of 10,000 ranges carried onto a timeline of 1,000 clips of the analysed file and
// shown as preview ranges (what the silence tool does after its detection), beside one plain copy
// of the same range list as the floor.
#include <benchmark/benchmark.h>

#include <vector>

#include "bloc/editor/source_mapping.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"

namespace {

namespace be = talvo::bloc::editor;
namespace tl = talvo::bloc::editor::timeline;

constexpr int kClips = 1000;
constexpr int kRanges = 10000;
constexpr double kClipSeconds = 10;

// Every clip plays the next ten seconds of one long file; ten silences fall in each.
std::vector<be::Range> ranges() {
    std::vector<be::Range> out;
    for (int i = 0; i < kRanges; ++i) out.push_back({i * 1.0 + 0.2, i * 1.0 + 0.7});
    return out;
}

struct Timeline {
    pyrane::core::VirtualEventLoop loop;
    be::TimelineCubit cubit{nullptr, loop};
    Timeline() {
        std::vector<tl::Ptr<tl::TimelineClip>> clips;
        const std::string track = (*cubit.current().tracks)[0]->id;
        for (int i = 0; i < kClips; ++i) {
            tl::TimelineClip c;
            c.id = "c" + std::to_string(i);
            c.trackId = track;
            c.start = i * kClipSeconds;
            c.duration = kClipSeconds;
            c.sourceStart = i * kClipSeconds;
            c.path = "/media/long.mov";
            clips.push_back(tl::share(std::move(c)));
        }
        cubit.commit(tl::makeList(std::move(clips)), {.clearSelection = true});
    }
};

void BM_SilenceMapAndPreview(benchmark::State& state) {
    Timeline t;
    const auto found = ranges();
    for (auto _ : state) {
        std::vector<tl::TimelineClip> clips;
        for (const auto& c : *t.cubit.current().clips) clips.push_back(*c);
        const auto mapped = be::mapSilencesToTimeline(found, clips, "/media/long.mov");
        std::vector<tl::PreviewRange> preview;
        preview.reserve(mapped.size());
        for (const auto& r : mapped) preview.push_back({r.start, r.end});
        t.cubit.setPreviewRanges(std::move(preview));
        benchmark::DoNotOptimize(t.cubit.current().previewRanges);
    }
    state.counters["ranges"] = static_cast<double>(t.cubit.current().previewRanges->size());
}

void BM_CopyRangeList(benchmark::State& state) {
    const auto found = ranges();
    for (auto _ : state) {
        auto copy = found;
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(BM_SilenceMapAndPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRangeList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
