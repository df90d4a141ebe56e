/*
 * Surrounds an AiPlanRunner with a fake backend, an event loop in virtual time, a temporary folder
 * and the state holders it works on. A test scripts the backend, fills the timeline and
 * transcripts, then calls run, or calls start and pumps the loop itself. The runner's callbacks
 * collect in `lines` and `progress`, which keys and endings summarise. The constructor changes
 * environment variables and static service state that the whole process shares, so two of these
 * fixtures must not be alive at once.
 */
#pragma once
// The runner over the loopback backend, in virtual time, with a local-mode timeline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bloc/editor/ai_plan.hpp"
#include "bloc/editor/ai_plan_frames.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "pyrane/util/json.hpp"
#include "tests/support/backend_pump.hpp"
#include "tests/support/fake_backend.hpp"

namespace ai_plan_test {

using namespace pyrane;
using namespace std::chrono_literals;
using namespace talvo::bloc::editor;
using fake_backend::FakeBackend;
using fake_backend::Step;
using pyrane::util::Json;
using talvo::service::ai::AiCancelToken;
using talvo::service::ai::MediaUploadApi;

struct LogLine {
    std::string key;
    bool ok;
    std::vector<std::string> args;
};

// The three times are all doubles, so a swapped pair still compiles: the order is start, duration,
// then sourceStart.
inline TimelineClip clipOf(std::string id, std::string path, double start, double duration, double sourceStart = 0,
                           std::string track = "v1") {
    TimelineClip c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    c.path = std::move(path);
    c.start = start;
    c.duration = duration;
    c.sourceStart = sourceStart;
    return c;
}

// Takes an end where clipOf takes a duration: seg(2, 5, ...) lasts 3, while a clip with start 2
// and duration 5 ends at 7.
inline TranscriptSegment seg(double start, double end, std::string text) {
    TranscriptSegment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    return s;
}

struct RunnerTest : ::testing::Test {
    // Declared first, so it outlives the members below that are built on it.
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the name, so the destructor has to empty the folder for the next one.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("ai_plan_" + std::to_string(getpid()));
    AiPlanHolders holders{std::make_shared<TimelineCubit>(nullptr, vloop), std::make_shared<SubtitlesCubit>(vloop),
                          std::make_shared<TranscriptCubit>(vloop), std::make_shared<MediaTranscriptsCubit>(vloop)};
    AiCancelToken token;
    std::vector<LogLine> lines;
    std::vector<std::pair<double, std::string>> progress;
    // Handed to the runner in start, so a test sets its replacements before that call.
    AiPlanServices services;
    std::string oldTmp;
    // Declared last and so destroyed first, before the holders, token and lists that it and its
    // callbacks refer to.
    std::unique_ptr<AiPlanRunner> runner;

    RunnerTest() {
        std::filesystem::create_directories(dir / "tmp");
        if (const char* t = std::getenv("TMPDIR")) oldTmp = t;
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        // The caches belong to the process, so without these resets a result from an earlier test
        // could stand in for a scripted request.
        MediaUploadApi::clearCacheForTests();
        talvo::media::WaveformService::resetForTests();
        // Captures a copy of the folder and not the fixture, because this static function can
        // outlast it.
        talvo::media::WaveformService::cacheRoot = [d = dir] { return (d / "cache").string(); };
    }
    ~RunnerTest() override {
        unsetenv("TALVO_BACKEND_URL");
        // A TMPDIR that was unset and one that was empty look the same in `oldTmp`; both end up
        // unset.
        if (oldTmp.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", oldTmp.c_str(), 1);
        talvo::media::WaveformService::resetForTests();
        std::filesystem::remove_all(dir);
    }

    // Replaces the whole timeline, not just its clips: default tracks, and no guides, compositions
    // or range markers.
    void setClips(std::vector<TimelineClip> clips) {
        std::vector<timeline::Ptr<TimelineClip>> ptrs;
        for (auto& c : clips) ptrs.push_back(timeline::share(std::move(c)));
        auto t = holders.timeline->restore(timeline::defaultTracks(), timeline::makeList<TimelineClip>(ptrs),
                                           timeline::emptyList<timeline::Guide>(),
                                           timeline::emptyList<TimelineComposition>(),
                                           timeline::emptyList<timeline::RangeMarker>());
        ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return t.done(); }));
    }
    // The default bytes are filler and not playable; a test that decodes its input needs
    // makeMedia.
    std::string makeFile(const std::string& name, const std::string& bytes = "RIFF....") {
        auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A lavfi fixture made by ffmpeg; `graph` is the -filter_complex-free input list.
    std::string makeMedia(const std::string& name, const std::vector<std::string>& args) {
        auto path = (dir / name).string();
        std::string cmd = "ffmpeg -v error -y";
        // Single quotes shield each argument from the shell, so neither an argument nor the name
        // may contain one.
        for (const auto& a : args) cmd += " '" + a + "'";
        cmd += " '" + path + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }
    void hold(const std::string& path, std::vector<TranscriptSegment> segments) {
        auto t = std::make_shared<MediaTranscript>();
        t->path = path;
        t->segments = std::move(segments);
        t->model = "standard";
        holders.mediaTranscripts->put(t);
    }
    // A job at `route` whose first poll completes with `payload` under `field`.
    void job(const std::string& route, const std::string& id, Json payload, const std::string& field = "data") {
        // The id in this answer must match the end of the poll route: with id "j1" the runner is
        // told j1 and then polls /ai/jobs/j1.
        backend.script("POST", route, {Step{200, Json{{"job_id", id}}.dump()}});
        backend.script("GET", "/ai/jobs/" + id, {Step{200, Json{{"status", "completed"}, {field, payload}}.dump()}});
    }
    void uploads() { backend.script("POST", "/video/upload", {Step{200, R"({"id":"v1"})"}}); }
    // A run the test drives itself; the runner lives until the next one starts.
    core::Task<void> start(AiPlan plan) {
        // Destroys the previous runner, so its task must be finished before another start.
        runner = std::make_unique<AiPlanRunner>(
            holders, token,
            [this](const std::string& key, bool ok, const std::vector<std::string>& args) { lines.push_back({key, ok, args}); },
            [this](double f, const std::string& key) { progress.emplace_back(f, key); }, services);
        return runner->run(std::move(plan));
    }
    void run(AiPlan plan) {
        auto task = start(std::move(plan));
        ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
        // Rethrows a failure of the run, which would otherwise pass unnoticed once the task is
        // done.
        task.result();
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.key);
        return out;
    }
    // Counts reports with a fraction of exactly 1.0 and an empty key: (0.5, "x"), (1.0, "x"),
    // (1.0, "") gives 1.
    int endings() const {
        int n = 0;
        for (const auto& [f, k] : progress) n += f == 1.0 && k.empty();
        return n;
    }
    // Looks in the folder the constructor set as TMPDIR, so only folders made there are counted.
    std::size_t leftFrameFolders() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir / "tmp"))
            n += e.path().filename().string().starts_with("talvo_frames_");
        return n;
    }
    // Later requests overwrite earlier ones. An empty result means either no request to the target
    // or a last one without a body.
    std::string lastBody(const std::string& target) const {
        std::string body;
        for (const auto& r : backend.log())
            if (r.target == target) body = r.body;
        return body;
    }
};

}  // namespace ai_plan_test
