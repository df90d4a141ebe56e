// The assistant's cut plan applied without the network: 10,000 clips over 50 files, 20,000
// transcript segments (and as many subtitle cues), 2,000 decisions, 500 dropped clips and a lead
// clip moved to the front. Reported beside one copy of the clip list, and beside the timeline's
// removal of the same ranges on its own. Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include "bloc/editor/ai_plan.hpp"
#include "bloc/editor/keep_cut.hpp"
#include "pyrane/core/event_loop.hpp"

using namespace talvo::bloc::editor;
namespace ai = talvo::service::ai;

namespace {

// The plan's indices depend on these counts: the last decision is segment 1999 * 10 + 3 = 19993 of
// 20,000, and the last dropped clip is 499 * 20 + 7 = 9987 of 10,000. Raising kDecisions or
// kDropped alone can run past the end.
constexpr int kClips = 10000, kDecisions = 2000, kDropped = 500;
constexpr double kClipSeconds = 10;

// Clips lie end to end on one track while their sources cycle through the 50 files. Clip 123
// starts at 1230 s and reads take_23 from 20 s, because 123 / 50 is an integer division giving 2;
// no two clips share the same source material.
std::vector<timeline::Ptr<TimelineClip>> clipList() {
    std::vector<timeline::Ptr<TimelineClip>> clips;
    clips.reserve(kClips);
    for (int i = 0; i < kClips; ++i) {
        TimelineClip c;
        c.id = "c" + std::to_string(i);
        c.trackId = "v1";
        c.path = "/media/take_" + std::to_string(i % 50) + ".mov";
        c.start = i * kClipSeconds;
        c.duration = kClipSeconds;
        c.sourceStart = (i / 50) * kClipSeconds;
        clips.push_back(timeline::share(std::move(c)));
    }
    return clips;
}

// Two sentences in each clip.
std::vector<TranscriptSegment> segments() {
    // Segments 2i and 2i + 1 fall in clip i, at 1 to 4 s and 5.5 to 8.5 s after its start, so the
    // list is in time order and no sentence crosses a clip boundary.
    std::vector<TranscriptSegment> out;
    out.reserve(2 * kClips);
    for (int i = 0; i < kClips; ++i)
        for (double at : {1.0, 5.5}) {
            TranscriptSegment s;
            s.start = i * kClipSeconds + at;
            s.end = s.start + 3;
            s.text = "words of sentence " + std::to_string(out.size());
            out.push_back(std::move(s));
        }
    return out;
}

// Decision d names segment 10d + 3, the second sentence of clip 5d + 1, while the dropped clips
// are 20d + 7, so no cut sentence lies in a dropped clip. The clip moved to the front, c5001, is
// kept but loses its second sentence to decision 1000.
ai::CutPlanOutcome plan() {
    ai::CutPlanOutcome p;
    for (int d = 0; d < kDecisions; ++d) p.decisions.push_back({d * 10 + 3, false});
    for (int d = 0; d < kDropped; ++d) p.dropClips.push_back("c" + std::to_string(d * 20 + 7));
    p.clipOrder = {"c5001"};
    return p;
}

struct Holders {
    // Declared before the holders that are built on it, so it is constructed first and destroyed
    // last.
    pyrane::core::VirtualEventLoop loop;
    AiPlanHolders holders{std::make_shared<TimelineCubit>(nullptr, loop), std::make_shared<SubtitlesCubit>(loop),
                          std::make_shared<TranscriptCubit>(loop), std::make_shared<MediaTranscriptsCubit>(loop)};
    explicit Holders(const std::vector<timeline::Ptr<TimelineClip>>& clips, const std::vector<TranscriptSegment>& segs) {
        // The restore is a task on the virtual loop, so the loop is pumped here until the timeline
        // is filled.
        auto restored = holders.timeline->restore(timeline::defaultTracks(), timeline::makeList<TimelineClip>(clips),
                                                  timeline::emptyList<timeline::Guide>(),
                                                  timeline::emptyList<TimelineComposition>(),
                                                  timeline::emptyList<timeline::RangeMarker>());
        while (!restored.done()) loop.runUntilIdle();
        holders.transcript->setSegments(segs);
        holders.subtitles->setCues(ai::transcriptToCues(segs));
        // Drains work still queued by the setup, so that it is not left for the timed part.
        loop.runUntilIdle();
    }
};

void ApplyCutPlan(benchmark::State& state) {
    const auto clips = clipList();
    const auto segs = segments();
    const auto cuts = plan();
    std::string outcome;
    std::vector<std::string> args;
    AiPlanRunner::LogFn log = [&](const std::string& key, bool, const std::vector<std::string>& a) {
        outcome = key;
        args = a;
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Applying the plan changes the holders, so each iteration needs a new set, built while
        // the clock is stopped.
        auto fresh = std::make_unique<Holders>(clips, segs);
        state.ResumeTiming();
        detail::applyCutPlan(fresh->holders, segs, cuts, log);
        state.PauseTiming();
        // A run that ends with another outcome may have skipped the work, and its time would mean
        // nothing.
        if (outcome != "ai_montage_applied") state.SkipWithError(("outcome " + outcome).c_str());
        // Destroyed before the clock resumes, so freeing thousands of records is not measured.
        fresh.reset();
        state.ResumeTiming();
    }
    state.SetLabel(outcome + " " + (args.size() == 3 ? args[0] + " " + args[1] + " s " + args[2] : ""));
}
BENCHMARK(ApplyCutPlan)->Unit(benchmark::kMillisecond);

// The timeline's own part of the above: the same merged ranges removed with ripple.
void RemoveTheSameRanges(benchmark::State& state) {
    const auto clips = clipList();
    const auto segs = segments();
    const auto cuts = plan();
    std::vector<Range> ranges;
    for (const auto& d : cuts.decisions) ranges.push_back({segs[d.index].start, segs[d.index].end});
    for (const auto& id : cuts.dropClips) {
        // Clip ids carry their list position, so "c27" without its first letter is index 27.
        const auto& c = *clips[std::stoul(id.substr(1))];
        ranges.push_back({c.start, c.start + c.duration});
    }
    // Sentences were appended before whole clips, so the ranges are not in time order until here.
    // Merging stays outside the timed loop.
    const auto merged = mergeRanges(ranges);
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<Holders>(clips, segs);
        state.ResumeTiming();
        fresh->holders.timeline->removeRanges(merged, true);
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(merged.size()) + " merged ranges");
}
BENCHMARK(RemoveTheSameRanges)->Unit(benchmark::kMillisecond);

// The yardstick: one copy of the clip records.
void CopyClipList(benchmark::State& state) {
    const auto clips = clipList();
    for (auto _ : state) {
        std::vector<TimelineClip> copy;
        copy.reserve(clips.size());
        // Dereferencing copies the whole record with its strings; copying the pointers would only
        // share the clips.
        for (const auto& c : clips) copy.push_back(*c);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(CopyClipList)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
