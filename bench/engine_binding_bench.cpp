// The engine binding's own costs beside what they are measured against, in one run:
// - a presented 1920x1080 picture copied out by previewNextFrame (from a stand-in engine that lends
//   the same picture every time) against memcpy of its 8,294,400 bytes into a fresh and a reused
//   buffer;
// - a barrier round trip through the engine worker and the UI loop against a bare
//   condition-variable ping-pong between two threads;
// - a 10,000-clip sequence described through the binding (copy, parse) against the real engine's
//   own te_project_describe call with its bytes given back, and the parse alone.
// Run with --benchmark_min_time=4: the describes need several rounds to warm up.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/engine_binding.hpp"
#include "service/engine/engine_worker.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using talvo::json::Json;

namespace {

constexpr std::size_t kPicture = std::size_t{1920} * 1080 * 4;
const fs::path kReal = fs::path(TALVO_BINARY_DIR) / "bin" / "lib";

eng::EngineBinding& standIn() {
    static eng::BindingSlot slot{fs::path(TALVO_STAND_IN)};
    return slot.instance();
}

eng::EngineBinding& real() {
    static eng::BindingSlot slot{kReal};
    return slot.instance();
}

void BM_PreviewNextFrame1080p(benchmark::State& state) {
    auto& b = standIn();
    for (auto _ : state) {
        auto frame = b.previewNextFrame(1);
        benchmark::DoNotOptimize(frame->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPicture));
}
BENCHMARK(BM_PreviewNextFrame1080p)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFresh1080p(benchmark::State& state) {
    std::vector<std::uint8_t> from(kPicture, 7);
    for (auto _ : state) {
        std::vector<std::uint8_t> into(from.begin(), from.end());
        benchmark::DoNotOptimize(into.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPicture));
}
BENCHMARK(BM_MemcpyFresh1080p)->Unit(benchmark::kMicrosecond);

void BM_MemcpyReused1080p(benchmark::State& state) {
    std::vector<std::uint8_t> from(kPicture, 7), into(kPicture);
    for (auto _ : state) {
        std::memcpy(into.data(), from.data(), kPicture);
        benchmark::DoNotOptimize(into.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPicture));
}
BENCHMARK(BM_MemcpyReused1080p)->Unit(benchmark::kMicrosecond);

void BM_WorkerBarrier(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    const auto started = eng::EngineWorker::instance(kReal);
    loop.runUntil([&] { return started.done(); });
    eng::EngineWorker* worker = started.result();
    for (auto _ : state) {
        const auto idle = worker->barrier();
        loop.runUntil([&] { return idle.done(); });
    }
}
BENCHMARK(BM_WorkerBarrier)->Unit(benchmark::kMicrosecond);

void BM_ConditionVariablePingPong(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t asked = 0, answered = 0;
    bool stop = false;
    // Each side notifies after letting go of the lock, as the worker's queue and the loop do.
    std::thread other([&] {
        for (;;) {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || asked > answered; });
                if (stop) return;
                answered = asked;
            }
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        {
            std::lock_guard lock(m);
            ++asked;
        }
        cv.notify_all();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return answered == asked; });
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    other.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->Unit(benchmark::kMicrosecond);

// A project whose one sequence holds 10,000 one-frame clips of a small file on one track.
struct BigSequence {
    std::string request;
    fs::path folder = fs::temp_directory_path() / ("binding_bench_" + std::to_string(getpid()));
    std::int64_t project = 0;
    std::string sequence;

