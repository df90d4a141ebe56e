// The issues list at 1,000 cards when a new page of 20 arrives: appending the page beside building
// the whole list again, each with the layout and drawing that follow. Run through tools/with-xvfb.sh.
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/module/management/issues_view.hpp"

namespace mg = pyrane::module::management;

namespace {

std::vector<pyrane::model::Issue> issues(std::size_t count) {
    std::vector<pyrane::model::Issue> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].description = "Reported issue number " + std::to_string(i) + " with a description of some length";
        out[i].status = static_cast<pyrane::model::IssueStatus>(i % 4);
        if (i % 2) out[i].appVersion = "1.4." + std::to_string(i % 10);
    }
    return out;
}

void settle() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

struct Stage {
    pyrane::core::Context context;
    Gtk::Window window;
    Gtk::ScrolledWindow scroll;
    mg::IssueCardList list{context, {}};
    Stage() {
        window.set_default_size(1024, 768);
        scroll.add(list);
        window.add(scroll);
        window.show_all();
        settle();
    }
};

void run(benchmark::State& state, bool rebuild) {
    static Stage& stage = *new Stage;  // outlives the toolkit: never torn down after it
    const auto first = issues(1000);
    const auto more = issues(1020);
    for (auto _ : state) {
        state.PauseTiming();
        stage.list.show(first, true, 968);
        settle();
        state.ResumeTiming();
        stage.list.show(more, rebuild, 968);
        settle();
        benchmark::DoNotOptimize(stage.list.shown());
    }
}

void BM_IssuesAppendPage(benchmark::State& state) { run(state, false); }
void BM_IssuesRebuildAll(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_IssuesAppendPage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_IssuesRebuildAll)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
