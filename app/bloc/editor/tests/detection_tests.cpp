// Silence and highlight detection, the mapping onto clips and the keep-cut range arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bloc/editor/highlights_detect.hpp"
#include "bloc/editor/keep_cut.hpp"
#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/source_mapping.hpp"

using namespace talvo::bloc::editor;

namespace {

// Each ordered comparison with NaN is false, so a guard written as "x < limit" lets it through;
// the cases below pass it as an option to pin the outcome.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// `loud` windows of 1.0, then `quiet` of 0.0, repeated as given.
Envelope runs(std::initializer_list<std::pair<int, double>> parts) {
    Envelope e;
    // The parts are appended in order: {2, 1.0}, {13, 0.0} gives 15 windows, or 0.30 s at 0.02 s
    // each.
    for (auto [count, value] : parts) e.insert(e.end(), static_cast<std::size_t>(count), value);
    return e;
}

void expectRanges(const std::vector<Range>& got, const std::vector<Range>& want) {
    // A failed ASSERT leaves only this helper, not the calling test, so the caller goes on to its
    // next check.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].start, want[i].start, 1e-12) << i;
        EXPECT_NEAR(got[i].end, want[i].end, 1e-12) << i;
    }
}

}  // namespace

TEST(SilenceDetect, RunsCountFromTheCeilingOfTheMinimumInWindows) {
    // `peaks` holds one value per 0.02 s window; `min` and `pad` are in seconds.
    struct Case {
        const char* name;
        Envelope peaks;
        double min, pad, threshold;
        std::vector<Range> want;
    };
    // A run from window a up to but not including b spans a * 0.02 to b * 0.02, and `pad` is then
    // taken off both ends. In the 13-window case that is 2 * 0.02 = 0.04 to 15 * 0.02 = 0.30. In
    // "padding eats the run" 0.02..0.20 becomes 0.12..0.10, which is dropped. A NaN or infinite
    // option gives no ranges.
    const std::vector<Case> cases{
        {"empty envelope", {}, 0.5, 0, 0.1, {}},
        {"silent throughout", runs({{30, 0.0}}), 0.5, 0.1, 0.1, {{0.1, 0.6 - 0.1}}},
        // 0.25 s is 12.5 windows, so 13 are needed: 13 count, 12 do not.
        {"13 windows for 0.25 s", runs({{2, 1.0}, {13, 0.0}, {2, 1.0}}), 0.25, 0, 0.1, {{0.04, 0.3}}},
        {"12 windows for 0.25 s", runs({{2, 1.0}, {12, 0.0}, {2, 1.0}}), 0.25, 0, 0.1, {}},
        {"25 windows for 0.5 s", runs({{1, 1.0}, {25, 0.0}, {1, 1.0}}), 0.5, 0, 0.1, {{0.02, 0.52}}},
        {"24 windows for 0.5 s", runs({{1, 1.0}, {24, 0.0}, {1, 1.0}}), 0.5, 0, 0.1, {}},
        {"equal to the threshold is silent", runs({{1, 1.0}, {5, 0.1}, {1, 1.0}}), 0.1, 0, 0.1, {{0.02, 0.12}}},
        // 9 windows (0.18 s) count for 0.1 s but the padding leaves nothing.
        {"padding eats the run", runs({{1, 1.0}, {9, 0.0}, {1, 1.0}}), 0.1, 0.1, 0.1, {}},
        {"run to the last window", runs({{3, 1.0}, {10, 0.0}}), 0.1, 0.01, 0.1, {{0.06 + 0.01, 0.26 - 0.01}}},
        {"two runs in order", runs({{5, 0.0}, {2, 1.0}, {5, 0.0}}), 0.1, 0, 0.5, {{0, 0.1}, {0.14, 0.24}}},
        {"NaN minimum", runs({{30, 0.0}}), kNaN, 0, 0.1, {}},
        {"infinite padding", runs({{30, 0.0}}), 0.1, kInf, 0.1, {}},
        {"NaN threshold", runs({{30, 0.0}}), 0.1, 0, kNaN, {}},
        {"infinite minimum", runs({{30, 0.0}}), -kInf, 0, 0.1, {}},
    };
    for (const auto& c : cases) {
        // Names the row in each failure, which would otherwise only point at the shared helper.
        SCOPED_TRACE(c.name);
        expectRanges(detectSilences(c.peaks, c.min, c.pad, c.threshold), c.want);
    }
}