    BigSequence() {
        auto& b = real();
        fs::create_directories(folder);
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "testsrc2=size=64x48:rate=25:duration=1 -c:v libvpx-vp9 -deadline realtime '" +
                                (folder / "small.webm").string() + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        project = b.projectNew(64, 48, 25, 1, 48000, 1);
        b.declareRoot("bench", folder.string());
        b.bindHost(project);
        const std::string source = b.projectImport(project, eng::EngineWorker::locator("bench", "small.webm"), "");
        sequence = b.newId("sequence");
        const std::string track = b.newId("track");
        const auto range = [](int start) {
            return Json{{"duration", {{"rate", "25"}, {"ticks", 1}}}, {"start", {{"rate", "25"}, {"ticks", start}}}};
        };
        Json batch = Json::array();
        batch.push_back({{"AddSequence",
                          {{"sequence",
                            {{"id", sequence}, {"markers", Json::array()}, {"master_gain", {{"static", 1.0}}},
                             {"name", "S"}, {"tracks", Json::array()}, {"version", 0}}}}}});
        batch.push_back(
            {{"AddTrack",
              {{"index", 0},
               {"sequence", sequence},
               {"track", {{"blend", "normal"}, {"channels", {"front-left", "front-right"}}, {"clips", Json::array()},
                          {"effects", Json::array()}, {"id", track}, {"kind", "video"}, {"locked", false},
                          {"matte", nullptr}, {"muted", false}, {"name", "V"}, {"opacity", {{"static", 1.0}}},
                          {"solo", false}, {"version", 0}}}}}});
        // Applied a thousand clips at a time: one batch of all of them is past the engine's size limit.
        for (int i = 0; i < 10000; ++i) {
            if (i % 1000 == 0 && !batch.empty()) {
                b.apply(project, batch);
                batch = Json::array();
            }
            batch.push_back(
                {{"InsertClip",
                  {{"clip", {{"effects", Json::array()}, {"gain", {{"static", 1.0}}}, {"id", b.newId("clip")},
                             {"label", ""}, {"mask", nullptr}, {"opacity", {{"static", 1.0}}},
                             {"pitch_preserve", false}, {"source", {{"source", source}}},
                             {"source_range", range(i % 25)}, {"time_map", {{"constant", "1"}}},
                             {"timeline", range(i)}, {"transition", nullptr}, {"version", 0}}},
                   {"track", track}}}});
        }
        b.apply(project, batch);
        request = Json{{"sequence", sequence}}.dump();
    }
    ~BigSequence() {
        real().projectFree(project);
        fs::remove_all(folder);
    }
};

BigSequence& big() {
    static BigSequence s;
    return s;
}

// The engine's own call, without the binding.
TeStatus describeOf(const BigSequence& s, TeBytes* out) {
    static auto* describe =
        reinterpret_cast<decltype(&::te_project_describe)>(dlsym(real().engineLibrary(), "te_project_describe"));
    return describe(reinterpret_cast<TeProject*>(static_cast<std::uintptr_t>(s.project)),
                    reinterpret_cast<const std::uint8_t*>(s.request.data()), s.request.size(), out);
}

void BM_Describe10000Clips_Binding(benchmark::State& state) {
    auto& s = big();
    const Json request = {{"sequence", s.sequence}};
    for (auto _ : state) {
        const Json answer = real().describe(s.project, request);
        benchmark::DoNotOptimize(answer.size());
    }
}
BENCHMARK(BM_Describe10000Clips_Binding)->Unit(benchmark::kMillisecond);

void BM_Describe10000Clips_Engine(benchmark::State& state) {
    auto& s = big();
    auto* give = reinterpret_cast<decltype(&::te_bytes_free)>(dlsym(real().engineLibrary(), "te_bytes_free"));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        TeBytes out{};
        describeOf(s, &out);
        bytes = out.len;
        give(&out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Describe10000Clips_Engine)->Unit(benchmark::kMillisecond);

// The binding's share of the describe: the JSON library's parse of the same bytes, with and
// without the nesting pass in front of it.
void BM_Describe10000Clips_ParseOnly(benchmark::State& state) {
    auto& s = big();
    const auto bytes = real().bytes([&](TeBytes* out) { return describeOf(s, out); }, "te_project_describe");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto _ : state) {
        const Json answer = state.range(0) ? talvo::json::parse(text) : Json::parse(text);
        benchmark::DoNotOptimize(answer.size());
    }
}
BENCHMARK(BM_Describe10000Clips_ParseOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
