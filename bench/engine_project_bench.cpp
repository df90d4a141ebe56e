// The project session over the real engine of bin/lib, on the UI thread: one apply and the poll
// it makes for projects of 1, 100 and 1,000 clips, an edit of one clip and one of every clip;
// and the longest an apply waits while the engine worker opens a preview of the same project.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/edits.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/preview_session.hpp"
#include "service/engine/project_session.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kLib = fs::path(TALVO_BINARY_DIR) / "bin" / "lib";
pyrane::core::VirtualEventLoop g_loop;

template <class T>
const pyrane::core::Task<T>& settle(const pyrane::core::Task<T>& t) {
    if (!g_loop.runUntil([&] { return t.done(); }, std::chrono::seconds(300))) std::abort();
    return t;
}

eng::Engine& engine() {
    static eng::BindingSlot slot(kLib);
    static eng::Engine* e = new eng::Engine(slot.instance(), kLib);
    return *e;
}

// A two-second 64x48 clip, made once in a folder of its own.
const fs::path& clipFile() {
    static const fs::path file = [] {
        const fs::path dir = fs::temp_directory_path() / ("project_bench_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path f = dir / "clip.webm";
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "testsrc2=size=64x48:rate=25:duration=2 -c:v libvpx-vp9 -deadline realtime "
                                "-cpu-used 8 -pix_fmt yuv420p '" + f.string() + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return f;
    }();
    return file;
}

// A session holding `n` one-second clips end to end on one video track; kept for the run.
struct Held {
    eng::EngineWorker* worker = nullptr;
    std::shared_ptr<eng::LiveProjectSession> session;
    std::vector<std::string> clips;
    eng::Json half = eng::Json::array(), unity = eng::Json::array();  // every clip's gain
};

Held& held(std::int64_t n) {
    static std::map<std::int64_t, std::unique_ptr<Held>> all;
    auto& h = all[n];
    if (h) return *h;
    h = std::make_unique<Held>();
    h->worker = settle(eng::EngineWorker::instance(kLib)).result();
    h->session = settle(eng::LiveProjectSession::create(std::make_shared<eng::LiveProjectPort>(engine(), *h->worker), 1))
                     .result();
    const auto place = engine().locate(clipFile().string());
    const std::string source = settle(h->session->import("clip", place->first, place->second)).result();
    std::string sequence;
    for (const auto& [id, o] : h->session->mirror())
        if (o.kind == "sequence") sequence = id;
    const std::string track = engine().binding().newId("track");
    h->session->applyOne(eng::Edits::addTrack(track, "V", true, 0, 0, sequence));
    eng::Json inserts = eng::Json::array();
    for (std::int64_t i = 0; i < n; ++i) {
        h->clips.push_back(engine().binding().newId("clip"));
        inserts.push_back(eng::Edits::insert(h->clips.back(), {25, 1}, "c", source, track, double(i), 1, 0));
        h->half.push_back(eng::Edits::gain(h->clips.back(), 0.5));
        h->unity.push_back(eng::Edits::gain(h->clips.back(), 1.0));
    }
    h->session->apply(inserts);
    g_loop.runUntilIdle();
    return *h;
}

double mirroredClips(const Held& h) {
    double n = 0;
    for (const auto& [id, o] : h.session->mirror()) n += o.kind == "clip";
    return n;
}

void BM_ApplyOneClip(benchmark::State& state) {
    Held& h = held(state.range(0));
    const eng::Json edits[2] = {eng::Edits::gain(h.clips[h.clips.size() / 2], 0.5),
                                eng::Edits::gain(h.clips[h.clips.size() / 2], 1.0)};
    std::size_t i = 0;
    for (auto _ : state) {
        h.session->applyOne(edits[i++ % 2]);
        g_loop.runUntilIdle();
    }
    state.counters["mirrored_clips"] = mirroredClips(h);
}
BENCHMARK(BM_ApplyOneClip)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ApplyEveryClip(benchmark::State& state) {
    Held& h = held(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        h.session->apply(i++ % 2 ? h.unity : h.half);
        g_loop.runUntilIdle();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ApplyEveryClip)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Each iteration opens a preview (as the viewer does, at most 960 pixels a side) and applies
// one-clip edits on this thread until it is open; the time is the longest of those applies.
void BM_ApplyWhilePreviewOpens(benchmark::State& state) {
    Held& h = held(state.range(0));
    const eng::Json edits[2] = {eng::Edits::gain(h.clips.front(), 0.5), eng::Edits::gain(h.clips.front(), 1.0)};
    std::size_t i = 0;
    double opening = 0, applies = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto open = eng::LivePreviewSession::open(engine(), *h.worker, {{"max_side", 960}}, *h.session);
        double worst = 0;
        while (!open.done()) {
            const auto a = Clock::now();
            h.session->applyOne(edits[i++ % 2]);
            worst = std::max(worst, std::chrono::duration<double>(Clock::now() - a).count());
            applies += 1;
            g_loop.runUntilIdle();
        }
        opening += std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(worst);
        open.result()->close();
        settle(h.worker->barrier());
    }
    state.counters["open_ms"] = benchmark::Counter(opening * 1000, benchmark::Counter::kAvgIterations);
    state.counters["applies"] = benchmark::Counter(applies, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplyWhilePreviewOpens)->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    pyrane::core::ScopedLoop scoped(g_loop);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(clipFile().parent_path());
    return 0;
}
