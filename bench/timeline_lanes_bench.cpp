// The automation lanes at their worst usual sizes: a 10-minute video clip at 300 px/s (180,000 px
// wide) whose three keyframe lanes hold a keyframe a second, redrawn in a 1,600-px viewport in its
// middle beside the same lanes sampled over the whole clip and a plain fill of the viewport; and
// a 10-minute audio clip's envelope of a point a frame beside its whole line.
#include <benchmark/benchmark.h>

#include <cairomm/surface.h>

#include <memory>
#include <string>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/engine/catalog.hpp"
#include "ui/widget/editor/timeline/envelope_lane_paint.hpp"
#include "ui/widget/editor/timeline/tracks_area_paint.hpp"

namespace {

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using namespace talvo::ui::editor::timeline;

constexpr double kMinutes = 10;
// Given to the cubit as its zoom and also used directly by the whole-clip benchmarks, so both
// kinds work from one scale.
constexpr double kPps = 300;
constexpr double kViewport = 1600;

// The project all four benchmarks share. The layout and the index are taken from the cubit's state
// once, at the end of the constructor, so a later change to the cubit would leave them behind.
struct World {
    pyrane::core::VirtualEventLoop loop;
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    ClipIndex index;
    ClipViewStates views;
    Layout layout;
    std::set<std::string> panLanes;
    double middle = 0;

    World() {
        // Has to come before effectDefById below, whose result is dereferenced unchecked. The
        // three animatable parameters are what the keyframe lanes are made from.
        installEngineEffects(talvo::service::engine::EngineCatalog::fromJson(talvo::json::Json::parse(R"({"effects": [
          {"id": "bench.grade", "name_key": "Grade", "params": [
            {"id": "a", "type": "scalar", "name_key": "Amount", "default": 0.5, "min": 0, "max": 1, "animatable": true},
            {"id": "b", "type": "scalar", "name_key": "Balance", "default": 0, "min": -1, "max": 1, "animatable": true},
            {"id": "c", "type": "scalar", "name_key": "Contrast", "default": 1, "min": 0, "max": 2, "animatable": true}]}]})")));
        const double seconds = kMinutes * 60;
        TimelineClip video;
        video.id = "v";
        video.trackId = "v1";
        video.label = "Long take";
        video.duration = seconds;
        ClipEffectInstance fx = ClipEffectInstance::fromDef(*effectDefById("bench.grade"));
        // These ids must match the parameters in the JSON above; each gets the same curve of 600
        // keys.
        for (const char* id : {"a", "b", "c"}) {
            std::vector<Keyframe> keys;
            // One key per second at frame s * 25. The value climbs in steps over seven keys, from
            // 0.5 - 0.4 = 0.1 at s % 7 = 0 to 0.9 at 6, which lies inside the range of all three
            // parameters. The interpolation changes from key to key with the same remainder.
            for (int s = 0; s < seconds; ++s)
                keys.push_back({s * 25, 0.5 + 0.4 * ((s % 7) - 3) / 3.0, static_cast<KeyInterp>(s % 7), 3, 0.1, -3, -0.1});
            fx = fx.withParam(id, Keyframes(std::move(keys)));
        }
        video.effects.push_back(std::move(fx));
        TimelineClip audio;
        audio.id = "a";
        audio.trackId = "a1";
        audio.label = "Long tone";
        audio.duration = seconds;
        // 600 s at 25 frames make 15,000 points. The gain is a sawtooth of 50 frames, from 0.5 at
        // its first frame to 1.48 at its last.
        for (int f = 0; f < seconds * 25; ++f) audio.gainEnv.push_back({static_cast<double>(f), 1 + 0.5 * ((f % 50) - 25) / 25.0});
        cubit->commit(makeList<TimelineClip>({share(std::move(video)), share(std::move(audio))}), {});
        cubit->setZoom(kPps);
        PlaybackState playback;
        playback.rate = 25;
        // The width handed to the layout includes the track headers, while the scene below is only
        // kViewport wide.
        layout = layoutOf(cubit->current(), playback, kViewport + kHeaderWidth);
        index.update(cubit->current().clips, cubit->current().tracks);
        // 300 s * 300 px/s = 90,000 px.
        middle = seconds / 2 * kPps;
        panLanes.insert("a2");
    }
    // The scene points at the state, the index and the views held here, so it must not outlive the
    // World; the layout is copied.
    CanvasScene scene() const {
        CanvasScene s;
        s.state = &cubit->current();
        s.layout = layout;
        s.index = &index;
        // The scene wants a mutable pointer, while this method is const. Writing through it is
        // defined because the World itself is not a const object.
        s.views = const_cast<ClipViewStates*>(&views);
        s.hOffset = middle;
        s.width = kViewport;
        s.height = layout.rowsHeight;
        return s;
    }
};

// Built on the first call and then kept. Every benchmark calls it ahead of its loop, so the
// construction is never timed, however often the library reruns a function to settle its iteration
// count.
World& world() {
    static World w;
    return w;
}

// The lanes layer as the canvas runs it: only the visible span.
void BM_LanesInView(benchmark::State& state) {
    World& w = world();
    const CanvasScene s = w.scene();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(kViewport), static_cast<int>(s.height));
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        paintLanes(cr, s, {&w.panLanes, std::nullopt});
        // Has cairo complete pending drawing inside the timed round.
        surface->flush();
    }
}

