// The editor frame's work on the UI thread, at 1,000 and 10,000 clips.
// - An autosave's UI-thread part (the holders' document, sharing their lists) beside the worker's
//   part (its tree and text). Goal: the UI-thread part under 1 ms.
// - One pass of the frame's listeners over a new timeline state (a guide added): the same at both
//   sizes, since a listener compares lists by identity and never walks them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/platform/app_preferences.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/project_store.hpp"
#include "service/project/store_files.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/view/editor_scaffold_model.hpp"

using namespace talvo;
namespace tl = talvo::bloc::editor::timeline;

namespace {

// The recovery copies the sessions write go to a folder of the run's own, never the user's.
struct DataFolder {
    std::filesystem::path root;
    DataFolder() {
        char pattern[] = "/tmp/ui_shell_bench_XXXXXX";
        root = ::mkdtemp(pattern);
        project::AppDataDir::supportRoot = [r = root] { return r; };
    }
    ~DataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

struct Session {
    DataFolder data;
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::unique_ptr<ui::support::EditorHolders> holders;
    std::unique_ptr<ui::view::EditorScaffoldModel> model;

    explicit Session(int clips) {
        ui::support::HolderDeps deps;
        deps.preferences = std::make_shared<platform::AppPreferences>();
        deps.loop = &loop;
        holders = std::make_unique<ui::support::EditorHolders>(deps);
        auto& timeline = holders->timeline();
        bloc::editor::TimelineTrack track;
        track.id = "v1";
        track.label = "V1";
        std::vector<tl::Ptr<bloc::editor::TimelineClip>> list;
        for (int i = 0; i < clips; ++i) {
            bloc::editor::TimelineClip c;
            c.id = "c" + std::to_string(i);
            c.trackId = "v1";
            c.label = "clip " + std::to_string(i);
            c.start = i * 2.0;
            c.duration = 2;
            c.path = "/media/take_" + std::to_string(i % 50) + ".mov";
            list.push_back(std::make_shared<const bloc::editor::TimelineClip>(std::move(c)));
        }
        auto restoring = timeline.restore(std::make_shared<const std::vector<tl::Ptr<bloc::editor::TimelineTrack>>>(
                                              std::vector{std::make_shared<const bloc::editor::TimelineTrack>(track)}),
                                          std::make_shared<const std::vector<tl::Ptr<bloc::editor::TimelineClip>>>(list),
                                          tl::emptyList<tl::Guide>(), tl::emptyList<bloc::editor::TimelineComposition>(),
                                          tl::emptyList<tl::RangeMarker>());
        loop.runUntil([&] { return restoring.done(); });
        ui::view::ScaffoldPorts ports{*holders, deps.preferences, loop};
        ports.afterNextFrame = [this](std::function<void()> f) { loop.post(std::move(f)); };
        ports.clock = [] { return std::int64_t{1}; };
        model = std::make_unique<ui::view::EditorScaffoldModel>(std::move(ports));
        model->start();
        loop.runUntil([&] { return model->started().done(); });
        loop.runUntilIdle();
    }
    ~Session() {
        model->teardown();
        holders->close();
        // Every write must have come back before the loop its answers go to is gone.
        auto writing = ui::view::EditorScaffoldModel::lastTeardownWrite();
        loop.runUntil([&] { return writing.done() && project::detail::lanes().tails.empty(); });
        loop.runUntilIdle();
    }
};

void autosaveUiThread(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto snapshot = s.model->snapshot();
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetLabel(std::to_string(s.holders->timeline().current().clips->size()) + " clips");
}

void autosaveWorker(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    const auto snapshot = s.model->snapshot();
    for (auto _ : state) {
        auto text = project::store::dump(snapshot.toJson());
        benchmark::DoNotOptimize(text);
    }
}

void listenerPass(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    double at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each change restarts the 2-s autosave timer; moving 1 s on keeps it from ever firing while
        // the cancelled ones fall due and go.
        s.loop.advance(std::chrono::seconds(1));
        s.holders->timeline().addGuide(at += 0.5);
        state.ResumeTiming();
        s.loop.runUntilIdle();
    }
}

}  // namespace

BENCHMARK(autosaveUiThread)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(autosaveWorker)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(listenerPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
