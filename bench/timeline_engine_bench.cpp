// The timeline on an engine project: mirroring a described sequence of 10,000 clips (parse,
// projection, emit) beside nlohmann parsing the same bytes, and a one-clip move at 1,000 and
// 10,000 clips with each stage timed on its own (layouts, diff, projection) and as a whole over the
// recording engine (whose apply copies its JSON document, so that stage stands for no real engine).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bloc/editor/timeline/mirror_projection.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "service/engine/edits.hpp"
#include "tests/support/recording_engine.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::Json;

namespace {

// Both values go into the JSON as the engine writes them: the tick count as a number, the rate as
// a string.
Json time(std::int64_t ticks) { return {{"ticks", ticks}, {"rate", "25"}}; }

// A sequence of four tracks holding n clips, as the engine describes it.
Json describedSequence(int n) {
    Json tracks = Json::array();
    for (int t = 0; t < 4; ++t) {
        Json clips = Json::array();
        // Track t takes every fourth clip beginning at t, so clip i lands on track i % 4 and no id
        // appears twice.
        for (int i = t; i < n; i += 4) {
            // The integer division gives the clip's place on its own track: clip 9 is the third on
            // track 1, 9 / 4 = 2, so it starts at tick 100. With a duration of 50 the clips of a
            // track lie end to end.
            const std::int64_t start = (i / 4) * 50;
            clips.push_back({{"id", "clp_" + std::to_string(i)},
                             {"label", ""},
                             {"source", {{"source", "src_" + std::to_string(i % 50)}}},
                             {"timeline", {{"start", time(start)}, {"duration", time(50)}}},
                             {"source_range", {{"start", time(12)}, {"duration", time(50)}}},
                             {"time_map", {{"constant", "1"}}},
                             {"gain", {{"static", 1.0}}},
                             {"transition", nullptr},
                             {"effects", Json::array()}});
        }
        tracks.push_back({{"id", "trk_" + std::to_string(t)}, {"name", "T" + std::to_string(t)},
                          {"kind", t < 2 ? "audio" : "video"}, {"clips", std::move(clips)}});
    }
    return {{"id", "seq_0"}, {"tracks", std::move(tracks)}, {"markers", Json::array()}};
}

// Describes src_0 to src_49, the ids describedSequence reaches with i % 50, so the two bounds must
// change together. Each path hangs on root "m0", which project() places at /media.
Json overviewOf() {
    Json sources = Json::array();
    for (int i = 0; i < 50; ++i)
        sources.push_back({{"id", "src_" + std::to_string(i)}, {"label", "take"},
                           {"parts", Json::array({{{"path", "take_" + std::to_string(i) + ".mp4"}, {"root", "m0"}}})}});
    return {{"sources", std::move(sources)}, {"generators", Json::array()}};
}

// The input only points at the arguments and at the local notes, so all of them have to stay alive
// until projectTimeline returns.
TimelineState project(const Json& sequence, const Json& overview, const TimelineState& previous) {
    InterfaceState notes;
    ProjectionInput in;
    in.previous = &previous;
    in.notes = &notes;
    in.overview = &overview;
    in.places = {{"m0", "/media"}};
    in.sequence = {&sequence, nullptr};
    return projectTimeline(in);
}

// The text is made before the loop, so writing the JSON is not timed. It is the same text
// BM_Mirror10k reads, which makes the two byte rates comparable.
void BM_NlohmannParse10k(benchmark::State& state) {
    const std::string text = describedSequence(10000).dump();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse10k)->Unit(benchmark::kMillisecond);

void BM_Mirror10k(benchmark::State& state) {
    const std::string text = describedSequence(10000).dump();
    const Json overview = overviewOf();
    // Stays at its defaults, so each round projects against the same empty state and not against
    // the last result.
    const TimelineState previous;
    for (auto _ : state) {
        const Json sequence = talvo::json::parse(text);
        auto next = std::make_shared<const TimelineState>(project(sequence, overview, previous));
        benchmark::DoNotOptimize(next);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Mirror10k)->Unit(benchmark::kMillisecond);

// The sequence is parsed JSON already when the loop starts. At 10,000 clips the gap to
// BM_Mirror10k is therefore the parse and the shared state.
void BM_Projection(benchmark::State& state) {
    const Json sequence = describedSequence(static_cast<int>(state.range(0)));
    const Json overview = overviewOf();
    const TimelineState previous;
    for (auto _ : state) benchmark::DoNotOptimize(project(sequence, overview, previous));
}
BENCHMARK(BM_Projection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A cubit on the recording engine holding n clips, and the engine.
struct OnEngine {
    // Declared before the cubit, which takes it by reference: members are built in this order and
    // destroyed in reverse.
    pyrane::core::VirtualEventLoop loop;
    std::shared_ptr<talvo::testing::RecordingEngine> engine = std::make_shared<talvo::testing::RecordingEngine>();
    TimelineCubit cubit{nullptr, loop};

    explicit OnEngine(int n) {
        auto begun = cubit.begin(engine, engine);
        std::vector<Ptr<TimelineClip>> clips;
        for (int i = 0; i < n; ++i) {
            TimelineClip c;
            c.id = "c" + std::to_string(i);
            c.trackId = i % 2 ? "v1" : "a1";
            // Even clips go to a1 and odd ones to v1, in pairs with one start: clips 6 and 7 both
            // begin at 6 s. At 2 s each, a track has no gap and no overlap.
            c.start = (i / 2) * 2.0;
            c.duration = 2;
            c.path = "/media/take_" + std::to_string(i % 50) + ".mp4";
            clips.push_back(share(std::move(c)));
        }
        auto restored = cubit.restore(emptyList<TimelineTrack>(), makeList(std::move(clips)), emptyList<Guide>(),
                                      emptyList<TimelineComposition>(), emptyList<RangeMarker>());
        // The restore has to finish within the call and keep every clip; otherwise the numbers
        // would describe a smaller project, so the run stops.
        if (!restored.done() || cubit.current().clips->size() != static_cast<std::size_t>(n)) std::abort();
    }
    // Copies the list of pointers and replaces only the last one, so the cubit's own clips stay as
    // they are. There must be at least one clip, as back() on an empty list is undefined.
    List<TimelineClip> moved() const {
        std::vector<Ptr<TimelineClip>> clips = *cubit.current().clips;
        // The last clip of its track, one second later: free room on the engine.
        clips.back() = share(clips.back()->copyWith({.start = clips.back()->start + 1}));
        return makeList(std::move(clips));
    }
};

void BM_MoveLayouts(benchmark::State& state) {
    OnEngine e(static_cast<int>(state.range(0)));
    const auto clips = e.moved();
    for (auto _ : state) benchmark::DoNotOptimize(e.cubit.layoutsOf(*clips));
}
BENCHMARK(BM_MoveLayouts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MoveDiff(benchmark::State& state) {
    OnEngine e(static_cast<int>(state.range(0)));
    const auto before = e.cubit.layoutsOf(*e.cubit.current().clips);
    const auto after = e.cubit.layoutsOf(*e.moved());
    // A constant id, so that making ids adds next to nothing to the diff's time.
    auto id = [] { return std::string("fx_x"); };
    for (auto _ : state) {
        auto commands = talvo::service::engine::Edits::reconcile(after, before, e.cubit.grid(), id, id);
        // One moved clip must give exactly one command; any other count means a different diff is
        // being timed.
        if (commands.size() != 1) std::abort();
        benchmark::DoNotOptimize(commands);
    }
}
BENCHMARK(BM_MoveDiff)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The whole commit: layouts, diff, the recording engine's apply and poll, projection and emit.
void BM_MoveCommit(benchmark::State& state) {
    // One cubit serves all rounds. moved() reads its present state each time, so every commit is
    // asked for a further second's shift and not for the list it was given before.
    OnEngine e(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Copying the n pointers belongs to the setup, not to the commit, so the clock is stopped
        // for it.
        state.PauseTiming();
        const auto clips = e.moved();
        state.ResumeTiming();
        e.cubit.commit(clips, {});
    }
}
BENCHMARK(BM_MoveCommit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
