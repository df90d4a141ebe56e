// The transcript list at 10,000 segments beside a plain Gtk::ListBox of 10,000 labels, in a window
// of the dialog's content size (480 × 440): the time from building the list to its first drawn
// frame (goal under 100 ms), and from the holder dropping one segment to the redrawn frame (goal
// under 16 ms).
// It needs a display: run it through tools/with-xvfb.sh.
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bloc/editor/transcript_cubits.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_list.hpp"
#include "gtk_drawn.hpp"

namespace {

namespace be = talvo::bloc::editor;
using talvo::ui::editor::TranscriptList;
using talvo::ui::editor::TranscriptListOptions;

constexpr int kSegments = 10000;

// Segments start every 2 s and last 1.5 s, leaving a gap of half a second: segment 3 runs from 6 s
// to 7.5 s. The result is shared, so the benchmarks build it once, outside their timing.
be::SegmentList segments(int count) {
    auto out = std::make_shared<std::vector<be::TranscriptSegment>>();
    for (int i = 0; i < count; ++i) {
        be::TranscriptSegment s;
        s.start = i * 2.0;
        s.end = i * 2.0 + 1.5;
        s.text = "Segment " + std::to_string(i) + ": and then we talked about the weather for a while";
        out->push_back(std::move(s));
    }
    return out;
}

struct Window {
    Gtk::Window window;
    Window() {
        window.set_default_size(480, 440);
        window.move(0, 0);
    }
};

// Returns fractional seconds, the unit SetIterationTime() expects.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_TranscriptListFirstFrame(benchmark::State& state) {
    const auto all = segments(kSegments);
    for (auto _ : state) {
        Window w;
        const auto start = std::chrono::steady_clock::now();
        // Gtk::manage hands the list to the window it is added to, so it is destroyed with w at
        // the end of the iteration, after the time has been recorded.
        auto* list = Gtk::manage(new TranscriptList(TranscriptListOptions{.deletable = true, .dividers = true},
                                                    [](std::size_t, const be::TranscriptSegment&) {}));
        // Filled before the window is shown, so the first drawn frame already has the segments and
        // no empty frame is measured.
        list->setSegments(all);
        w.window.add(*list);
        w.window.show_all();
        untilDrawn(*list);
        state.SetIterationTime(seconds(start));
    }
}

void BM_ListBoxFirstFrame(benchmark::State& state) {
    const auto all = segments(kSegments);
    for (auto _ : state) {
        Window w;
        const auto start = std::chrono::steady_clock::now();
        auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
        auto* box = Gtk::manage(new Gtk::ListBox());
        // The plain way to compare with: one real label per segment, each wrapped by the ListBox
        // in a row of its own. Creating these 10,000 widgets is part of the measured time.
        for (const auto& s : *all) box->append(*Gtk::manage(new Gtk::Label(s.text)));
        scroller->add(*box);
        w.window.add(*scroller);
        w.window.show_all();
        untilDrawn(*box);
        state.SetIterationTime(seconds(start));
    }
}

// The delete as the dialog makes it: the holder drops the segment (shifting the later ones) and the
// list, following the holder, draws the new state.
void BM_TranscriptListDeleteRedraw(benchmark::State& state) {
    const auto all = segments(kSegments);
    Window w;
    be::TranscriptCubit transcript;
    TranscriptList list(TranscriptListOptions{.deletable = true, .dividers = true},
                        [](std::size_t, const be::TranscriptSegment&) {});
    // The callback refers to the list, so the subscription is declared after it and is released
    // first when the function ends.
    auto following = transcript.listen([&](const be::SegmentList& now) { list.setSegments(now); });
    transcript.setSegments(*all);
    // Gives the list the holder's current state directly, so the first draw does not depend on the
    // listener having run.
    list.setSegments(transcript.state());
    w.window.add(list);
    w.window.show_all();
    // Waits for the full list to be on screen, so the first sample does not include the initial
    // layout.
    untilDrawn(list);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Removing index 0 is the heaviest case for the holder, since all 9,999 remaining segments
        // come after it.
        transcript.removeAt(0);
        untilDrawn(list);
        state.SetIterationTime(seconds(start));
        state.PauseTiming();
        // Restores the full list, so each sample deletes from 10,000 segments and not from a
        // shrinking list. The time was already set above, so this refill is not in it.
        transcript.setSegments(*all);
        // Lets the refill's redraw finish here; otherwise it could be counted in the next
        // iteration.
        untilDrawn(list);
        state.ResumeTiming();
    }
}

void BM_ListBoxDeleteRedraw(benchmark::State& state) {
    const auto all = segments(kSegments);
    Window w;
    Gtk::ScrolledWindow scroller;
    Gtk::ListBox box;
    for (const auto& s : *all) box.append(*Gtk::manage(new Gtk::Label(s.text)));
    scroller.add(box);
    w.window.add(scroller);
    w.window.show_all();
    untilDrawn(box);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Removes the first row directly from the widget, with no holder in between, so this
        // sample covers only the ListBox's own work and the redraw.
        box.remove(*box.get_row_at_index(0));
        untilDrawn(box);
        state.SetIterationTime(seconds(start));
        state.PauseTiming();
        // Puts the first segment's label back on top, which returns the box to 10,000 rows in the
        // original order before the next sample.
        box.prepend(*Gtk::manage(new Gtk::Label((*all)[0].text)));
        // New GTK 3 widgets start hidden, so without this call the restored label would not appear
        // and later samples would lay out fewer visible rows.
        box.show_all();
        untilDrawn(box);
        state.ResumeTiming();
    }
}

// Iteration counts are fixed so that the library does not choose them itself; the plain ListBox
// versions get fewer, 3 against 10 and 5 against 50.
BENCHMARK(BM_TranscriptListFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ListBoxFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TranscriptListDeleteRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ListBoxDeleteRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before any window is made, and before the benchmark library reads the arguments,
    // because GTK removes the options it recognises.
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
