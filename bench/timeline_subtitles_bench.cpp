// The subtitle lane with 5,000 cues of 2 s every 3 s (about four hours): a redraw of a 1,600-px
// viewport in the middle at 10 and at 300 px/s, beside the same lane with every cue drawn (no
// window) and the hit test of one pointer position.
#include <benchmark/benchmark.h>

#include <cairomm/surface.h>

#include <string>
#include <vector>

#include "ui/widget/editor/timeline/subtitle_lane_model.hpp"
#include "ui/widget/editor/timeline/subtitle_lane_paint.hpp"

namespace {

using namespace talvo::ui::editor::timeline;
using talvo::bloc::editor::SubtitleCue;

constexpr double kViewport = 1600;

const std::vector<SubtitleCue>& cues() {
    static const std::vector<SubtitleCue> list = [] {
        std::vector<SubtitleCue> out;
        for (int i = 0; i < 5000; ++i) {
            SubtitleCue c;
            c.start = i * 3.0;
            c.end = c.start + 2;
            c.text = "Line " + std::to_string(i) + " of the dialogue,\nsecond row";
            out.push_back(std::move(c));
        }
        return out;
    }();
    return list;
}

CanvasScene sceneAt(double pps, double offset, double width) {
    CanvasScene s;
    s.layout.pps = pps;
    s.width = width;
    s.height = 60;
    s.hOffset = offset;
    return s;
}

void redraw(benchmark::State& state, double pps, bool whole) {
    const double middle = cues().size() * 3.0 * pps / 2;
    const double width = whole ? cues().size() * 3.0 * pps + 10 : kViewport;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(kViewport), 60);
    auto cr = Cairo::Context::create(surface);
    const std::set<std::size_t> selected{2500};
    // The whole lane: every block, drawn on the same small surface (cairo cuts the pixels).
    const CanvasScene scene = sceneAt(pps, whole ? 0 : middle, width);
    for (auto _ : state) {
        paintSubtitleLane(cr, scene, {&cues(), &selected, 10, 38, 1});
        surface->flush();
    }
}

void BM_ViewportAt10(benchmark::State& s) { redraw(s, 10, false); }
void BM_ViewportAt300(benchmark::State& s) { redraw(s, 300, false); }
void BM_EveryCueAt10(benchmark::State& s) { redraw(s, 10, true); }

void BM_HitTest(benchmark::State& state) {
    const double x = cues().size() * 3.0 * 300 / 2 + 40;
    for (auto _ : state) benchmark::DoNotOptimize(cueAt(cues(), 300, 0, 38, x, 19));
}

}  // namespace

BENCHMARK(BM_ViewportAt10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewportAt300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryCueAt10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
