// Frame picking over the timeline's sources: used spans, the policy and sample-plan paths, the
// pairing of grabbed frames with their requests, and the cleanup of the files.
#include <map>
#include <set>

#include "ai_plan_fixture.hpp"

namespace ai_plan_test {
namespace {

using talvo::service::ai::FrameSamplingPolicy;

// Takes the clips by value so that they can be moved into shared pointers; the result keeps the
// input order, which the path and placement checks below depend on.
std::vector<timeline::Ptr<TimelineClip>> ptrs(std::vector<TimelineClip> clips) {
    std::vector<timeline::Ptr<TimelineClip>> out;
    for (auto& c : clips) out.push_back(timeline::share(std::move(c)));
    return out;
}

TEST(FrameSpans, UnionAndSampleTimesThroughClips) {
    // After the path, clipOf takes the timeline start, the length and the source offset. So "a"
    // uses source 0..10, "b" 5..15 and "c" 30..32, and their places on the timeline play no part
    // in the union.
    auto overlap = ptrs({clipOf("a", "/m/a", 0, 10, 0), clipOf("b", "/m/a", 20, 10, 5), clipOf("c", "/m/a", 40, 2, 30)});
    EXPECT_DOUBLE_EQ(detail::unionDuration(overlap), 17);  // 0..15 once, and 30..32
    auto fast = ptrs({clipOf("a", "/m/a", 0, 10, 0)});
    // The shared clips are read-only to their holders, hence the cast. At speed 2 a clip of 10 s
    // plays 20 s of its source.
    const_cast<TimelineClip&>(*fast[0]).speed = 2;
    EXPECT_DOUBLE_EQ(detail::unionDuration(fast), 20);
    const_cast<TimelineClip&>(*fast[0]).speed = 0;  // no speed counts as 1
    EXPECT_DOUBLE_EQ(detail::unionDuration(fast), 10);
    EXPECT_DOUBLE_EQ(detail::unionDuration({}), 0);

    TimelineClip title = clipOf("t", "", 0, 100);
    title.path.reset();
    auto clips = ptrs({title, clipOf("a", "/m/a", 0, 5, 10), clipOf("b", "/m/b", 5, 5, 0)});
    // The title covers all these times but has no source, so the file clips below it answer. Time
    // 1 is source 10 + 1 = 11, and 7 is 7 - 5 = 2 in "/m/b". 12 lies past the last file clip and
    // NaN is nowhere, so both are dropped. 5 goes to "b" because a clip's end is exclusive.
    // Results follow the order of the requests, not of time.
    const auto mapped = mapSampleTimesToClips({1, 7, 12, std::nan(""), 5}, clips);
    EXPECT_EQ(mapped, (std::vector<SampleTime>{{"/m/a", 11, 1}, {"/m/b", 2, 7}, {"/m/b", 0, 5}}));
    EXPECT_EQ(distinctSourcePaths(clips), (std::vector<std::string>{"/m/a", "/m/b"}));
    // Both separators count on any platform, since a project may carry paths written in either
    // style.
    EXPECT_EQ(detail::basename("C:\\x\\clip.mov"), "clip.mov");
    EXPECT_EQ(detail::basename("/a/b.wav"), "b.wav");
    EXPECT_EQ(detail::basename("plain"), "plain");
}

TEST(FrameSpans, ThinningKeepsEvenlySpreadPositions) {
    std::vector<int> forty(40);
    for (int i = 0; i < 40; ++i) forty[static_cast<std::size_t>(i)] = i;
    const auto kept = detail::thinEvenly(forty, 24);
    ASSERT_EQ(kept.size(), 24u);
    // Position i takes element floor(i x 40 / 24): 0, 1.67, 3.33, 5, 6.67 and 8.33 round down to
    // 0, 1, 3, 5, 6 and 8.
    EXPECT_EQ(std::vector<int>(kept.begin(), kept.begin() + 6), (std::vector<int>{0, 1, 3, 5, 6, 8}));
    // A list no longer than the limit comes back unchanged rather than stretched with repeats.
    EXPECT_EQ(detail::thinEvenly(std::vector<int>{1, 2}, 24), (std::vector<int>{1, 2}));
}

TEST(FrameSpans, BudgetsPerSourceUnderThePolicy) {
    struct Row {
        const char* name;
        FrameSamplingPolicy policy;
        std::vector<double> used;
        std::optional<std::vector<int>> budgets;  // none: the policy is refused
    };
    const FrameSamplingPolicy p24{.maxFrames = 24, .maxGapS = 10, .minGapS = 1, .sceneThreshold = 0.3};
    auto with = [&](int maxFrames, double gap = 10, double threshold = 0.3) {
        auto p = p24;
        p.maxFrames = maxFrames;
        p.maxGapS = gap;
        p.sceneThreshold = threshold;
        return p;
    };
    // A source's budget is its share of the used seconds times the cap: 24 x 30 / 40 = 18 and 24 x
    // 10 / 40 = 6. The minimum of one comes on top of that, so the budgets can add up to more than
    // the cap, as 24 + 1 does for the sliver.
    const std::vector<Row> rows{
        {"30 s and 10 s share 24", p24, {30, 10}, std::vector<int>{18, 6}},
        {"a sliver still gets one", p24, {1000, 0.001}, std::vector<int>{24, 1}},
        {"nothing used: the whole cap each", p24, {0, 0}, std::vector<int>{24, 24}},
        {"max_frames 10^6 is capped", with(1000000), {10}, std::vector<int>{kMaxSampleFrames}},
        {"max_frames 0 is refused", with(0), {10}, std::nullopt},
        {"a gap that is not finite", with(24, std::nan("")), {10}, std::nullopt},
        {"a threshold that is not finite", with(24, 10, INFINITY), {10}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cap = detail::policyFrameCap(row.policy);
        // Fatal on a mismatch, because the check below dereferences both optionals.
        ASSERT_EQ(cap.has_value(), row.budgets.has_value());
        if (cap) {
            EXPECT_EQ(detail::frameBudgets(row.used, *cap), *row.budgets);
        }
    }
}

TEST(FrameSpans, EvenTimesWhenNoScoreFallsInsideTheSpans) {
    struct Row {
        const char* name;
        std::vector<detail::SourceSpan> spans;
        int budget;
        std::vector<double> head;  // the first times
        std::size_t count;
        double last;
    };
    // The step is used / budget, held between 0.25 s and 4 s, and the first time lies half a step
    // into a span. For 2 s and budget 24 the step of 0.083 s is raised to 0.25 s, giving 8 times
    // instead of 24. For an hour and budget 6 the step of 600 s is lowered to 4 s.
    const std::vector<Row> rows{
        {"60 s used, budget 24: every 2.5 s", {{0, 60}}, 24, {1.25, 3.75, 6.25}, 24, 58.75},
        {"two spans of 30 s, in clip order", {{100, 130}, {0, 30}}, 24, {101.25, 103.75}, 24, 28.75},
        {"2 s used: the 0.25 s lower limit", {{0, 2}}, 24, {0.125, 0.375, 0.625}, 8, 1.875},
        {"whole milliseconds", {{0.0004, 2.0004}}, 24, {0.125, 0.375}, 8, 1.875},
        // 900 steps of 4 s, thinned to four times the budget at floor(d x 37.5).
        {"an hour with budget 6", {{0, 3600}}, 6, {2, 150, 302}, 24, 2 + 4 * 862},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        double used = 0;
        // The spans in these rows don't overlap, so the plain sum of their lengths is the used
        // time.
        for (const auto& s : row.spans) used += s.end - s.start;
        const auto times = detail::evenSampleTimes(row.spans, used, row.budget);
        ASSERT_EQ(times.size(), row.count);
        for (std::size_t i = 0; i < row.head.size(); ++i) EXPECT_DOUBLE_EQ(times[i], row.head[i]);
        EXPECT_DOUBLE_EQ(times.back(), row.last);
    }
}

TEST(FrameSpans, FramesLandOnEveryClipAndTheLaterWinsAMillisecond) {
    // At speed 2 this clip of 1 s plays source 0..2, so source time 1 is shown 0.5 s after its
    // start.
    auto c4 = clipOf("c4", "/m/a", 30, 1, 0);
    c4.speed = 2;
    auto clips = ptrs({clipOf("c1", "/m/a", 10, 2, 0), clipOf("c2", "/m/a", 9.0004, 4, 2), clipOf("c3", "/m/a", 20, 2, 0),
                       std::move(c4)});
    std::map<long long, talvo::media::Frame> table;
    // The table is keyed by whole milliseconds, which puts 11 and 11.0004 on one key while the
    // frame keeps its exact time. Source time 50 is in none of the clips, so f3 gets no entry.
    detail::placeOnTimeline({{"f1.jpg", 1}, {"f2.jpg", 4}, {"f3.jpg", 50}}, clips, table);
    std::vector<talvo::media::Frame> placed;
    for (const auto& [key, f] : table) placed.push_back(f);
    // f1 at 11 (c1), 21 (c3) and 30.5 (c4 at double speed); f2 at 11.0004 (c2) replaces it at 11.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].path, "f2.jpg");
    EXPECT_DOUBLE_EQ(placed[0].time, 11.0004);
    EXPECT_EQ(placed[1], (talvo::media::Frame{"f1.jpg", 21}));
    EXPECT_EQ(placed[2], (talvo::media::Frame{"f1.jpg", 30.5}));
}

// Replaces the two services that choose the times and records how they were asked. The lambdas
// read the members when called, so a test can set `policy` and `planTimes` after construction;
// empty `planTimes` stands for a plan that was not given.
struct FramesTest : RunnerTest {
    int policyAsked = 0;
    std::optional<double> planAsked;
    std::optional<FrameSamplingPolicy> policy;
    std::vector<double> planTimes;
    FramesTest() {
        services.samplePolicy = [this] {
            ++policyAsked;
            return core::Task<std::optional<FrameSamplingPolicy>>::fromValue(policy);
        };
        services.samplePlan = [this](double d) {
            planAsked = d;
            return core::Task<std::optional<std::vector<double>>>::fromValue(
                planTimes.empty() ? std::nullopt : std::optional(planTimes));
        };
    }
    // Small pictures at 5 per second keep the files cheap to make, and mjpeg codes each picture on
    // its own, so a grab at any time needs no neighbouring frames.
    std::string video(const std::string& name, int seconds) {
        return makeMedia(name, {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=5:duration=" + std::to_string(seconds),
                                "-c:v", "mjpeg"});
    }
    // Starts the sampling and turns the loop until the task is done. The time limit is checked
    // with EXPECT because ASSERT can't be used in a function that returns a value.
    FrameSample sample(std::function<void(double)> onProgress = {}) {
        auto task = sampleTimelineFrames(holders.timeline, services, token, std::move(onProgress));
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 60s));
        return task.result();
    }
};

TEST_F(FramesTest, OnlyTitleClipsAskNothing) {
    TimelineClip title = clipOf("t", "", 0, 10);
    title.path.reset();
    setClips({title});
    const auto s = sample();
    EXPECT_TRUE(s.frames.empty());
    // `extracted` is set even when there was nothing to grab, so callers can read it without a
    // check.
    EXPECT_TRUE(s.extracted->frames().empty());
    EXPECT_EQ(policyAsked, 0);
    EXPECT_FALSE(planAsked);
}

TEST_F(FramesTest, RefusedPoliciesTakeTheSamplePlanPath) {
    const auto b = video("b.avi", 4);
    setClips({clipOf("c1", b, 0, 4)});
    // No policy at all, a frame count of zero and a gap that is not a number must all lead to the
    // same fallback.
    for (auto p : {std::optional<FrameSamplingPolicy>{}, std::optional(FrameSamplingPolicy{.maxFrames = 0}),
                   std::optional(FrameSamplingPolicy{.maxFrames = 5, .maxGapS = std::nan("")})}) {
        policy = p;
        // Reset so that the duration asked for in the previous round can't satisfy this one.
        planAsked.reset();
        planTimes = {1, 2};
        auto s = sample();
        ASSERT_TRUE(planAsked);
        EXPECT_DOUBLE_EQ(*planAsked, 4);
        ASSERT_EQ(s.frames.size(), 2u);
        EXPECT_DOUBLE_EQ(s.frames[0].time, 1);
        // Disposes explicitly here, whereas the next test leaves it to the last owner going away;
        // both must remove the folder.
        auto done = s.extracted->dispose();
    }
    EXPECT_EQ(leftFrameFolders(), 0u);
}

TEST_F(FramesTest, PlanFramesKeepTheirOwnTimesInReversedSourceOrder) {
    const auto b = video("b.avi", 6);
    // The second half of the file first; a third clip reaches past the file's end.
    setClips({clipOf("c1", b, 0, 3, 3), clipOf("c2", b, 3, 3, 0), clipOf("c3", b, 6, 4, 20)});
    policy = std::nullopt;
    planTimes = {1, 4, 7};  // source 4, source 1, source 21 (no picture there)
    auto s = sample();
    std::map<double, std::string> bySource;
    // `extracted` lists frames by source time and `frames` by timeline time. This map ties the two
    // together, so a pairing by position after a sort on source time would show up as swapped
    // paths.
    for (const auto& f : s.extracted->frames()) bySource[f.time] = f.path;
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_DOUBLE_EQ(s.frames[0].time, 1);
    EXPECT_EQ(s.frames[0].path, bySource[4]);
    EXPECT_DOUBLE_EQ(s.frames[1].time, 4);
    EXPECT_EQ(s.frames[1].path, bySource[1]);
    s.extracted.reset();  // the last owner disposes
    EXPECT_EQ(leftFrameFolders(), 0u);
}

TEST_F(FramesTest, PolicyPathSpreadsFramesOverSources) {
    const auto a = video("a.avi", 6), b = video("b.avi", 2);
    setClips({clipOf("ca", a, 0, 6), clipOf("cb", b, 6, 2)});
    // With 6 s and 2 s used, a cap of 8 splits into 6 frames for the first source and 2 for the
    // second.
    policy = FrameSamplingPolicy{.maxFrames = 8, .maxGapS = 10, .minGapS = 0.1, .probeFps = 2, .sceneThreshold = 2};
    std::vector<double> reports;
    auto s = sample([&](double p) { reports.push_back(p); });
    EXPECT_FALSE(planAsked);
    ASSERT_FALSE(s.frames.empty());
    EXPECT_LE(s.frames.size(), 8u);
    // Strictly rising, as two frames on one millisecond would have been merged.
    for (std::size_t i = 1; i < s.frames.size(); ++i) EXPECT_LT(s.frames[i - 1].time, s.frames[i].time);
    bool inB = false;
    // The second clip starts at 6 s, so a frame from there on proves that the first source did not
    // use up the whole cap.
    for (const auto& f : s.frames) inB |= f.time >= 6;
    EXPECT_TRUE(inB);
    ASSERT_FALSE(reports.empty());
    EXPECT_DOUBLE_EQ(reports.front(), 0);
    // Progress runs over both sources as one scale; repeats are allowed, steps back are not.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST_F(FramesTest, CancelBeforeSamplingGathersNothing) {
    setClips({clipOf("c1", video("b.avi", 2), 0, 2)});
    policy = FrameSamplingPolicy{.maxFrames = 4, .maxGapS = 10, .minGapS = 1, .sceneThreshold = 0.3};
    // Cancelled before the call, so the sampler has to look at the token before it asks for a
    // policy.
    token.cancel();
    auto s = sample();
    EXPECT_TRUE(s.frames.empty());
    EXPECT_EQ(policyAsked, 0);
}

TEST_F(FramesTest, CancelBetweenSourcesAnswersWhatWasGathered) {
    const auto a = video("a.avi", 2), b = video("b.avi", 2);
    setClips({clipOf("ca", a, 0, 2), clipOf("cb", b, 2, 2)});
    policy = FrameSamplingPolicy{.maxFrames = 4, .maxGapS = 10, .minGapS = 0.1, .sceneThreshold = 2};
    // Half way is the end of the first source's grabs, or the start of the second.
    auto s = sample([&](double p) {
        if (p >= 0.5) token.cancel();
    });
    // A cancelled policy path must not be taken for a refused one, which would start the sample
    // plan.
    EXPECT_FALSE(planAsked);
    ASSERT_FALSE(s.frames.empty());
    // The second clip starts at 2 s, so these frames all come from the first source.
    for (const auto& f : s.frames) EXPECT_LT(f.time, 2);
    // `extracted` names every file written, and only those.
    std::set<std::string> written, listed;
    // The search is recursive because the frames lie in folders of their own below "tmp".
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "tmp"))
        if (e.is_regular_file()) written.insert(e.path().string());
    for (const auto& f : s.extracted->frames()) listed.insert(f.path);
    EXPECT_EQ(listed, written);
    s.extracted.reset();
    EXPECT_EQ(leftFrameFolders(), 0u);
}

}  // namespace
}  // namespace ai_plan_test
