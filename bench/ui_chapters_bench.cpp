// The chapters tool's result list: building it for 1,000 chapters against 10, each time up to its
// first drawn frame in a window of the dialog's content width.
// It needs a display: run it through tools/with-xvfb.sh.
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <string>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/widget/editor/dialogs/analysis/chapters_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/chapters_list.hpp"
#include "gtk_drawn.hpp"

namespace {

namespace be = talvo::bloc::editor;
namespace ed = talvo::ui::editor;
namespace support = talvo::ui::support;

// The list never asks for a file or shows a message: these stand-ins answer nothing.
struct NoFilesForBench : support::FilePicker {
    pyrane::core::Task<std::optional<std::string>> openFile(support::OpenFileRequest) override { return none(); }
    pyrane::core::Task<std::optional<std::string>> saveFile(support::SaveFileRequest) override { return none(); }
    pyrane::core::Task<std::optional<std::string>> pickFolder(std::string) override { return none(); }
    static pyrane::core::Task<std::optional<std::string>> none() {
        return pyrane::core::Task<std::optional<std::string>>::fromValue(std::nullopt);
    }
};
struct NoMessagesForBench : support::MessageBar {
    void show(const std::string&) override {}
};

void BM_ChapterListFirstFrame(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    pyrane::core::VirtualEventLoop loop;
    be::TimelineCubit timeline{nullptr, loop};
    NoFilesForBench files;
    NoMessagesForBench messages;
    auto model = std::make_shared<ed::ChaptersModel>(timeline, std::vector<be::TranscriptSegment>{},
                                                     support::AnalysisServices{}, ed::ChaptersPorts{files, messages});
    // Both lists are filled in step, so index i means the same chapter in each. With i = 2 the
    // chapter starts at 120 s and both titles read "Chapter 3".
    for (std::size_t i = 0; i < count; ++i) {
        model->chapters.push_back({i * 60.0, "Chapter " + std::to_string(i + 1)});
        model->titles.push_back("Chapter " + std::to_string(i + 1));
    }
    for (auto _ : state) {
        // A new window per iteration makes every sample a real first frame. It is built before the
        // clock starts and destroyed after the time is recorded, so neither cost is counted.
        Gtk::Window window;
        window.set_default_size(480, 320);
        const auto start = std::chrono::steady_clock::now();
        auto* list = ed::detail::chapterList(model);
        window.add(*list);
        window.show_all();
        // The clock may be read only after this wait; stopping at show_all() would leave out the
        // drawing.
        untilDrawn(*list);
        // UseManualTime() below reports this value instead of the loop's own timing, so every
        // iteration has to set it.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["chapters"] = static_cast<double>(count);
}

BENCHMARK(BM_ChapterListFirstFrame)->Arg(10)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // GTK must be initialised before a benchmark creates a window. It also takes its own options
    // out of argc and argv before the benchmark library parses what is left.
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
