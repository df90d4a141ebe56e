// Auto-duck regions and envelopes, fade presets and speed ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bloc/editor/auto_duck.hpp"
#include "bloc/editor/fade_presets.hpp"
#include "bloc/editor/speed_ramp.hpp"

using namespace talvo::bloc::editor;

namespace {

// Each point is a frame and a gain. Only the gain uses the caller's tolerance; frames stay strict
// even where gains are compared with rounded figures.
void expectPoints(const GainEnvelope& got, const GainEnvelope& want, double tolerance = 1e-12) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-12) << i;
        EXPECT_NEAR(got[i][1], want[i][1], tolerance) << i;
    }
}

// Windows: `on` active at 1.0 where the pattern says so.
Envelope pattern(std::initializer_list<std::pair<int, bool>> parts) {
    Envelope e;
    // Active windows hold 0.5, exactly the threshold passed in the test below, so each case also
    // relies on equality counting as active.
    for (auto [count, on] : parts) e.insert(e.end(), static_cast<std::size_t>(count), on ? 0.5 : 0.0);
    return e;
}

}  // namespace

TEST(AutoDuck, TriggerRegions) {
    struct Case {
        const char* name;
        Envelope rms;
        std::vector<DuckRegion> want;
    };
    // At 0.02 s per window, 14 quiet windows are a pause of 0.28 s and are bridged, while 16 are
    // 0.32 s and split the region. A burst of 0.02 s is dropped and one of 0.16 s is kept.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"wholly above", pattern({{20, true}}), {{0, 0.4}}},
        {"14 quiet windows bridge", pattern({{10, true}, {14, false}, {10, true}}), {{0, 0.68}}},
        {"16 quiet windows part", pattern({{10, true}, {16, false}, {10, true}}), {{0, 0.2}, {0.52, 0.72}}},
        {"one window dropped", pattern({{5, false}, {1, true}, {5, false}}), {}},
        {"eight windows kept", pattern({{5, false}, {8, true}, {5, false}}), {{0.1, 0.26}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = rmsTriggerRegions(c.rms, 0.5);  // equal to the threshold is active
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i][0], c.want[i][0], 1e-12);
            EXPECT_NEAR(got[i][1], c.want[i][1], 1e-12);
        }
    }
}

TEST(AutoDuck, RegionsOntoTheTimeline) {
    // Clip at timeline 10..20 showing the file from 5 s.
    EXPECT_EQ(mapSourceRegionsToTimeline({{3, 7}}, 20, 10, 5, 1), (std::vector<DuckRegion>{{10, 12}}));
    // The arguments after the regions are clip end, clip start, source start and speed. At double
    // speed 6 lands on 10 + (6 - 5) / 2 = 10.5.
    EXPECT_EQ(mapSourceRegionsToTimeline({{6, 10}}, 20, 10, 5, 2), (std::vector<DuckRegion>{{10.5, 12.5}}));
    // Only the size of the speed counts here, and a speed of 0 is treated as 1, which avoids a
    // division by zero.
    EXPECT_EQ(mapSourceRegionsToTimeline({{6, 10}}, 20, 10, 5, -2), (std::vector<DuckRegion>{{10.5, 12.5}}));
    EXPECT_EQ(mapSourceRegionsToTimeline({{6, 10}}, 20, 10, 5, 0), (std::vector<DuckRegion>{{11, 15}}));
    // 12..40 is cut at the clip's end. 1..2 lies before the part of the file shown and 20..40
    // would start at 25, past the end, so neither leaves a region.
    EXPECT_EQ(mapSourceRegionsToTimeline({{12, 40}, {1, 2}, {20, 40}}, 20, 10, 5, 1), (std::vector<DuckRegion>{{17, 20}}));
}

TEST(AutoDuck, Envelopes) {
    // The arguments are the length in frames, the ramp, the regions and the ducked gain. The ramps
    // lie outside the region, so the full reduction is already reached at frame 20.
    expectPoints(buildDuckEnvelope(100, 5, {{20, 40}}, 0.25), {{0, 1}, {15, 1}, {20, 0.25}, {40, 0.25}, {45, 1}, {100, 1}});
    // Without a ramp the step takes one frame instead of sloping from 0 to 20.
    expectPoints(buildDuckEnvelope(100, 0, {{20, 40}}, 0.25),
                 {{0, 1}, {19, 1}, {20, 0.25}, {40, 0.25}, {41, 1}, {100, 1}});
    // A negative ramp acts like none, and a region from frame 0 starts ducked, with no point of
    // gain 1 before it.
    expectPoints(buildDuckEnvelope(100, -3, {{0, 40}}, 0.5), {{0, 0.5}, {40, 0.5}, {41, 1}, {100, 1}});
    // Past the clip end: nothing beyond L, and L itself ducked.
    expectPoints(buildDuckEnvelope(50, 5, {{40, 80}}, 0.25), {{0, 1}, {35, 1}, {40, 0.25}, {50, 0.25}});
    // Overlapping ramps: the lower gain wins at a shared frame.
    expectPoints(buildDuckEnvelope(100, 10, {{50, 60}, {20, 40}}, 0.2),
                 {{0, 1}, {10, 1}, {20, 0.2}, {40, 0.2}, {50, 0.2}, {60, 0.2}, {70, 1}, {100, 1}});
    // The rise 40..50 and the fall 36..46 cross. Frame 36 is still inside the first region and 50
    // inside the second, so both stay at 0.2 and the gain does not bump up between the regions.
    expectPoints(buildDuckEnvelope(100, 10, {{20, 40}, {46, 60}}, 0.2),
                 {{0, 1}, {10, 1}, {20, 0.2}, {36, 0.2}, {40, 0.2}, {46, 0.2}, {50, 0.2}, {60, 0.2}, {70, 1}, {100, 1}},
                 1e-12);
    // No length or no regions gives an empty envelope.
    EXPECT_TRUE(buildDuckEnvelope(0, 5, {{1, 2}}, 0.5).empty());
    EXPECT_TRUE(buildDuckEnvelope(100, 5, {}, 0.5).empty());
}

