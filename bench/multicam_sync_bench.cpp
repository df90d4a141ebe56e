// Sound sync of two 10-minute angles, as the multicam bar runs it: the envelopes read by ffmpeg
// (the peak cache emptied before each run), the correlation on its worker thread, the whole sync,
// and the longest stall of the main loop while the whole sync runs (a 1-ms GLib tick measures
// the gaps). The second angle's bursts come 1.5 s later; each run checks the offsets it found.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/multicam_sync.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "service/media/media_bin.hpp"
#include "service/media/waveform_service.hpp"
#include "ui/widget/editor/monitor/multicam_bar_model.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = pyrane::core;
using talvo::media::Envelope;
using talvo::media::WaveformService;
using Clock = std::chrono::steady_clock;

constexpr int kMinutes = 10;
constexpr double kShift = 1.5;

// Media and the peak cache in a folder of their own, removed at exit.
struct Media {
    fs::path dir = fs::temp_directory_path() / ("talvo-multicam-bench-" + std::to_string(::getpid()));
    std::string a, b;
    Media() {
        fs::create_directories(dir / "cache");
        a = (dir / "a.wav").string();
        b = (dir / "b.wav").string();
        // Irregular bursts (sums of incommensurate sines), so only the true lag lines them up.
        const std::string gate = "gt(sin(0.7*T)+sin(1.93*T)+sin(0.131*T)\\,1.3)";
        auto make = [&](const std::string& path, double shift) {
            std::string expr = gate;
            const std::string t = "(t-" + std::to_string(shift) + ")";
            for (std::size_t at; (at = expr.find('T')) != std::string::npos;) expr.replace(at, 1, t);
            const std::string cmd = talvo::media::MediaBin::ffmpeg() +
                                    " -nostdin -v error -y -f lavfi -i \"aevalsrc=0.8*sin(2*PI*440*t)*" + expr +
                                    ":s=8000:d=" + std::to_string(kMinutes * 60) + "\" -ac 1 '" + path + "'";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str());
        };
        make(a, 0);
        make(b, kShift);
        WaveformService::cacheRoot = [cache = (dir / "cache").string()] { return cache; };
    }
    ~Media() {
        WaveformService::resetForTests();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The next read decodes again.
    void forget() const {
        WaveformService::resetForTests();
        WaveformService::cacheRoot = [cache = (dir / "cache").string()] { return cache; };
        std::error_code ignored;
        fs::remove_all(dir / "cache", ignored);
        fs::create_directories(dir / "cache");
    }
};

// Made by main before the benchmarks run and removed after them, never at static teardown.
const Media* g_media = nullptr;
const Media& media() { return *g_media; }

// Runs the GLib loop until the task is done; answers the longest gap between two ticks of a
// 1-ms timer meanwhile, in milliseconds.
template <class T>
double runMeasuringStalls(core::Task<T>& task) {
    struct Ticks {
        Clock::time_point last = Clock::now();
        double longest = 0;
    } ticks;
    const guint source = g_timeout_add(1, +[](gpointer p) -> gboolean {
        auto* t = static_cast<Ticks*>(p);
        const auto now = Clock::now();
        t->longest = std::max(t->longest, std::chrono::duration<double, std::milli>(now - t->last).count());
        t->last = now;
        return G_SOURCE_CONTINUE;
    }, &ticks);
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(source);
    return ticks.longest;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Both envelopes, read one after the other as the bar does; `stall` takes the longest gap.
std::vector<Envelope> readEnvelopes(double* stall = nullptr) {
    std::vector<Envelope> out;
    for (const auto* path : {&media().a, &media().b}) {
        auto reading = WaveformService::peaks(*path);
        const double gap = runMeasuringStalls(reading);
        if (stall) *stall = std::max(*stall, gap);
        out.push_back(reading.result());
    }
    return out;
}

void checkOffsets(benchmark::State& state, const std::vector<double>& offsets) {
    if (offsets.size() != 2 || std::abs(offsets[1] - offsets[0] - kShift) > 0.02)
        state.SkipWithError("the sync did not find the 1.5-s lag");
}

void BM_Envelopes(benchmark::State& state) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        media().forget();
        state.ResumeTiming();
        auto envelopes = readEnvelopes(&stall);
        benchmark::DoNotOptimize(envelopes);
    }
    state.counters["longest_stall_ms"] = stall;
}

void BM_CorrelationOnWorker(benchmark::State& state) {
    media().forget();
    const auto envelopes = readEnvelopes();
    double stall = 0;
    for (auto _ : state) {
        auto work = core::runInBackground([envelopes] { return talvo::bloc::editor::autoSyncOffsets(envelopes); });
        stall = std::max(stall, runMeasuringStalls(work));
        checkOffsets(state, work.result());
    }
    state.counters["longest_stall_ms"] = stall;
}

void BM_WholeSync(benchmark::State& state) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        media().forget();
        talvo::bloc::editor::MulticamCubit multicam;
        const double total = kMinutes * 60.0;
        multicam.addAngle({media().a, "A", total, true});
        multicam.addAngle({media().b, "B", total, true});
        state.ResumeTiming();
        auto sync = talvo::ui::editor::autoSync(
            multicam, [](const std::string& path) { return WaveformService::peaks(path); }, [](std::string) {});
        stall = std::max(stall, runMeasuringStalls(sync));
        state.PauseTiming();
        std::vector<double> offsets;
        for (const auto& angle : multicam.state().angles) offsets.push_back(angle.offset);
        checkOffsets(state, offsets);
        multicam.close();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = stall;
}

BENCHMARK(BM_Envelopes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CorrelationOnWorker)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WholeSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    {
        const Media made;
        g_media = &made;
        benchmark::RunSpecifiedBenchmarks();
        g_media = nullptr;
    }
    benchmark::Shutdown();
}