TEST(SilenceDetect, ActionsTotalsAndNames) {
    EXPECT_DOUBLE_EQ(totalSilence({{0, 2}, {1, 3}}), 4.0);  // overlap counted twice
    EXPECT_EQ(totalSilence({}), 0.0);
    // The numbers of the enumerators are pinned, so putting them in another order fails here.
    EXPECT_EQ(static_cast<int>(SilenceAction::speed), 0);
    EXPECT_EQ(static_cast<int>(SilenceAction::cut), 2);
    for (auto a : {SilenceAction::speed, SilenceAction::mute, SilenceAction::cut})
        EXPECT_EQ(silenceActionFromName(silenceActionName(a)), a);
    // The text form carries the type's name in front; the plain name, as used in the round trip
    // above, does not.
    EXPECT_EQ(silenceActionText(SilenceAction::mute), "SilenceAction.mute");
    // Names are matched with their case, and an unknown one gives an empty result instead of a
    // default.
    EXPECT_FALSE(silenceActionFromName("Cut"));
}

TEST(SourceMapping, FirstOverlappingClipOnlyClampedAndSorted) {
    // Clip A shows file 10..20 at timeline 0..10; clip B shows file 15..25 at timeline 30..40.
    const std::vector<SourceSpan> spans{{0, 10, 10}, {30, 10, 15}};
    // A span is timeline start, length and source start, so file time t appears at start + t -
    // source start. For 22 in clip B that is 30 + 22 - 15 = 37.
    const std::vector<Range> inFile{
        {22, 24},    // only B: 37..39
        {16, 18},    // shown by both: through A only, 6..8
        {5, 10},     // ends where A's source starts: no overlap, and B does not show it
        {8, 12},     // half outside A: clamped to 0..2
        {19.5, 30},  // A first: 9.5..10
    };
    // The input order would give 37, 6, 0, 9.5; the result is sorted by timeline start, and the
    // range that no clip shows leaves no entry.
    expectRanges(mapThroughSpans(inFile, spans), {{0, 2}, {6, 8}, {9.5, 10}, {37, 39}});

    // Only start and end are mapped; action and speed travel with their range, also when sorting
    // swaps the two.
    const std::vector<AdaptiveSilenceRange> adaptive{{16, 18, SilenceAction::speed, 3}, {11, 12, SilenceAction::mute, 1}};
    const auto mapped = mapThroughSpans(adaptive, spans);
    ASSERT_EQ(mapped.size(), 2u);
    EXPECT_EQ(mapped[0], (AdaptiveSilenceRange{1, 2, SilenceAction::mute, 1}));
    EXPECT_EQ(mapped[1], (AdaptiveSilenceRange{6, 8, SilenceAction::speed, 3}));

    // With a source start of 10 these land at 2, 1 and 2. The two at 2 can keep their order only
    // if the sort is stable.
    const std::vector<Highlight> equalStarts{{12, 13, 0.9}, {11, 13, 0.5}, {12, 14, 0.7}};
    const auto h = mapThroughSpans(equalStarts, {{0, 10, 10}});
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], (Highlight{1, 3, 0.5}));
    EXPECT_EQ(h[1].score, 0.9);  // equal starts keep the input order
    EXPECT_EQ(h[2].score, 0.7);
}

