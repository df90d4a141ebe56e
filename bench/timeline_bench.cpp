// The timeline state holder on a 10,000-clip timeline against one copy of its clip list, the edit
// operations a user hits most (a live move step, ripple delete, the razor, range removal, auto-duck)
// on it, keyframe evaluation per interpolation, and the clip JSON against nlohmann's own dump and parse.
#include <benchmark/benchmark.h>

#include "bloc/editor/timeline_cubit.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::Json;

namespace {

// Synthetic timelines are built once per benchmark, outside the timed loop, and each cubit
// benchmark loads its own into a cubit driven by a virtual event loop. Timed bodies drain that
// loop with `runUntilIdle`, so the work an operation queues is counted with it and does not pile
// up across iterations. Edits that would change the timeline for the next iteration go through
// `timedEdit`, which undoes them off the clock. The JSON benchmarks share `snapshotJson` so that
// they handle the same document, and the keyframe benchmark needs no timeline at all.
constexpr int kClips = 10000;

// Four clips share each 2 s slot, one per track, so every track is filled end to end: 10,000 / 4 =
// 2,500 slots, or 5,000 s. For example, clip_5000 has 5000 % 4 = 0 and 5000 / 4 = 1250, which puts
// it on v2 at 2500 s.
List<TimelineClip> bigTimeline() {
    std::vector<Ptr<TimelineClip>> clips;
    clips.reserve(kClips);
    const char* tracks[] = {"v2", "v1", "a1", "a2"};
    for (int i = 0; i < kClips; ++i) {
        TimelineClip c;
        c.id = "clip_" + std::to_string(i);
        c.trackId = tracks[i % 4];
        c.label = "Clip " + std::to_string(i);
        c.path = "/media/take_" + std::to_string(i % 50) + ".mp4";
        c.start = (i / 4) * 2.0;
        c.duration = 2.0;
        c.sourceStart = 0.5;
        c.gainEnv = {{0, 1}, {25, 0.5}};
        if (i % 3 == 0) c.markers.push_back(ClipMarker{1, MarkerCategory::scene, "m"});
        clips.push_back(share(std::move(c)));
    }
    return makeList(std::move(clips));
}

void BM_CopyClipList(benchmark::State& state) {
    auto clips = bigTimeline();
    for (auto _ : state) {
        // Copies the vector of `Ptr` handles, not the `TimelineClip` values behind them; this is
        // the yardstick for edits that have to produce a new list.
        std::vector<Ptr<TimelineClip>> copy = *clips;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyClipList)->Unit(benchmark::kMicrosecond);

void BM_CommitClip(benchmark::State& state) {
    // Declared before the cubit that is given it, so the loop is destroyed after the cubit. The
    // other benchmarks keep the same order.
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    cubit.commit(bigTimeline());
    // Both versions are made before timing starts, so `copyWith` is not measured. Alternating
    // between starts 1 and 2 makes each commit differ from the state the previous one left.
    const TimelineClip moved[] = {cubit.clip("clip_5000")->copyWith({.start = 1}), cubit.clip("clip_5000")->copyWith({.start = 2})};
    int i = 0;
    for (auto _ : state) {
        cubit.commitClip("clip_5000", moved[i++ % 2]);
        loop.runUntilIdle();
    }
}
BENCHMARK(BM_CommitClip)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    cubit.commit(bigTimeline());
    // Gives the history an edit to step over. Undo followed by redo then ends where it began, so
    // each iteration meets the same history.
    cubit.commitClip("clip_1", cubit.clip("clip_1")->copyWith({.start = 1}));
    for (auto _ : state) {
        cubit.undo();
        cubit.redo();
        loop.runUntilIdle();
    }
    state.SetLabel("one undo and one redo");
}
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kMicrosecond);

void BM_LookupAfterNewList(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    // Two separately built lists with equal contents: alternating them hands the cubit a different
    // list object every time, so an index kept for the previous one cannot be reused.
    auto a = bigTimeline(), b = bigTimeline();
    int i = 0;
    for (auto _ : state) {
        cubit.commit(i++ % 2 ? a : b);
        benchmark::DoNotOptimize(cubit.clip("clip_9999"));
        loop.runUntilIdle();
    }
    state.SetLabel("commit of a new list and the index rebuilt by one lookup");
}
BENCHMARK(BM_LookupAfterNewList)->Unit(benchmark::kMicrosecond);

void BM_Restore(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    auto clips = bigTimeline();
    for (auto _ : state) {
        cubit.restore(emptyList<TimelineTrack>(), clips, emptyList<Guide>(), emptyList<TimelineComposition>(),
                      emptyList<RangeMarker>());
        loop.runUntilIdle();
    }
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMicrosecond);