TEST(FadePresets, Envelopes) {
    // A fade needs two different frames, so a length of 1 gives nothing; at length 2 the 25 frames
    // asked for are cut to 2.
    EXPECT_TRUE(buildFadeEnvelope(1, FadeCurve::linear, FadeKind::fadeIn, 25).empty());
    expectPoints(buildFadeEnvelope(2, FadeCurve::linear, FadeKind::fadeIn, 25), {{0, 0}, {2, 1}});
    expectPoints(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeInOut, 30, 30),
                 {{0, 0}, {30, 1}, {70, 1}, {100, 0}});
    // 80 + 40 on 100 frames: 66 in, 34 out, and frame 66 is the fade-out's first point.
    expectPoints(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeInOut, 80, 40), {{0, 0}, {66, 1}, {100, 0}});
    // A fade-in-out given no fade-out length and a fade-out of zero frames both give no envelope.
    EXPECT_TRUE(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeInOut, 30).empty());
    EXPECT_TRUE(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeOut, 30, 0).empty());
    expectPoints(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeOut, 0, 300), {{0, 1}, {100, 0}});
    // Curved fades are sampled at seven points, t = k / 6. Smooth is t^2 (3 - 2t): for t = 1/6
    // that is 1/36 * 2.6667 = 0.0741.
    expectPoints(buildFadeEnvelope(12, FadeCurve::smooth, FadeKind::fadeIn, 12),
                 {{0, 0}, {2, 0.0741}, {4, 0.2593}, {6, 0.5}, {8, 0.7407}, {10, 0.9259}, {12, 1}}, 5e-5);
    // Too short for seven distinct frames: the later point of each frame stays.
    const auto shortRamp = buildFadeEnvelope(3, FadeCurve::sharp, FadeKind::fadeIn, 3);
    // The seven samples fall on only four frames, 0 to 3, and frames must not repeat in an
    // envelope.
    ASSERT_EQ(shortRamp.size(), 4u);
    EXPECT_EQ(shortRamp[1][0], 1.0);
    EXPECT_NEAR(shortRamp[1][1], 1.0 / 9, 1e-12);  // t = 2/6, the later of the two points at frame 1
    // A falling equal-power ramp follows the cosine and a rising one the sine, so the squares of
    // the two gains add up to 1 throughout a crossfade.
    EXPECT_NEAR(detail::rampGain(FadeCurve::equalPower, 1, 0, 0.5), std::cos(std::numbers::pi / 4), 1e-15);
    EXPECT_NEAR(detail::rampGain(FadeCurve::equalPower, 0, 1, 0.5), std::sin(std::numbers::pi / 4), 1e-15);
    EXPECT_EQ(fadeCurveText(FadeCurve::equalPower), "FadeCurve.equalPower");
    EXPECT_EQ(fadeKindText(FadeKind::fadeInOut), "FadeKind.fadeInOut");
}

TEST(SpeedRamp, ValuesAndNormalisation) {
    const SpeedRamp up{{0, 1}, {1, 3}};
    EXPECT_EQ(speedRampValueAt(up, 0.25), 1.5);
    EXPECT_EQ(speedRampValueAt(up, -1), 1.0);
    EXPECT_EQ(speedRampValueAt(up, 2), 3.0);
    EXPECT_EQ(speedRampValueAt({}, 0.5), 1.0);
    // A negative speed loses its sign, and a lone point is extended to both ends, so a ramp that
    // is not empty spans 0 to 1.
    EXPECT_EQ(normalizeSpeedRamp(std::vector<std::vector<double>>{{0.5, -2}}), (SpeedRamp{{0, 2}, {0.5, 2}, {1, 2}}));
    // A ramp at speed 1 throughout is stored as no ramp, the same as an empty list.
    EXPECT_TRUE(normalizeSpeedRamp(SpeedRamp{{0, 1}, {1, 1}}).empty());
    // Speeds are limited to 0.1 .. 10, and of two points at the same position the later one wins.
    EXPECT_EQ(normalizeSpeedRamp(std::vector<std::vector<double>>{{0.2, 50}, {0.2, 0.01}}),
              (SpeedRamp{{0, 0.1}, {0.2, 0.1}, {1, 0.1}}));
    // Points with fewer than two numbers or a NaN are skipped. The position 2 is clamped to 1,
    // which leaves a constant speed of 4.
    EXPECT_EQ(normalizeSpeedRamp(std::vector<std::vector<double>>{{0.3}, {}, {2, 4}, {std::nan(""), 2}}),
              (SpeedRamp{{0, 4}, {1, 4}}));
    EXPECT_TRUE(normalizeSpeedRamp(std::vector<std::vector<double>>{}).empty());
}