TEST(SourceMapping, ThroughEachClipsSpeedRampAndDirection) {
    using talvo::bloc::editor::timeline::TimelineClip;
    // A negative speed means reversed play, and an empty ramp leaves the constant speed in force.
    const auto clip = [](double start, double duration, double sourceStart, double speed,
                         talvo::bloc::editor::SpeedRamp ramp = {}) {
        TimelineClip c;
        c.path = "/a.mov";
        c.start = start;
        c.duration = duration;
        c.sourceStart = sourceStart;
        c.speed = speed;
        c.speedRamp = std::move(ramp);
        return c;
    };
    // A ramp from 1 to 3 over 10 s plays 20 s of file: file time x is shown where
    // 10 (p + p^2) = x, p being the position along the clip.
    const double rampAt5 = 10 * (std::sqrt(3.0) - 1) / 2;
    // Expected values follow from the file time a clip plays, its duration times the size of its
    // speed. Reversed at double speed from source 2, a 4 s clip shows 10 down to 2, so file 2..4
    // appears at (10 - 4) / 2 = 3 to (10 - 2) / 2 = 4. For the ramp, 10 (p + p^2) = 5 gives p =
    // 0.366, or 3.66 s.
    struct Row {
        const char* name;
        TimelineClip clip;
        Range inFile;
        std::vector<Range> want;
    } rows[] = {
        {"double speed", clip(0, 4, 0, 2), {1.12, 1.60}, {{0.56, 0.80}}},
        {"double speed, past the old one-to-one end", clip(0, 4, 0, 2), {5, 7}, {{2.5, 3.5}}},
        {"half speed, clamped to the clip", clip(10, 4, 1, 0.5), {2, 9}, {{12, 14}}},
        {"reversed: shown end first", clip(10, 4, 0, -1), {1, 2}, {{12, 13}}},
        {"reversed at double speed", clip(0, 4, 2, -2), {2, 4}, {{3, 4}}},
        {"reversed, half outside", clip(0, 4, 2, -2), {9, 12}, {{0, 0.5}}},
        {"ramp", clip(0, 10, 0, 1, {{0, 1}, {1, 3}}), {0, 5}, {{0, rampAt5}}},
        {"ramp to its end", clip(0, 10, 0, 1, {{0, 1}, {1, 3}}), {5, 30}, {{rampAt5, 10}}},
        {"beyond what the speed plays", clip(0, 4, 0, 0.5), {2.5, 3}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        expectRanges(mapSilencesToTimeline({r.inFile}, {r.clip}, "/a.mov"), r.want);
        // Highlights must take the same path through speed, ramp and direction as silences, so
        // each row is run through both.
        const auto h = mapHighlightsToTimeline({{r.inFile.start, r.inFile.end, 0.5}}, {r.clip}, "/a.mov");
        // Ends the test when the counts differ, since the loop indexes both lists with one
        // counter.
        ASSERT_EQ(h.size(), r.want.size());
        for (std::size_t i = 0; i < h.size(); ++i) {
            EXPECT_NEAR(h[i].start, r.want[i].start, 1e-9);
            EXPECT_NEAR(h[i].end, r.want[i].end, 1e-9);
        }
    }
}

TEST(SourceMapping, ClipsOfThePathOnlyTitlesSkipped) {
    using talvo::bloc::editor::timeline::TimelineClip;
    // The path is optional because a clip need not show a file; such a clip must match no path.
    const auto clip = [](std::optional<std::string> path, double start, double duration, double sourceStart) {
        TimelineClip c;
        c.path = std::move(path);
        c.start = start;
        c.duration = duration;
        c.sourceStart = sourceStart;
        return c;
    };
    TimelineClip title = clip("/a.mov", 0, 100, 0);  // a title clip carrying a path still shows no file
    title.title = talvo::bloc::editor::timeline::TitleSpec{};
    // Only the last two clips count for "/a.mov": they show file 10..15 at 20 and file 0..10 at
    // 50. The first three would catch the ranges at the wrong place if they were not skipped.
    const std::vector<TimelineClip> clips{title, clip("/b.mov", 0, 100, 0), clip(std::nullopt, 0, 100, 0),
                                          clip("/a.mov", 20, 5, 10), clip("/a.mov", 50, 10, 0)};
    ASSERT_EQ(sourceSpansOf(clips, "/a.mov").size(), 2u);
    // 11..13 becomes 20 + 1 to 20 + 3, and 2..4 becomes 52..54. No clip shows 40..50, so it
    // disappears.
    expectRanges(mapSilencesToTimeline({{11, 13}, {2, 4}, {40, 50}}, clips, "/a.mov"), {{21, 23}, {52, 54}});
    // Paths are compared with their case, even where the file system would not.
    EXPECT_TRUE(mapSilencesToTimeline({{11, 13}}, clips, "/a.MOV").empty());
    const auto adaptive = mapAdaptiveSilencesToTimeline({{12, 20, SilenceAction::speed, 2}}, clips, "/a.mov");
    ASSERT_EQ(adaptive.size(), 1u);
    // The clip shows the file only up to 15, so 12..20 is cut to 12..15 and lands on 22..25.
    EXPECT_EQ(adaptive[0], (AdaptiveSilenceRange{22, 25, SilenceAction::speed, 2}));
    const auto h = mapHighlightsToTimeline({{8, 9, 0.4}, {1, 3, 0.8}}, clips, "/a.mov");
    ASSERT_EQ(h.size(), 2u);
    // The result follows the timeline, not the score or the input order.
    EXPECT_EQ(h[0], (Highlight{51, 53, 0.8}));
    EXPECT_EQ(h[1], (Highlight{58, 59, 0.4}));
}

TEST(HighlightsDetect, WindowsGapsAndOrder) {
    // 20 s: loud 2..6 s and 12..16 s, the first louder; quiet elsewhere.
    Envelope e(1000, 0.1);
    // At 50 windows per second, 100..299 is 2..6 s and 600..799 is 12..16 s.
    for (int i = 100; i < 300; ++i) e[i] = 0.9;
    for (int i = 600; i < 800; ++i) e[i] = 0.8;
    // The options are window length in seconds, smallest gap in seconds and largest number of
    // highlights. The loud parts are 6 s apart, so a gap of 2 admits both.
    auto found = detectHighlights(e, {4.0, 2.0, 2});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0].start, 2.0, 1e-12);
    EXPECT_NEAR(found[0].end, 6.0, 1e-12);
    EXPECT_NEAR(found[0].score, 0.9, 1e-12);
    EXPECT_NEAR(found[1].start, 12.0, 1e-12);

    // A gap larger than their distance keeps only the louder one.
    found = detectHighlights(e, {4.0, 7.0, 5});
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found[0].start, 2.0, 1e-12);
    // Less than 7 s from the first highlight nothing may follow. The small slack covers rounding
    // in the window times.
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i].start - found[i - 1].end, 7.0 - 1e-9);

    // Shorter than the window: one highlight over the whole envelope.
    found = detectHighlights(Envelope(50, 0.5));
    // 50 windows are 1 s, less than the default length, so the highlight ends with the envelope.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].end, 1.0, 1e-12);

    // No highlights wanted, a window of zero length, a NaN length, an endless gap and an empty
    // envelope all give an empty result.
    EXPECT_TRUE(detectHighlights(e, {4.0, 8.0, 0}).empty());
    EXPECT_TRUE(detectHighlights(e, {0.0, 8.0, 5}).empty());
    EXPECT_TRUE(detectHighlights(e, {kNaN, 8.0, 5}).empty());
    EXPECT_TRUE(detectHighlights(e, {4.0, kInf, 5}).empty());
    EXPECT_TRUE(detectHighlights({}, {}).empty());
}