// 10,000 clips in grouped picture and sound pairs on v1/a1 and v2/a2, with 200 compositions.
void editTimeline(TimelineCubit& cubit) {
    std::vector<Ptr<TimelineClip>> clips;
    clips.reserve(kClips);
    const char* tracks[] = {"v2", "v1", "a1", "a2"};
    for (int i = 0; i < kClips; ++i) {
        TimelineClip c;
        c.id = "clip_" + std::to_string(i);
        c.trackId = tracks[i % 4];
        c.label = "Clip " + std::to_string(i);
        c.path = "/media/take_" + std::to_string((i / 4) % 50) + ".mp4";
        c.start = (i / 4) * 2.0;
        c.duration = 2.0;
        // Slot n yields groups 2n and 2n + 1: remainders 1 and 2 (v1, a1) take the even one, 0 and
        // 3 (v2, a2) the odd one. So clip_5001 and clip_5002 share grp_2500, while clip_5000 and
        // clip_5003 share grp_2501.
        c.groupId = "grp_" + std::to_string(i / 4 * 2 + ((i % 4 == 1 || i % 4 == 2) ? 0 : 1));
        clips.push_back(share(std::move(c)));
    }
    std::vector<Ptr<TimelineComposition>> comps;
    // One every 20 s, from 0 to 3980 s, each beginning exactly where a v2 clip starts, since those
    // starts are multiples of 2.
    for (int i = 0; i < 200; ++i)
        comps.push_back(share(TimelineComposition{.id = "comp_" + std::to_string(i), .trackId = "v2",
                                                  .start = i * 20.0, .duration = 0.5}));
    auto restored = cubit.restore(emptyList<TimelineTrack>(), makeList(std::move(clips)), emptyList<Guide>(),
                                  makeList(std::move(comps)), emptyList<RangeMarker>());
}

void BM_MoveClipStep(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    editTimeline(cubit);
    // The edit and the gesture are opened once around all iterations, so only the live steps are
    // timed, not the start or the end of a drag.
    cubit.beginEdit();
    cubit.beginGesture();
    // The lead and its linked sound slide into the free space past the timeline's end and back.
    const double ends[] = {20001, 20003};
    // The clips end at 5,000 s, far short of both targets. Switching between the two makes every
    // step a real move.
    int i = 0;
    for (auto _ : state) {
        cubit.moveClip("clip_5001", "v1", ends[i++ % 2]);
        loop.runUntilIdle();
    }
    cubit.endGesture();
    state.SetLabel("one live step of a grouped pair, emitted");
}
BENCHMARK(BM_MoveClipStep)->Unit(benchmark::kMicrosecond);

// Each iteration applies and emits the edit; preparing it and undoing it again are not timed.
template <class Edit, class Prepare = void (*)()>
void timedEdit(benchmark::State& state, TimelineCubit& cubit, pyrane::core::VirtualEventLoop& loop, Edit edit,
               Prepare prepare = [] {}) {
    for (auto _ : state) {
        state.PauseTiming();
        // Runs before every iteration because the edit and its undo may leave behind a different
        // state, such as another selection, than the edit needs. The drain that follows keeps
        // events from this step out of the timed part.
        prepare();
        loop.runUntilIdle();
        state.ResumeTiming();
        edit();
        loop.runUntilIdle();
        state.PauseTiming();
        // A single undo must take back the whole edit, so `edit` has to leave exactly one history
        // step; otherwise changes would build up from one iteration to the next.
        cubit.undo();
        loop.runUntilIdle();
        // The timer has to be running again when the iteration ends, because the next one begins
        // by pausing it.
        state.ResumeTiming();
    }
}

void BM_RippleDelete100(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    editTimeline(cubit);
    IdSet ids;
    // The stride of 97 leaves remainder 1 when divided by 4, so the picks cycle through all four
    // tracks, from clip_1 to clip_9604. No two fall in the same pair, so 100 selected clips stand
    // for 200 with their partners.
    for (int i = 0; i < 100; ++i) ids.add("clip_" + std::to_string(i * 97 + 1));
    timedEdit(state, cubit, loop, [&] { cubit.rippleDeleteSelected(); }, [&] { cubit.selectMany(ids); });
    state.SetLabel("100 clips with their pairs, emitted");
}
BENCHMARK(BM_RippleDelete100)->Unit(benchmark::kMicrosecond);

void BM_SplitAt(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    editTimeline(cubit);
    // clip_5001 covers 2500 to 2502 s, so the cut falls in its middle, and in that of clip_5002,
    // which has the same span and group.
    timedEdit(state, cubit, loop, [&] { cubit.splitAt("clip_5001", 2501); });
    state.SetLabel("a grouped pair, emitted");
}
BENCHMARK(BM_SplitAt)->Unit(benchmark::kMicrosecond);

