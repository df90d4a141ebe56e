// The timeline canvas at 1,000, 10,000 and 100,000 clips on 8 tracks at one density (more clips
// make the timeline longer), a fifth of them audio with peaks, at 10 and 100 px/s: the redraw of
// a 1,600 × 600 viewport in the middle, 1,000 hit tests through the index beside the linear
// clipIdAt, the index rebuild, the move snap, one live move step, and a plain fill for scale. With
// overlays: 10,000 clips carrying 2,000 compositions and 5,000 clip markers, redrawn with the
// marker-flag and composition layers, and the add buttons worked out for the view, alone and in a
// scroll step with the redraw. At the widest zooms: 10,000 clips of 0.4 s end to end on V1 (a
// large project as it is restored), redrawn a scroll step at a time at 1 px/s and whole at the zoom
// that fits it.
#include <benchmark/benchmark.h>

#include <cairomm/surface.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bloc/editor/timeline/composition_ops.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/timeline/clip_menus_paint.hpp"
#include "ui/widget/editor/timeline/composition_bar_paint.hpp"
#include "ui/widget/editor/timeline/timeline_root_model.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace {

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using namespace talvo::ui::editor::timeline;

constexpr int kTracks = 8;

struct World {
    pyrane::core::VirtualEventLoop loop;
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    ClipIndex index;
    ClipViewStates views;
    std::vector<double> peaks = std::vector<double>(20000, 0.5);
    PlaybackState playback;
    Layout layout;
    double middle = 0;

    CanvasSlots slots;
    std::vector<AddButton> buttons;

    World(int clips, double pps, int compositions = 0, int markers = 0) {
        std::vector<Ptr<TimelineTrack>> tracks;
        for (int t = 0; t < kTracks; ++t) {
            TimelineTrack track;
            track.id = "t" + std::to_string(t);
            track.label = (t < 6 ? "V" : "A") + std::to_string(t + 1);
            track.kind = t < 6 ? TrackKind::video : TrackKind::audio;
            tracks.push_back(share(std::move(track)));
        }
        // Each track holds clips of 4 s with 1-s gaps: the density is the same at every size.
        std::vector<Ptr<TimelineClip>> list;
        const int perTrack = clips / kTracks;
        for (int t = 0; t < kTracks; ++t)
            for (int i = 0; i < perTrack; ++i) {
                TimelineClip c;
                c.id = "c" + std::to_string(t) + "_" + std::to_string(i);
                c.trackId = "t" + std::to_string(t);
                c.label = "Clip " + std::to_string(i);
                c.start = i * 5.0;
                c.duration = 4;
                c.path = "/m/" + c.id + ".wav";
                list.push_back(share(std::move(c)));
            }
        // Markers two to a clip and compositions at the starts of the picture clips over another,
        // spread evenly over the timeline.
        for (int m = 0, i = 0; m < markers && i < static_cast<int>(list.size()); ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * list.size() / std::max<std::size_t>(markers / 2, 1) % list.size();
            TimelineClip c = *list[at];
            c.markers = {{1, MarkerCategory::scene, "a"}, {3, MarkerCategory::todo, ""}};
            list[at] = share(std::move(c));
            m += 2;
        }
        std::vector<Ptr<TimelineComposition>> comps;
        const int carriers = 5 * perTrack;  // the first five picture tracks have one below
        for (int k = 0; k < compositions && k < carriers; ++k) {
            const int slot = static_cast<int>(static_cast<long long>(k) * carriers / compositions);
            TimelineComposition comp;
            comp.id = "comp_" + std::to_string(k);
            comp.trackId = "t" + std::to_string(slot % 5);
            comp.start = (slot / 5) * 5.0;
            comp.duration = 1;
            comps.push_back(share(std::move(comp)));
        }
        auto restored = cubit->restore(makeList(std::move(tracks)), makeList(std::move(list)), emptyList<Guide>(),
                                       makeList(std::move(comps)), emptyList<RangeMarker>());
        loop.runUntilIdle();
        cubit->setZoom(pps);
        playback.rate = 25;
        layout = layoutOf(cubit->current(), playback, 1600 + kHeaderWidth);
        index.update(cubit->current().clips, cubit->current().tracks);
        middle = perTrack * 5.0 / 2 * layout.pps;
        // The view keeps peaks for the clips of its built window, as the tracks area does.
        const Window w = builtWindow(middle, 1600, layout.pps);
        for (std::size_t row : {6u, 7u})
            index.visit(row, w.from, w.to, [&](const TimelineClip& c) { views.enter(c).peaks = peaks; });
    }
    CanvasScene scene() const {
        CanvasScene s;
        s.state = &cubit->current();
        s.layout = layout;
        s.index = &index;
        s.views = const_cast<ClipViewStates*>(&views);
        s.hOffset = middle;
        s.width = 1600;
        s.height = 600;
        if (!slots[static_cast<std::size_t>(CanvasSlot::markerFlags)].empty()) s.slots = &slots;
        return s;
    }
    // The overlay layers, as the tracks area installs them.
    void withOverlays() {
        slots[static_cast<std::size_t>(CanvasSlot::markerFlags)].push_back(
            [](const Cr& cr, const CanvasScene& s) { paintMarkerFlags(cr, s); });
        slots[static_cast<std::size_t>(CanvasSlot::compositions)].push_back(
            [this](const Cr& cr, const CanvasScene& s) { paintCompositionLayer(cr, s, buttons); });
        buttons = addButtons(*cubit, index, layout, middle / layout.pps, (middle + 1600) / layout.pps);
    }
};