// The same keyframe lanes with every sample of the clip, as a painter without the window would.
void BM_KeyframeLanesWholeClip(benchmark::State& state) {
    World& w = world();
    const auto clip = w.cubit->clip("v");
    const auto lanes = videoLanes(*clip);
    const double W = clip->duration * kPps, H = w.layout.rowHeight - 20;
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(kViewport), static_cast<int>(H));
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        // Filled anew each round, so the sampling of the curves is timed along with the painting.
        KeyframeLanePaint p;
        // Puts the clip's middle at the surface's left edge, the same position as the scene's
        // hOffset. Only 1,600 of the 180,000 px land on the surface.
        p.x = -w.middle, p.W = W, p.H = H;
        p.faint = faintCurves(*clip, lanes, 0, kPps, 25, H, W);
        const auto g = keyframeGeometry(lanes[0], kPps, 25, H);
        // Dereferenced without a check: the lane has a curve because the World gave each parameter
        // keyframes.
        const Keyframes& keys = *laneCurve(*clip, lanes[0]);
        p.curve = curveSamples(keys, g, W, 2);
        p.keys = keyDots(keys, g);
        p.handles = handleDots(keys, g);
        paintKeyframeLane(cr, p);
        surface->flush();
    }
}

void BM_EnvelopeWholeLine(benchmark::State& state) {
    World& w = world();
    const auto clip = w.cubit->clip("a");
    const double W = clip->duration * kPps, H = w.layout.rowHeight - 20;
    const LaneGeometry g{kPps, 25, H, 0, 2};
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(kViewport), static_cast<int>(H));
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        // The line and the dots are built from all 15,000 points in each round, though most of
        // them fall outside the surface.
        EnvelopeLanePaint p{-w.middle, 0, W, H, laneSpec(AutoLane::volume), envelopeLine(clip->gainEnv, g, W),
                            envelopeDots(clip->gainEnv, g)};
        paintEnvelopeLane(cr, p);
        surface->flush();
    }
}

// Fills a surface of the size BM_LanesInView draws on, so the two times can be set against each
// other directly. The World is needed only for that height.
void BM_PlainFill(benchmark::State& state) {
    World& w = world();
    const CanvasScene s = w.scene();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(kViewport), static_cast<int>(s.height));
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        fillRect(cr, 0, 0, kViewport, s.height, palette::dark);
        surface->flush();
    }
}

}  // namespace

BENCHMARK(BM_LanesInView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyframeLanesWholeClip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeWholeLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