void BM_RemoveRanges1000(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    editTimeline(cubit);
    std::vector<talvo::bloc::editor::Range> ranges;
    // Half a second out of every five, the last range being 4995.5 to 4996 s, still inside the
    // timeline. Even i cuts within a clip (0.5 to 1.0 of the clip 0 to 2), odd i cuts up to a
    // clip's end (5.5 to 6.0 of the clip 4 to 6).
    for (int i = 0; i < 1000; ++i) ranges.push_back({i * 5.0 + 0.5, i * 5.0 + 1.0});
    timedEdit(state, cubit, loop, [&] { cubit.removeRanges(ranges); });
    state.SetLabel("1,000 ranges with ripple, emitted");
}
BENCHMARK(BM_RemoveRanges1000)->Unit(benchmark::kMillisecond);

void BM_AutoDuck2000(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    TimelineClip music;
    music.id = "music";
    music.trackId = "a2";
    music.label = "Music";
    music.duration = 3600;
    cubit.commit(makeList<TimelineClip>({share(std::move(music))}));
    std::vector<std::vector<double>> regions;
    // Regions of 1 s with 0.8 s between them; the last is 3598.2 to 3599.2 s, so all 2,000 fit in
    // 3,600 s.
    for (int i = 0; i < 2000; ++i) regions.push_back({i * 1.8, i * 1.8 + 1.0});
    timedEdit(state, cubit, loop, [&] { cubit.applyAutoDuck(std::nullopt, "a2", regions, {}, 0.25, 25, 0.2); });
    state.SetLabel("2,000 regions on a one-hour clip");
}
BENCHMARK(BM_AutoDuck2000)->Unit(benchmark::kMillisecond);

Json snapshotJson(const List<TimelineClip>& clips) {
    Json a = Json::array();
    for (const auto& c : *clips) a.push_back(c->toJson());
    return a;
}

void BM_SnapshotWrite(benchmark::State& state) {
    auto clips = bigTimeline();
    // Times building the document from the clips as well as writing it. `BM_NlohmannDump` writes
    // the same document built beforehand, so the difference between the two is the cost of
    // `toJson`.
    for (auto _ : state) benchmark::DoNotOptimize(snapshotJson(clips).dump());
}
BENCHMARK(BM_SnapshotWrite)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
    Json doc = snapshotJson(bigTimeline());
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_SnapshotRead(benchmark::State& state) {
    std::string text = snapshotJson(bigTimeline()).dump();
    for (auto _ : state) {
        // Parsing and the conversion to clips are both timed; `BM_NlohmannParse` reads the same
        // text but stops at the document.
        Json doc = talvo::json::parse(text);
        std::vector<Ptr<TimelineClip>> clips;
        clips.reserve(doc.size());
        for (std::size_t i = 0; i < doc.size(); ++i)
            clips.push_back(share(TimelineClip::fromJson(doc[i], talvo::json::kRoot.item(i))));
        benchmark::DoNotOptimize(clips.data());
    }
}
BENCHMARK(BM_SnapshotRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    std::string text = snapshotJson(bigTimeline()).dump();
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_ValueAt(benchmark::State& state) {
    const auto interp = static_cast<KeyInterp>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    std::vector<Keyframe> keys;
    for (int i = 0; i < n; ++i) {
        Keyframe k{i * 10, static_cast<double>(i % 7), interp};
        // Only bezier keys get offsets. With keys 10 apart, 3 out of one key and 3 back from the
        // next leave the two handles clear of each other.
        if (interp == KeyInterp::bezier) {
            k.outDf = 3;
            k.inDf = -3;
            k.outDv = 0.5;
        }
        keys.push_back(k);
    }
    Keyframes kf(std::move(keys));
    std::int64_t f = 0;
    // Reaches 10 past the last key, so positions after it are evaluated too: with 2 keys at 0 and
    // 10, those from 11 to 19.
    const std::int64_t span = static_cast<std::int64_t>(n) * 10;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kf.valueAt(f));
        // 7 shares no factor with the spans used (20, 1,000 and 100,000), so the walk visits every
        // position before repeating: 0, 7, 14, 1, 8 and so on for 2 keys.
        f = (f + 7) % span;
    }
}
// Runs all 21 pairs of interpolation and key count. The first number is cast straight to
// `KeyInterp`, so the list has to follow that enum's values.
BENCHMARK(BM_ValueAt)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {2, 100, 10000}})->ArgNames({"interp", "keys"});

}  // namespace
BENCHMARK_MAIN();