TEST(SpeedRamp, SplitAndConsumed) {
    const SpeedRamp up{{0, 1}, {1, 3}};
    // The speed at the cut, 1 + 2 * 0.5 = 2, ends the left part and starts the right one, and both
    // are stretched to 0 .. 1 again.
    auto [left, right] = splitSpeedRamp(up, 0.5);
    EXPECT_EQ(left, (SpeedRamp{{0, 1}, {1, 2}}));
    EXPECT_EQ(right, (SpeedRamp{{0, 2}, {1, 3}}));
    // A cut at or beyond an end leaves the whole ramp on one side and an empty one on the other.
    EXPECT_EQ(splitSpeedRamp(up, 0), (std::pair<SpeedRamp, SpeedRamp>{{}, up}));
    EXPECT_EQ(splitSpeedRamp(up, 1.5), (std::pair<SpeedRamp, SpeedRamp>{up, {}}));
    EXPECT_EQ(splitSpeedRamp({}, 0.5), (std::pair<SpeedRamp, SpeedRamp>{}));
    EXPECT_TRUE(splitSpeedRamp(SpeedRamp{{0, 1}, {0.5, 1}, {1, 2}}, 0.5).first.empty());  // all 1 before

    EXPECT_DOUBLE_EQ(speedRampSourceConsumed(up, 10, 1), 20.0);
    // The first quarter lasts 2.5 s while the speed goes from 1 to 1.5, a mean of 1.25, so 2.5 *
    // 1.25 = 3.125 s of file are used.
    EXPECT_DOUBLE_EQ(speedRampSourceConsumed(up, 10, 0.25), 3.125);
    EXPECT_DOUBLE_EQ(speedRampSourceConsumed({}, 10, 0.5), 5.0);

    // Random ramps against a fine numerical integration.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(0, 1), speed(0.1, 10);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::vector<double>> points;
        // One to six points in random order, so sorting and the filling in of both ends are tested
        // as well.
        for (int k = 0, n = 1 + round % 6; k < n; ++k) points.push_back({unit(rng), speed(rng)});
        const auto ramp = normalizeSpeedRamp(points);
        const double end = unit(rng), duration = 1 + 10 * unit(rng);
        constexpr int steps = 200000;
        double integral = 0;
        // Sampling the middle of each step is exact on straight pieces, so only the few steps
        // containing a ramp point add an error.
        for (int i = 0; i < steps; ++i) integral += speedRampValueAt(ramp, (i + 0.5) / steps * end);
        integral *= end / steps * duration;
        // The tolerance grows with the result but never falls below 1e-6, so a very short range is
        // not held to an impossible bound.
        EXPECT_NEAR(speedRampSourceConsumed(ramp, duration, end), integral, 1e-6 * (1 + integral)) << round;
    }
}

TEST(SpeedRamp, Segments) {
    // Four pieces of 2 s of file each, from timeline 10, with speed going 1 to 2 and back to 1.
    // Each piece takes the speed at its own middle: an eighth of the way gives 1.25 and three
    // eighths 1.75.
    const auto pieces = speedRampSegments(4, 10, 8, 0, 1, 1, 2);
    ASSERT_EQ(pieces.size(), 4u);
    const double speeds[] = {1.25, 1.75, 1.75, 1.25};
    const double starts[] = {10, 11.6, 12.742857142857142, 13.885714285714286};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(pieces[i].speed, speeds[i]);
        EXPECT_DOUBLE_EQ(pieces[i].sourceStart, 2.0 * i);
        EXPECT_DOUBLE_EQ(pieces[i].duration, 2.0 / speeds[i]);
        // Each piece starts where the one before it ends: 10 + 2 / 1.25 = 11.6, then 11.6 + 2 /
        // 1.75 = 12.743.
        EXPECT_NEAR(pieces[i].start, starts[i], 1e-12);
    }
    // A count of 0 is raised to one piece.
    const auto one = speedRampSegments(0, 0, 4, 1, 1, 3, 5);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].speed, 5.0);  // the middle of the ramp
    EXPECT_TRUE(speedRampSegments(4, 0, 0, 0, 1, 1, 1).empty());
    // The sign is dropped and the speed is limited to 10, the same bounds as for ramp points.
    EXPECT_EQ(speedRampSegments(2, 0, 4, 0, -50, -50, -50)[0].speed, 10.0);
}
