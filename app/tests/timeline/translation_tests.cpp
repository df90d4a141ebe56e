/*
 * Checks the plain conversions between the editor's clip and track values and the form the engine
 * takes, and the helpers that shape ramps, fades and ducking or cut a clip in two. Most
 * conversions are checked one way against literal results; transitions, ramps and levels are also
 * read back, so both directions must agree. Positions come in three units here: frames for
 * keyframes and envelopes, fractions from 0 to 1 for ramps, and seconds for clips, with a TimeGrid
 * linking seconds to frames. The cutting cases build on the ramp helpers, since a ramped clip's
 * right half starts where the ramp's consumed source ends. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "bloc/editor/auto_duck.hpp"
#include "bloc/editor/fade_presets.hpp"
#include "bloc/editor/speed_ramp.hpp"
#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/command_translation.hpp"
#include "bloc/editor/transcript_cut.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::Json;
using talvo::service::engine::TimeGrid;

TEST(CommandTranslation, Interpolations) {
    // The handles are offsets from their own key, and the result is normalised to the span between
    // the keys. Over 10 frames and a rise of 1, a's (3, 0.5) gives c1 = (0.3, 0.5), and b's (-3,
    // -0.5) counts back from the end to give c2 = (0.7, 0.5).
    Keyframe a{0, 0, KeyInterp::bezier, 3, 0.5, 0, 0};
    Keyframe b{10, 1, KeyInterp::linear, 0, 0, -3, -0.5};
    EXPECT_EQ(interpOf(a, &b), Json::parse(R"({"bezier": {"c1": [0.3, 0.5], "c2": [0.7, 0.5]}})"));
    // With equal values there is no rise to divide by, so the vertical parts take the fixed values
    // 0 and 1.
    Keyframe flat{10, 0};
    EXPECT_EQ(interpOf(a, &flat)["bezier"]["c1"][1], 0.0);
    EXPECT_EQ(interpOf(a, &flat)["bezier"]["c2"][1], 1.0);
    // Two keys on one frame leave no time span to normalise by, so the result is linear, as it is
    // without a next key.
    Keyframe same{0, 1};
    EXPECT_EQ(interpOf(a, &same), "linear");
    EXPECT_EQ(interpOf(a, nullptr), "linear");
    // A named ease has fixed control points, so it needs no following key.
    EXPECT_EQ(interpOf(Keyframe{0, 0, KeyInterp::easeOut}, nullptr),
              Json::parse(R"({"bezier": {"c1": [0.0, 0.0], "c2": [0.58, 1.0]}})"));
    struct Row {
        const char* json;
        KeyInterp expected;
    };
    // Reading back allows a small error: 0.4200001 still counts as 0.42, while 0.6 in place of
    // 0.58 is too far off and stays a free bezier. A control point with one number missing, an
    // unknown word or a bare number falls back to linear.
    const Row rows[] = {
        {R"({"bezier": {"c1": [0.4200001, 0], "c2": [0.58, 1]}})", KeyInterp::easeInOut},
        {R"({"bezier": {"c1": [0.42, 0], "c2": [1, 1]}})", KeyInterp::easeIn},
        {R"({"bezier": {"c1": [0.42, 0], "c2": [0.6, 1]}})", KeyInterp::bezier},
        {R"({"bezier": {"c1": [0.42], "c2": [0.6, 1]}})", KeyInterp::linear},
        {R"("linear")", KeyInterp::linear},
        {R"("hold")", KeyInterp::hold},
        {R"("smooth")", KeyInterp::smooth},
        {R"("other")", KeyInterp::linear},
        {"3", KeyInterp::linear},
    };
    for (const auto& r : rows) EXPECT_EQ(interpFrom(Json::parse(r.json)), r.expected) << r.json;
}

TEST(CommandTranslation, CurvesAndSpeeds) {
    // A key's frame number is its tick count, and the grid supplies the rate, 25 by default.
    Keyframes k({Keyframe{0, 1, KeyInterp::hold}, Keyframe{5, 2}});
    EXPECT_EQ(curveOf(TimeGrid{}, k, "scalar"), Json::parse(R"([
        {"at": {"ticks": 0, "rate": "25"}, "value": {"scalar": 1.0}, "interp": "hold"},
        {"at": {"ticks": 5, "rate": "25"}, "value": {"scalar": 2.0}, "interp": "linear"}])"));
    // The rate is written as a fraction only when its denominator is not 1.
    EXPECT_EQ(curveOf(TimeGrid{30000, 1001}, Keyframes::constant(3))[0]["at"]["rate"], "30000/1001");
    struct Row {
        double speed;
        SpeedRatio expected;
    };
    // The ratio is timeline to source, the inverse of the speed: 1.5 becomes 2 to 3, and 0.3333333
    // is recognised as a third, 3 to 1. Speeds such as 1.7 and -2 come out in thousandths instead,
    // with the sign on the second number.
    const Row rows[] = {{0.3333333, {3, 1}}, {0.125, {8, 1}}, {1, {1, 1}}, {1.5, {2, 3}},
                        {1.7, {1000, 1700}}, {-2, {1000, -2000}}, {2, {1, 2}}};
    for (const auto& r : rows) EXPECT_EQ(speedRatio(r.speed), r.expected) << r.speed;
}

TEST(CommandTranslation, TransitionsComeBack) {
    // Runs over the whole enum by index, so a newly added type is checked as well. A type without
    // an angle is read back with 0.
    for (std::size_t i = 0; i < kClipTransitionTypeCount; ++i) {
        auto t = static_cast<ClipTransitionType>(i);
        auto e = transitionOf(t);
        EXPECT_EQ(transitionFrom(e.kind, e.angle.value_or(0)), t) << i;
        EXPECT_EQ(transitionHasDirection(t), t != ClipTransitionType::dissolve);
    }
    // Angles go to a nearby direction and wrap at a full turn: 350 is 10 degrees short of 360 and
    // reads as the plain wipe, while 200 reads as wipeLeft. NaN also gives the plain wipe, and an
    // unknown kind becomes a dissolve.
    EXPECT_EQ(transitionFrom("talvo.transition.wipe", 350), ClipTransitionType::wipe);
    EXPECT_EQ(transitionFrom("talvo.transition.wipe", 200), ClipTransitionType::wipeLeft);
    EXPECT_EQ(transitionFrom("talvo.transition.wipe", 22.5), ClipTransitionType::wipe);
    EXPECT_EQ(transitionFrom("talvo.transition.wipe", NAN), ClipTransitionType::wipe);
    EXPECT_EQ(transitionFrom("talvo.transition.slide", 45), ClipTransitionType::slideLeft);
    EXPECT_EQ(transitionFrom("talvo.transition.blinds", 180), ClipTransitionType::barsV);
    EXPECT_EQ(transitionFrom("talvo.transition.push", 90), ClipTransitionType::dissolve);
}

TEST(CommandTranslation, RampsEnvelopesAndEquality) {
    // Ramp positions are fractions of the length: 0.5 of 50 frames is frame 25.
    Keyframes r = rampOf({{0, 1}, {0.5, 2}, {1, 1}}, 50);
    ASSERT_EQ(r.keys().size(), 3u);
    EXPECT_EQ(r.keys()[1].frame, 25);
    EXPECT_EQ(rampFrom(r, 50), (Points{{0, 1}, {0.5, 2}, {1, 1}}));
    // With a length of 0 there is nothing to divide by, so the positions all become 0 and the
    // values stay.
    EXPECT_EQ(rampFrom(r, 0), (Points{{0, 1}, {0, 2}, {0, 1}}));
    // Frames are rounded and the points sorted: 10.4 goes to 10, 10.6 to 11, and the 9 given last
    // comes first.
    Keyframes e = envelopeOf({{10.4, 1}, {10.6, 0.5}, {9, 2}});
    EXPECT_EQ(e.keys().size(), 3u);
    EXPECT_EQ(e.keys()[0], (Keyframe{9, 2}));
    EXPECT_EQ(e.keys()[1], (Keyframe{10, 1}));
    EXPECT_EQ(e.keys()[2], (Keyframe{11, 0.5}));
    // Track values are compared with a tolerance that lies between 1e-10 and 1e-8.
    Keyframes x = Keyframes::constant(1), y = Keyframes::constant(1 + 1e-10), z = Keyframes::constant(1 + 1e-8);
    EXPECT_TRUE(sameTrack(&x, &y));
    EXPECT_FALSE(sameTrack(&x, &z));
    EXPECT_FALSE(sameTrack(&x, nullptr));
    EXPECT_TRUE(sameTrack(nullptr, nullptr));
    // Numbers are equal by value, so 1 matches 1.0, but an extra member or an object against an
    // array makes a difference.
    EXPECT_TRUE(sameParamValue(Json::parse(R"({"a": [1, 2]})"), Json::parse(R"({"a": [1.0, 2.0]})")));
    EXPECT_FALSE(sameParamValue(Json::parse(R"({"a": 1})"), Json::parse(R"({"a": 1, "b": 2})")));
    EXPECT_FALSE(sameParamValue(Json::parse("{}"), Json::parse("[]")));
}

TEST(CommandTranslation, SoundStack) {
    TimelineClip c;
    // A clip with neutral settings gives no effects, and a null version lookup is accepted.
    EXPECT_TRUE(soundStackOf(c, nullptr).empty());
    TimelineClip reverb = c;
    reverb.reverb = 30;
    // The lookup supplies the effect's version, and the clip's 30 percent becomes an amount of
    // 0.3.
    auto s = soundStackOf(reverb, [](std::string_view) { return std::int64_t{2}; });
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "talvo.audio.reverb");
    EXPECT_EQ(s[0].version, 2);
    EXPECT_NEAR(s[0].params.find("amount")->keys()[0].value, 0.3, 1e-12);
    TimelineClip eq = c;
    eq.eqMid = -3;
    // An id kept on the clip for this kind is carried into the effect, so the effect keeps its
    // identity. One changed band sends all seven parameters, with the untouched low gain at 0.
    eq.soundEffectIds.set("talvo.audio.eq", "effect_7");
    auto q = soundStackOf(eq, nullptr);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].id, "effect_7");
    EXPECT_EQ(q[0].params.size(), 7u);
    EXPECT_EQ(q[0].params.find("low_shelf_gain")->keys()[0].value, 0);
    EXPECT_EQ(q[0].params.find("band2_gain")->keys()[0].value, -3);
    // The order is fixed: pan, equaliser, compressor. Each two-point envelope becomes a parameter
    // with two keys.
    TimelineClip all = c;
    all.panEnv = {{0, -1}, {10, 1}};
    all.compRatio = 2;
    all.eqEnv.set("high", {{0, 1}, {4, 2}});
    auto a = soundStackOf(all, nullptr);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].params.find("position")->keys().size(), 2u);
    EXPECT_EQ(a[1].params.find("high_shelf_gain")->keys().size(), 2u);
    EXPECT_EQ(a[2].kind, "talvo.audio.compressor");
}

// A track's mixer as its effects: none for a new track, the level as dB of make-up at ratio 1.
TEST(CommandTranslation, TrackSoundStack) {
    const OrderedMap<std::string> none;
    EXPECT_TRUE(trackSoundStackOf(TimelineTrack{}, none, nullptr).empty());
    TimelineTrack t;
    // A level of 0.25 is 20 * log10(0.25), about -12.04 dB, which is the make-up checked below.
    t.volume = 0.25;
    t.pan = -1;
    t.eqHigh = -6;
    // A track's effect ids come in a map beside the track, keyed by effect kind.
    OrderedMap<std::string> ids;
    ids.set("talvo.audio.compressor", "effect_3");
    auto s = trackSoundStackOf(t, ids, nullptr);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].kind, "talvo.audio.pan");
    EXPECT_EQ(s[1].kind, "talvo.audio.eq");
    EXPECT_EQ(s[1].params.find("high_shelf_freq")->keys()[0].value, 4000);
    EXPECT_EQ(s[2].kind, "talvo.audio.compressor");
    EXPECT_EQ(s[2].id, "effect_3");
    EXPECT_EQ(s[2].params.find("ratio")->keys()[0].value, 1);
    EXPECT_NEAR(s[2].params.find("makeup")->keys()[0].value, -12.04, 0.01);
    // A shape of its own alone keeps a flat equaliser, so the shape comes back.
    TimelineTrack shaped;
    shaped.eqMidQ = 3;
    EXPECT_EQ(trackSoundStackOf(shaped, none, nullptr).size(), 1u);
    // An envelope goes as a curve of dB, silence at the floor.
    TimelineTrack env;
    env.volEnv = {{0, 1}, {25, 0}};
    auto e = trackSoundStackOf(env, none, nullptr);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].envelopes, std::vector<std::string>{"makeup"});
    const auto& keys = e[0].params.find("makeup")->keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].value, 0);
    EXPECT_EQ(keys[1].value, kSilentDb);
    // The floor must read back as exactly 0, since the logarithm of 0 has no finite value. Levels
    // above it survive the way to dB and back.
    EXPECT_EQ(levelOf(kSilentDb), 0);
    for (double v : {2.0, 1.0, 0.5, 0.001}) EXPECT_NEAR(levelOf(levelDb(v)), v, 1e-12) << v;
}

TEST(SpeedRamp, Cases) {
    // Between points the speed is linear: at 0.25 it is 1 + 0.25 * 2 = 1.5. Outside the range the
    // end values hold, and an empty ramp means speed 1.
    SpeedRamp r{{0, 1}, {1, 3}};
    EXPECT_EQ(speedRampValueAt(r, 0.25), 1.5);
    EXPECT_EQ(speedRampValueAt(r, -1), 1);
    EXPECT_EQ(speedRampValueAt(r, 2), 3);
    EXPECT_EQ(speedRampValueAt({}, 0.5), 1);
    // Normalising takes the magnitude of a negative speed and adds points at 0 and 1 that hold the
    // nearest value.
    EXPECT_EQ(normalizeSpeedRamp(SpeedRamp{{0.5, -2}}), (SpeedRamp{{0, 2}, {0.5, 2}, {1, 2}}));
    // A ramp that is 1 throughout changes nothing and becomes empty.
    EXPECT_TRUE(normalizeSpeedRamp(SpeedRamp{{0, 1}, {1, 1}}).empty());
    // Of two points at one position the later wins, and its 0.01 is raised to the minimum of 0.1.
    EXPECT_EQ(normalizeSpeedRamp(SpeedRamp{{0.2, 50}, {0.2, 0.01}}), (SpeedRamp{{0, 0.1}, {0.2, 0.1}, {1, 0.1}}));
    // The entry with only one number is skipped; the other one gains its two end points.
    EXPECT_EQ(normalizeSpeedRamp(std::vector<std::vector<double>>{{0.5}, {0.5, 2}}).size(), 3u);
    // Source used is the area under the ramp times the length: 10 * (1 + 1) = 20 for the whole,
    // and 10 * (0.25 + 0.0625) = 3.125 up to a quarter.
    EXPECT_DOUBLE_EQ(speedRampSourceConsumed(r, 10, 1), 20);
    EXPECT_DOUBLE_EQ(speedRampSourceConsumed(r, 10, 0.25), 3.125);
    EXPECT_DOUBLE_EQ(speedRampSourceConsumed({}, 10, 0.5), 5);
    // Each half is stretched to 0..1 again, and the speed at the cut, 2, ends the left half and
    // begins the right.
    auto [l, rr] = splitSpeedRamp(r, 0.5);
    EXPECT_EQ(l, (SpeedRamp{{0, 1}, {1, 2}}));
    EXPECT_EQ(rr, (SpeedRamp{{0, 2}, {1, 3}}));
    EXPECT_EQ(splitSpeedRamp(r, 0).second, r);
    EXPECT_TRUE(splitSpeedRamp(r, 0).first.empty());
    // Eight seconds of source in four pieces of 2, each at the speed of its middle on a rise from
    // 1 to 2 and back: at 0.125 that is 1.25. The first piece lasts 2 / 1.25 = 1.6, so the second
    // starts at 11.6.
    auto pieces = speedRampSegments(4, 10, 8, 0, 1, 1, 2);
    ASSERT_EQ(pieces.size(), 4u);
    const double speeds[] = {1.25, 1.75, 1.75, 1.25};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(pieces[i].speed, speeds[i]);
        EXPECT_DOUBLE_EQ(pieces[i].sourceStart, 2.0 * i);
    }
    EXPECT_DOUBLE_EQ(pieces[1].start, 11.6);
    EXPECT_NEAR(pieces[3].start, 13.885714, 1e-6);
    // A count of 0 still gives one piece, whose middle lies on the peak speed of 2.
    EXPECT_EQ(speedRampSegments(0, 0, 1, 0, 1, 1, 2).size(), 1u);
    EXPECT_DOUBLE_EQ(speedRampSegments(0, 0, 1, 0, 1, 1, 2)[0].speed, 2);
}

TEST(FadePresets, Cases) {
    using P = std::vector<GainPoint>;
    // One frame is too short for a fade, while on two frames a fade of 25 shrinks to the clip.
    EXPECT_TRUE(buildFadeEnvelope(1, FadeCurve::linear, FadeKind::fadeIn, 25, 0).empty());
    EXPECT_EQ(buildFadeEnvelope(2, FadeCurve::linear, FadeKind::fadeIn, 25, 0), (P{{0, 0}, {2, 1}}));
    EXPECT_EQ(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeInOut, 30, 30),
              (P{{0, 0}, {30, 1}, {70, 1}, {100, 0}}));
    // The fades need 120 of 100 frames, so they shrink in proportion: 80/120 of 100, cut to whole
    // frames, is 66, and both meet there in a single point.
    EXPECT_EQ(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeInOut, 80, 40), (P{{0, 0}, {66, 1}, {100, 0}}));
    EXPECT_TRUE(buildFadeEnvelope(100, FadeCurve::linear, FadeKind::fadeInOut, 30, 0).empty());
    auto smooth = buildFadeEnvelope(100, FadeCurve::smooth, FadeKind::fadeIn, 12, 0);
    // The smooth curve is 3t² - 2t³ in six steps, here two frames apart. At t = 1/6 it gives
    // 0.0741.
    const double gains[] = {0, 0.0741, 0.2593, 0.5, 0.7407, 0.9259, 1};
    ASSERT_EQ(smooth.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(smooth[i][0], 2 * i);
        EXPECT_NEAR(smooth[i][1], gains[i], 1e-4);
    }
    auto out = buildFadeEnvelope(60, FadeCurve::equalPower, FadeKind::fadeOut, 0, 12);
    EXPECT_NEAR(out[3][1], std::cos(std::numbers::pi / 4), 1e-12);
    // Bounds that cross on a short clip do not trip the clamp.
    EXPECT_FALSE(buildFadeEnvelope(2, FadeCurve::linear, FadeKind::fadeInOut, 5, 5).empty());
}

TEST(AutoDuck, Cases) {
    using P = GainEnvelope;
    // The ramp lies outside the span: it falls from 15 to 20, holds, and rises from 40 to 45.
    EXPECT_EQ(buildDuckEnvelope(100, 5, {{20, 40}}, 0.25), (P{{0, 1}, {15, 1}, {20, 0.25}, {40, 0.25}, {45, 1}, {100, 1}}));
    // Without a ramp the step takes one frame on either side.
    EXPECT_EQ(buildDuckEnvelope(100, 0, {{20, 40}}, 0.25),
              (P{{0, 1}, {19, 1}, {20, 0.25}, {40, 0.25}, {41, 1}, {100, 1}}));
    // A span running past the end is cut at the clip's last frame, so the envelope ends ducked.
    EXPECT_EQ(buildDuckEnvelope(50, 5, {{40, 80}}, 0.5).back(), (GainPoint{50, 0.5}));
    // The first span's ramp would be back at 1 on frame 40, but that frame lies inside the second
    // span, so a point there must stay at 0.2.
    auto both = buildDuckEnvelope(100, 10, {{20, 30}, {36, 50}}, 0.2);
    for (const auto& p : both)
        if (p[0] == 40) {
            EXPECT_EQ(p[1], 0.2);
        }
    EXPECT_TRUE(buildDuckEnvelope(100, 5, {}, 0.5).empty());
    EXPECT_TRUE(buildDuckEnvelope(0, 5, {{1, 2}}, 0.5).empty());
}

TEST(ClipCut, PiecesFollowTheSourceAndRebase) {
    TimelineClip c;
    c.id = "c";
    c.start = 10;
    c.duration = 4;
    c.sourceStart = 1;
    c.markers = {ClipMarker{1, MarkerCategory::cut, "a"}, ClipMarker{3, MarkerCategory::todo, "b"}};
    c.gainEnv = {{0, 0}, {50, 1}, {100, 0}};
    c.effects.push_back(ClipEffectInstance{.defId = "x", .params = {}});
    c.effects[0].params.set("k", Keyframes({Keyframe{0, 0}, Keyframe{100, 100, KeyInterp::hold}}));
    c.effects[0].params.set("s", Keyframes::constant(5));
    struct Row {
        double speed;
        Points ramp;
        double leftSource, rightSource;
    };
    // Played forwards, the right half starts 2 s times the speed further into the source: 1 + 4 =
    // 5 at speed 2. Played backwards, the left half shows the later source, so it takes the 5 and
    // the right one keeps 1.
    const Row rows[] = {
        {1, {}, 1, 3},
        {2, {}, 1, 5},
        {-2, {}, 5, 1},
        {1, {{0, 1}, {1, 3}}, 1, 0},  // the right source follows the ramp (checked below)
    };
    for (const auto& r : rows) {
        TimelineClip x = c;
        x.speed = r.speed;
        x.speedRamp = r.ramp;
        // The cut is given from the clip's own start, so 2 falls at 12 on the timeline.
        auto [left, right] = cutClip(x, 2, TimeGrid{});
        EXPECT_DOUBLE_EQ(left.sourceStart, r.leftSource) << r.speed;
        if (r.ramp.empty()) EXPECT_DOUBLE_EQ(right.sourceStart, r.rightSource) << r.speed;
        else EXPECT_DOUBLE_EQ(right.sourceStart, 1 + speedRampSourceConsumed(r.ramp, 4, 0.5));
        EXPECT_EQ(left.duration, 2);
        EXPECT_EQ(right.start, 12);
        EXPECT_EQ(right.duration, 2);
    }
    auto [left, right] = cutClip(c, 2, TimeGrid{});
    // The marker at 1 stays left; the one at 3 goes right and is counted from the cut, at 1.
    ASSERT_EQ(left.markers.size(), 1u);
    ASSERT_EQ(right.markers.size(), 1u);
    EXPECT_EQ(right.markers[0].position, 1);
    // 2 s at 25/1 is 50 frames: the point at 50 becomes the first one.
    EXPECT_EQ(right.gainEnv, (Points{{0, 1}, {50, 0}}));
    TimelineClip off = c;
    // Here no point lies on the cut, so the right half begins with the interpolated value: 0.5 at
    // frame 50 of 100.
    off.gainEnv = {{0, 0}, {100, 1}};
    EXPECT_EQ(cutClip(off, 2, TimeGrid{}).right.gainEnv, (Points{{0, 0.5}, {50, 1}}));
    // Parameter keys are rebased in the same way, but a constant stays as it is.
    const Keyframes& k = *right.effects[0].params.find("k");
    EXPECT_EQ(k.keys()[0], (Keyframe{0, 50}));
    EXPECT_EQ(k.keys()[1].frame, 50);
    EXPECT_EQ(*right.effects[0].params.find("s"), Keyframes::constant(5));
    // The left half keeps its effect keys whole, even those beyond its new end.
    EXPECT_EQ(left.effects, c.effects);

    // The captured pieces of a range play the source their clips play.
    TimelineClip fast = c;
    fast.speed = 2;
    // The range starts 1 s into the clip, which at speed 2 is 2 s of source, so the piece begins
    // at 1 + 2 = 3.
    auto list = makeList<TimelineClip>({share(fast)});
    auto pieces = capturedRange(list, nullptr, 11, 12);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].id, "c");
    EXPECT_EQ(pieces[0].start, 11);
    EXPECT_EQ(pieces[0].duration, 1);
    EXPECT_EQ(pieces[0].sourceStart, 3);
    // A clip for which the callback returns true is left out.
    EXPECT_TRUE(capturedRange(list, [](std::string_view) { return true; }, 11, 12).empty());
    // The clip ends at 14, so a range that begins there does not touch it.
    EXPECT_TRUE(capturedRange(list, nullptr, 14, 15).empty());
}

TEST(CommandTranslation, EasesAreTheStandardCssCurves) {
    // ease-in, ease-out and ease-in-out as the CSS easing functions define them.
    EXPECT_EQ(easeControlPoints(KeyInterp::easeIn), (std::array<double, 4>{0.42, 0, 1, 1}));
    EXPECT_EQ(easeControlPoints(KeyInterp::easeOut), (std::array<double, 4>{0, 0, 0.58, 1}));
    EXPECT_EQ(easeControlPoints(KeyInterp::easeInOut), (std::array<double, 4>{0.42, 0, 0.58, 1}));
}
