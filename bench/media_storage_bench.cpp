// Listing a folder of 100,000 entries for the media storage panel: the worker's time to answer
// (media files, where reading stops at the 1,000th kept; and files that are not media, where the
// whole folder is read), beside a bare readdir of the same folder; and, on a real GLib main loop,
// the longest gap between 1-ms ticks while a listing runs, as the longest main-loop stall.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/bin/media_storage_panel_model.hpp"

namespace fs = std::filesystem;
using talvo::ui::editor::listMedia;
using talvo::ui::editor::MediaStorageModel;

namespace {

constexpr int kEntries = 100000;

// One folder per extension, made once and removed at exit.
const std::string& folderOf(const char* extension) {
    static std::string base = [] {
        char pattern[] = "/tmp/talvo_storage_bench_XXXXXX";
        std::string made = ::mkdtemp(pattern);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(base, ec);
        });
        return made;
    }();
    static std::map<std::string, std::string> made;
    auto& dir = made[extension];
    if (dir.empty()) {
        dir = base + "/" + extension;
        fs::create_directories(dir);
        for (int i = 0; i < kEntries; ++i) std::ofstream(dir + "/f" + std::to_string(i) + "." + extension);
    }
    return dir;
}

void BM_ListMedia(benchmark::State& state, const char* extension) {
    const std::string& dir = folderOf(extension);
    std::size_t listed = 0;
    for (auto _ : state) listed = listMedia(dir).size();
    state.counters["listed"] = double(listed);
}
BENCHMARK_CAPTURE(BM_ListMedia, media_files, "mp4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListMedia, other_files, "txt")->Unit(benchmark::kMillisecond);

void BM_Readdir(benchmark::State& state) {
    const std::string& dir = folderOf("txt");
    std::size_t n = 0;
    for (auto _ : state) {
        n = 0;
        DIR* d = ::opendir(dir.c_str());
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    state.counters["entries"] = double(n);
}
BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);

// The model on the real main loop: time to answer and the longest gap between 1-ms ticks.
void BM_ListingStall(benchmark::State& state, const char* extension) {
    const std::string& dir = folderOf(extension);
    pyrane::core::GlibEventLoop loop;
    double longestMs = 0, answerMs = 0;
    for (auto _ : state) {
        MediaStorageModel model(nullptr, loop);
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        double longest = 0;
        model.select(dir);
        while (model.state().listing) {
            g_main_context_iteration(nullptr, FALSE);
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            ::usleep(1000);
        }
        answerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longestMs = std::max(longestMs, longest - 1.0);  // less the tick's own sleep
    }
    state.counters["answer_ms"] = answerMs;
    state.counters["longest_stall_ms"] = longestMs;
}
BENCHMARK_CAPTURE(BM_ListingStall, media_files, "mp4")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_ListingStall, other_files, "txt")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
