// One EQ handle move over a timeline of 100, 1,000 and 10,000 clips: the live gain and shape
// writes through the local timeline holder, the dialog's read of its record and the curve paint
// at 360 × 150; beside it, one copy of the clip list of the same size. Measured, not asserted.
#include <benchmark/benchmark.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <memory>
#include <string>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_paint.hpp"

namespace {

namespace be = talvo::bloc::editor;
using namespace talvo::ui::editor;

constexpr double kW = 360, kH = 150;

// Builds back-to-back 2-s clips on one track, so clip 3 covers 6 s to 8 s. Both the clips and the
// list are shared as const, which lets a list be passed on without copying its clips.
be::List<be::TimelineClip> clips(int count) {
    std::vector<be::Ptr<be::TimelineClip>> out;
    for (int i = 0; i < count; ++i) {
        be::TimelineClip c;
        c.id = "c" + std::to_string(i);
        c.trackId = "a1";
        c.label = c.id;
        c.start = i * 2.0;
        c.duration = 2;
        c.path = "/media/" + c.id + ".wav";
        out.push_back(std::make_shared<const be::TimelineClip>(std::move(c)));
    }
    return std::make_shared<const std::vector<be::Ptr<be::TimelineClip>>>(std::move(out));
}

void HandleMove(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    be::TimelineCubit timeline(nullptr, loop);
    const int count = static_cast<int>(state.range(0));
    timeline.commit(clips(count), {.clearSelection = true});
    // Picks the clip in the middle of the list, c50 of 100, so a search from either end has to
    // pass about half the clips.
    const std::string id = "c" + std::to_string(count / 2);
    EqWriter writer(timeline, true, id);
    detail::EqCurveEditorState editor;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kW, kH);
    auto cr = Cairo::Context::create(surface);
    // The drag begins exactly on the mid band's handle as placed for default values, at the same
    // size that is later passed to moveTo() and the paint.
    const auto start = eqHandle(EqValues{}, be::EqBand::mid, kW, kH);
    editor.begin(EqValues{}, start.x, start.y, kW, kH);
    // Opened once before the loop and closed once after it, so the whole run is a single drag and
    // no iteration pays for starting or ending one.
    writer.beginGesture();
    double x = start.x;
    for (auto _ : state) {
        // Moves 1 px a frame and returns to 40 after passing 320, so x changes on every iteration
        // and the handle stays within the 360-px width.
        x = x > kW - 40 ? 40 : x + 1;
        const auto move = *editor.moveTo(x, kH / 3, kW, kH);
        writer.setGain(move.band, move.gain, true);
        writer.setFreq(move.band, move.frequency, true);
        // Read back after both writes, so the curve is painted from what the timeline now holds
        // and not from the move itself.
        const auto record = eqRecord(timeline.current(), true, id);
        detail::paintEqCurve(cr, kW, kH, record->values, move.band);
        surface->flush();
        // Run inside the timed body, so work the writes queue on the loop is charged to this move
        // and does not pile up.
        loop.runUntilIdle();
    }
    writer.endGesture();
    timeline.close();
}

void ClipListCopy(benchmark::State& state) {
    const auto list = clips(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Copies the shared pointers and raises their reference counts; the clips themselves are
        // not duplicated. Freeing the copy at the end of the body is timed too.
        auto copy = *list;
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(HandleMove)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ClipListCopy)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
