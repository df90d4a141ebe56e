// The media tools' own work: envelopes over one hour of 4 kHz PCM (28.8 MB) beside a memcpy of the
// same bytes, a one-hour scores file (90,000 frames), the font scan of /usr/share/fonts, and the
// peak envelope of a media file end to end (TALVO_MEDIA_BENCH_FILE; run by app_media_ffmpeg.sh).
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "service/media/frame_scores.hpp"
#include "service/media/waveform_service.hpp"
#include "service/platform/font_faces.hpp"

using namespace talvo::media;

namespace {

const std::string& hourOfPcm() {
    static const std::string pcm = [] {
        std::string s(std::size_t(WaveformService::kSampleRate) * 3600 * 2, '\0');
        std::mt19937 rng(7);
        for (std::size_t i = 0; i < s.size(); i += 2) {
            auto v = static_cast<std::uint16_t>(rng());
            s[i] = static_cast<char>(v & 0xFF);
            s[i + 1] = static_cast<char>(v >> 8);
        }
        return s;
    }();
    return pcm;
}

void MemcpyHourOfPcm(benchmark::State& state) {
    const auto& pcm = hourOfPcm();
    std::string copy(pcm.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), pcm.data(), pcm.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(MemcpyHourOfPcm)->Unit(benchmark::kMillisecond);

void ComputePeaksHour(benchmark::State& state) {
    const auto& pcm = hourOfPcm();
    for (auto _ : state) benchmark::DoNotOptimize(WaveformService::computePeaks(pcm, WaveformService::kWindowSamples));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(ComputePeaksHour)->Unit(benchmark::kMillisecond);

void ComputeRmsHour(benchmark::State& state) {
    const auto& pcm = hourOfPcm();
    for (auto _ : state) benchmark::DoNotOptimize(WaveformService::computeRms(pcm, WaveformService::kWindowSamples));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(ComputeRmsHour)->Unit(benchmark::kMillisecond);

// What ffmpeg's metadata printer writes for one hour at 25 frames a second.
void ParseFrameScoresHour(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 90000; ++i) {
        double t = i / 25.0;
        text += "frame:" + std::to_string(i) + "    pts:" + std::to_string(i * 512) + "    pts_time:" + std::to_string(t) +
                "\nlavfi.scene_score=0." + std::to_string((i * 7919) % 1000000) + "\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(parseFrameScores(text));
    state.SetItemsProcessed(state.iterations() * 90000);
}
BENCHMARK(ParseFrameScoresHour)->Unit(benchmark::kMillisecond);

void ScanSystemFonts(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(talvo::platform::scanFontDirs({"/usr/share/fonts"}));
}
BENCHMARK(ScanSystemFonts)->Unit(benchmark::kMillisecond);

// ffmpeg's decode, the streamed folding and the peak file, on the GLib loop as in the application.
void PeaksEndToEnd(benchmark::State& state) {
    const char* file = std::getenv("TALVO_MEDIA_BENCH_FILE");
    if (!file) {
        state.SkipWithError("TALVO_MEDIA_BENCH_FILE is not set");
        return;
    }
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/talvo_media_bench_XXXXXX";
    std::string cache = g_mkdtemp(tmpl.data());
    std::size_t windows = 0;
    for (auto _ : state) {
        WaveformService::resetForTests();
        WaveformService::cacheRoot = [cache] { return cache; };
        std::filesystem::remove_all(cache + "/talvo");
        auto task = WaveformService::peaks(file);
        while (!task.done()) g_main_context_iteration(nullptr, TRUE);
        windows = task.result().size();
    }
    std::filesystem::remove_all(cache);
    state.counters["windows"] = static_cast<double>(windows);
}
BENCHMARK(PeaksEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