TEST(HighlightsDetect, NoGapRefusesOverlapButTakesNeighboursAndTiesKeepTheEarlier) {
    // Flat envelope: every window scores the same; the earliest wins each tie. Half-overlapping
    // neighbours are refused, adjacent ones accepted.
    const auto found = detectHighlights(Envelope(100, 0.5), {0.2, 0.0, 3});  // w = 10, hop 5
    // Candidates start at 0, 0.1, 0.2 and so on. After 0..0.2 is taken, the one at 0.1 overlaps it
    // and is refused, while the one at 0.2 only touches it.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NEAR(found[0].start, 0.0, 1e-12);
    EXPECT_NEAR(found[1].start, 0.2, 1e-12);
    EXPECT_NEAR(found[2].start, 0.4, 1e-12);
}

TEST(HighlightsDetect, VisualBoost) {
    const Envelope e(1000, 1.0);
    // With neither faces nor cues the envelope comes back unscaled, not divided by a largest
    // boost.
    EXPECT_EQ(applyVisualBoost(e, {}, {}), e);
    // A cue is its strength and then its time. This one starts at 100 s, past the 20 s envelope,
    // so only the scaling shows: values are divided by the largest possible boost, 1 + 0.6 for
    // cues, 1 + 0.5 for faces and 2.1 for both, which keeps them within 1.
    const auto cuesOnly = applyVisualBoost(e, {}, {{0.5, 100.0}});
    EXPECT_NEAR(cuesOnly[0], 1.0 / 1.6, 1e-15);
    const auto facesOnly = applyVisualBoost(e, {100.0}, {});
    EXPECT_NEAR(facesOnly[0], 1.0 / 1.5, 1e-15);
    const auto both = applyVisualBoost(e, {100.0}, {{0.5, 100.0}});
    EXPECT_NEAR(both[0], 1.0 / 2.1, 1e-15);

    // A face at 10.0 s boosts i = 400..600 and nothing beside.
    const auto face = applyVisualBoost(e, {10.0}, {});
    // 10.0 s is window 500, and the boost reaches 100 windows, or 2 s, to each side with both ends
    // included.
    EXPECT_NEAR(face[399], 1.0 / 1.5, 1e-15);
    EXPECT_NEAR(face[400], 1.5 / 1.5, 1e-15);
    EXPECT_NEAR(face[600], 1.0, 1e-15);
    EXPECT_NEAR(face[601], 1.0 / 1.5, 1e-15);

    // A cue holds until the next one and is clamped to 0..1.
    const auto cues = applyVisualBoost(e, {}, {{2.0, 1.0}, {0.5, 3.0}});
    // Before the first cue at 1.0 s there is no boost. From window 50 the strength 2.0 counts as
    // 1, giving 1.6 / 1.6; from window 150 the strength 0.5 gives 1 + 0.6 * 0.5 = 1.3.
    EXPECT_NEAR(cues[49], 1.0 / 1.6, 1e-15);
    EXPECT_NEAR(cues[50], 1.6 / 1.6, 1e-15);
    EXPECT_NEAR(cues[150], 1.3 / 1.6, 1e-15);
}