World& world(int clips, double pps) {
    static std::map<std::pair<int, double>, std::unique_ptr<World>> worlds;
    auto& w = worlds[{clips, pps}];
    if (!w) w = std::make_unique<World>(clips, pps);
    return *w;
}

void BM_VisibleRedraw(benchmark::State& state) {
    World& w = world(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1600, 600);
    auto cr = Cairo::Context::create(surface);
    const CanvasScene s = w.scene();
    for (auto _ : state) {
        paintCanvas(cr, s);
        surface->flush();
    }
}

void BM_PlainFill(benchmark::State& state) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1600, 600);
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        fillRect(cr, 0, 0, 1600, 600, palette::dark);
        surface->flush();
    }
}

std::vector<std::pair<double, double>> points(const World& w) {
    std::mt19937 rng(7);
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < 1000; ++i)
        out.emplace_back(w.middle + std::uniform_real_distribution<double>(0, 1600)(rng),
                         std::uniform_real_distribution<double>(0, kTracks * w.layout.rowHeight)(rng));
    return out;
}

void BM_HitIndex(benchmark::State& state) {
    World& w = world(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    const auto pts = points(w);
    for (auto _ : state)
        for (auto [x, y] : pts)
            benchmark::DoNotOptimize(w.index.at(static_cast<std::size_t>(y / w.layout.rowHeight), x / w.layout.pps));
}

void BM_HitLinear(benchmark::State& state) {
    World& w = world(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    const auto pts = points(w);
    const auto& s = w.cubit->current();
    for (auto _ : state)
        for (auto [x, y] : pts) benchmark::DoNotOptimize(clipIdAt(*s.clips, *s.tracks, x, y, w.layout.pps, w.layout.rowHeight));
}

void BM_IndexRebuild(benchmark::State& state) {
    World& w = world(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    const auto& s = w.cubit->current();
    for (auto _ : state) {
        ClipIndex fresh;
        fresh.update(s.clips, s.tracks);
        benchmark::DoNotOptimize(fresh.rows());
    }
}

void BM_SnapMove(benchmark::State& state) {
    World& w = world(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    const auto& s = w.cubit->current();
    for (auto _ : state) {
        const auto pts = snapPoints(s, 0, "c0_0");
        benchmark::DoNotOptimize(snapMove(pts, 12.3, 4, w.layout.pps));
    }
}

// One step of a drag: the holder's live move, the index rebuilt for the new list, the visible redraw.
void BM_LiveMoveStep(benchmark::State& state) {
    World& w = world(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1600, 600);
    auto cr = Cairo::Context::create(surface);
    const int perTrack = static_cast<int>(state.range(0)) / kTracks;
    const std::string id = "c0_" + std::to_string(perTrack / 2);
    w.cubit->beginEdit();
    w.cubit->beginGesture();
    double t = perTrack / 2 * 5.0;
    bool right = true;
    for (auto _ : state) {
        t += right ? 0.2 : -0.2;
        right = !right;
        const auto& s = w.cubit->current();
        w.cubit->moveClip(id, "t0", snapMove(snapPoints(s, 0, id), t, 4, w.layout.pps));
        w.index.update(w.cubit->current().clips, w.cubit->current().tracks);
        paintCanvas(cr, w.scene());
        surface->flush();
    }
    w.cubit->endGesture();
    w.loop.runUntilIdle();
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int pps : {10, 100})
        for (int n : {1000, 10000, 100000}) b->Args({n, pps});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

World& overlaid(double pps) {
    static std::map<double, std::unique_ptr<World>> worlds;
    auto& w = worlds[pps];
    if (!w) {
        w = std::make_unique<World>(10000, pps, 2000, 5000);
        w->withOverlays();
    }
    return *w;
}

void BM_VisibleRedrawWithOverlays(benchmark::State& state) {
    World& w = overlaid(static_cast<double>(state.range(0)));
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1600, 600);
    auto cr = Cairo::Context::create(surface);
    const CanvasScene s = w.scene();
    state.counters["bars"] = static_cast<double>(
        compositionBars(*s.state, *s.index, s.layout, s.hOffset, s.hOffset + s.width).size());
    state.counters["buttons"] = static_cast<double>(w.buttons.size());
    for (auto _ : state) {
        paintCanvas(cr, s);
        surface->flush();
    }
}

// What a new state costs the composition layer before it draws: the windows of the view's clips
// (new clips), and the add buttons on them (new compositions, as while a composition is dragged).
void BM_CompositionWindowsOfTheView(benchmark::State& state) {
    World& w = overlaid(static_cast<double>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            compositionWindowsIn(*w.cubit, w.index, w.middle / w.layout.pps, (w.middle + 1600) / w.layout.pps));
}

// One scroll step as the composition layer meets it: the view moved, so the windows and buttons of
// the new span are worked out, then the canvas is drawn (1 px/s is the furthest zoom out, some
// 1,900 picture clips in view).
void BM_ScrollStepWithOverlays(benchmark::State& state) {
    World& w = overlaid(static_cast<double>(state.range(0)));
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1600, 600);
    auto cr = Cairo::Context::create(surface);
    const CanvasScene s = w.scene();
    double shift = 0;
    for (auto _ : state) {
        shift = shift > 0 ? 0 : 1;
        const double from = (w.middle + shift) / w.layout.pps, to = (w.middle + shift + 1600) / w.layout.pps;
        w.buttons = addButtonsOn(compositionWindowsIn(*w.cubit, w.index, from, to), *w.cubit, w.layout);
        paintCanvas(cr, s);
        surface->flush();
    }
    state.counters["buttons"] = static_cast<double>(w.buttons.size());
}

// The same step with each clip below found by a walk over every clip and each composition check a walk
// over every composition, as the layer did before its indexes: the reference for the step above.
void BM_ScrollStepByScan(benchmark::State& state) {
    World& w = overlaid(static_cast<double>(state.range(0)));
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1600, 600);
    auto cr = Cairo::Context::create(surface);
    const CanvasScene s = w.scene();
    const auto& st = w.cubit->current();
    double shift = 0;
    for (auto _ : state) {
        shift = shift > 0 ? 0 : 1;
        const double from = (w.middle + shift) / w.layout.pps, to = (w.middle + shift + 1600) / w.layout.pps;
        std::vector<AddButton> buttons;
        for (std::size_t row = 0; row < std::min(st.tracks->size(), w.index.rows()); ++row) {
            const auto& track = *(*st.tracks)[row];
            if (track.locked || track.kind != TrackKind::video) continue;
            w.index.visit(row, from, to, [&](const TimelineClip& c) {
                auto win = compositionWindowOf(c, *st.clips, *st.tracks);
                if (win && !w.cubit->hasCompositionIn(c.trackId, win->start, win->end))
                    buttons.push_back({c.id, {(win->start + win->end) / 2 * w.layout.pps, 0, kAddButtonSize, kAddButtonSize}});
            });
        }
        benchmark::DoNotOptimize(buttons);
        paintCanvas(cr, s);
        surface->flush();
    }
}

void BM_AddButtonsOnTheWindows(benchmark::State& state) {
    World& w = overlaid(static_cast<double>(state.range(0)));
    const auto windows = compositionWindowsIn(*w.cubit, w.index, w.middle / w.layout.pps, (w.middle + 1600) / w.layout.pps);
    for (auto _ : state) benchmark::DoNotOptimize(addButtonsOn(windows, *w.cubit, w.layout));
}

// A large project as it is restored: one track of `clips` clips of 0.4 s end to end.
struct EndToEnd {
    pyrane::core::VirtualEventLoop loop;
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    ClipIndex index;
    Layout layout;

    EndToEnd(int clips, double pps) {
        TimelineTrack track;
        track.id = "trk_1";
        track.label = "V1";
        std::vector<Ptr<TimelineClip>> list;
        for (int i = 0; i < clips; ++i) {
            TimelineClip c;
            c.id = "clip_" + std::to_string(i + 1);
            c.trackId = track.id;
            c.label = "take";
            c.path = "/m/take.webm";
            c.start = i * 0.4;
            c.duration = 0.4;
            c.sourceStart = (i % 4) * 0.4;
            list.push_back(share(std::move(c)));
        }
        auto restored = cubit->restore(makeList<TimelineTrack>({share(std::move(track))}), makeList(std::move(list)),
                                       emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
        loop.runUntilIdle();
        cubit->setViewWidth(1600);
        if (pps > 0) cubit->setZoom(pps);
        else cubit->fitToView();
        PlaybackState playback;
        playback.rate = 25;
        layout = layoutOf(cubit->current(), playback, 1600 + kHeaderWidth);
        index.update(cubit->current().clips, cubit->current().tracks);
    }
    CanvasScene scene(double offset) const {
        CanvasScene s;
        s.state = &cubit->current();
        s.layout = layout;
        s.index = &index;
        s.hOffset = offset;
        s.width = 1600;
        s.height = 600;
        return s;
    }
};

// Scroll steps of 50 px over the project at 1 px/s (arg 1000) or the whole project at the zoom that
// fits it (arg 0), 10,000 clips.
void BM_WidestZoomRedraw(benchmark::State& state) {
    static std::map<int, std::unique_ptr<EndToEnd>> made;
    auto& w = made[static_cast<int>(state.range(0))];
    if (!w) w = std::make_unique<EndToEnd>(10000, static_cast<double>(state.range(0)) / 1000);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1600, 600);
    auto cr = Cairo::Context::create(surface);
    const double last = std::max(w->layout.canvasWidth - 1600, 0.0);
    double offset = 0;
    for (auto _ : state) {
        paintCanvas(cr, w->scene(offset));
        surface->flush();
        offset = offset + 50 > last ? 0 : offset + 50;
    }
    state.counters["pps"] = w->layout.pps;
}

BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibleRedraw)->Apply(sizes);
BENCHMARK(BM_HitIndex)->Apply(sizes);
BENCHMARK(BM_HitLinear)->Apply(sizes);
BENCHMARK(BM_IndexRebuild)->Apply(sizes);
BENCHMARK(BM_SnapMove)->Apply(sizes);
BENCHMARK(BM_LiveMoveStep)->Apply(sizes);
BENCHMARK(BM_VisibleRedrawWithOverlays)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositionWindowsOfTheView)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddButtonsOnTheWindows)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStepWithOverlays)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStepByScan)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidestZoomRedraw)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