TEST(HighlightsDetect, GapsBetweenKeptRanges) {
    // The overlapping ranges act as one, 2..8, so no gap is reported between them.
    expectRanges(gapsBetween({{2, 5}, {4, 8}}, 10), {{0, 2}, {8, 10}});
    expectRanges(gapsBetween({{0, 3}}, 10), {{3, 10}});
    // A range running past the total is cut there and leaves no gap of negative length at the end.
    expectRanges(gapsBetween({{7, 12}}, 10), {{0, 7}});
    expectRanges(gapsBetween({{2, 4}, {4, 6}}, 10), {{0, 2}, {6, 10}});  // touching ranges merge
    expectRanges(gapsBetween({}, 5), {{0, 5}});
    EXPECT_TRUE(gapsBetween({{1, 2}}, 0).empty());
    EXPECT_TRUE(gapsBetween({{1, 2}}, kNaN).empty());
}

TEST(KeepCut, MergeRanges) {
    // The input need not be sorted. Ranges that only touch, as at 2, are joined, and the empty
    // 6..6 is dropped.
    expectRanges(mergeRanges({{3, 5}, {1, 2}, {2, 3.5}, {6, 6}}), {{1, 5}});
    // A range inside a longer one must not pull the end back from 10 to 3.
    expectRanges(mergeRanges({{1, 10}, {2, 3}, {12, 13}}), {{1, 10}, {12, 13}});
    EXPECT_TRUE(mergeRanges({}).empty());
    // Ranges that are empty or end before they start are discarded, not turned round.
    EXPECT_TRUE(mergeRanges({{2, 2}, {5, 1}}).empty());
}

TEST(KeepCut, RippleAndLeadShift) {
    // Each segment holds one word starting with it, so the tests can see whether words move along
    // with their segment.
    const auto seg = [](double s, double e) {
        return TranscriptSegment{s, e, "t", {{s, s + 0.5, "w"}}, std::string("A"), std::nullopt};
    };
    const std::vector<TranscriptSegment> three{seg(0, 2), seg(2, 5), seg(6, 8)};
    // Dropping the second segment takes out its 3 s, so the third moves from 6 to 3.
    auto kept = rippleAfterCuts(three, {true, false, true});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], three[0]);
    EXPECT_EQ(kept[1].start, 3.0);  // the pause 5..6 is not removed
    EXPECT_EQ(kept[1].end, 5.0);
    EXPECT_EQ(kept[1].words[0].start, 3.0);
    EXPECT_EQ(kept[1].speaker, "A");
    EXPECT_EQ(rippleAfterCuts(three, {true}).size(), 1u);  // no flag: dropped

    const std::vector<TranscriptSegment> lead{seg(3, 4), seg(11, 12), seg(20, 21), seg(13.5, 15)};
    // The stretch 10..14 is moved to the front. What starts inside it goes back by 10, what lies
    // before it moves on by its length of 4, and what comes after stays.
    const auto shifted = shiftSegmentsForLead(lead, 10, 14);
    EXPECT_EQ(shifted[0].start, 7.0);
    EXPECT_EQ(shifted[0].words[0].start, 7.0);
    EXPECT_EQ(shifted[1].start, 1.0);
    EXPECT_EQ(shifted[2], lead[2]);
    // The start decides for the whole segment: 13.5..15 reaches past 14 but moves as one piece to
    // 3.5..5.
    EXPECT_EQ(shifted[3].start, 3.5);
    EXPECT_EQ(shifted[3].end, 5.0);
    EXPECT_EQ(shiftSegmentsForLead(lead, 0, 30), lead);  // a lead from 0 moves nothing
}
