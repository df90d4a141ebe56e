// Effect stacks, parameters, keyframes, clip sound, clip envelopes and auto-duck through the
// local-mode holder.
#include "bloc/editor/engine_effects.hpp"
#include "edit_fixture.hpp"

using namespace edit_test;
using talvo::json::Json;
using talvo::service::engine::EngineCatalog;

namespace {

// These tests make one edit at a time on a timeline holder in local mode, then compare the clip,
// the undo depth and the notices with worked values. The effect tests share a catalogue installed
// outside the holder and one clip "c" carrying fx.a, fx.b and fx.c at indexes 0 to 2. Table cases
// undo what they changed, so each starts from that same stack. The envelope tests place their own
// clips and need no catalogue.
struct EffectEdits : EditFixture {
    void SetUp() override {
        // The parameters differ in what a key may do: amount and level have ranges of different
        // width, so a paste between them has to scale; flat has a range of zero width; count is
        // marked animatable but is an integer; mode is a choice.
        installEngineEffects(EngineCatalog::fromJson(Json::parse(R"({"effects": [
          {"id": "fx.a", "params": [
            {"id": "amount", "type": "scalar", "default": 0.5, "min": 0, "max": 1, "animatable": true},
            {"id": "level", "type": "scalar", "default": 10, "min": 0, "max": 100, "animatable": true},
            {"id": "flat", "type": "scalar", "default": 0, "min": 0, "max": 0, "animatable": true},
            {"id": "count", "type": "integer", "default": 1, "min": 0, "max": 9, "animatable": true},
            {"id": "mode", "type": "choice", "options": ["x", "y"], "default": "x"}]},
          {"id": "fx.b", "params": []}, {"id": "fx.c", "params": []}]})")));
        place({clipOf("c", "v1", 0, 10)});
        for (const char* id : {"fx.a", "fx.b", "fx.c"}) cubit->addEffect("c", *effectDefById(id));
        // The three additions above leave the undo history here, so a test can count its own steps
        // from 0.
        cubit->forgetSnapshots();
    }
    // The catalogue is held outside the fixture's holder, so an empty one replaces it before the
    // next test.
    void TearDown() override { installEngineEffects(EngineCatalog{}); }
    const ClipEffectInstance& fx(std::size_t i) { return at("c")->effects[i]; }
    // Flattens a parameter to (frame, value) pairs, leaving out interpolation and handles. The
    // parameter must have an entry on that effect, since the result of find is used directly.
    std::vector<std::pair<std::int32_t, double>> keys(const std::string& param, std::size_t i = 0) {
        std::vector<std::pair<std::int32_t, double>> out;
        for (const auto& k : fx(i).params.find(param)->keys()) out.emplace_back(k.frame, k.value);
        return out;
    }
    using Keys = std::vector<std::pair<std::int32_t, double>>;
};

struct ClipEnvelopes : EditFixture {};

TEST_F(EffectEdits, StackMovesAndToggles) {
    // The target index counts after the effect has been taken out: moving 0 to 2 leaves b, c and
    // puts a at 2, giving b, c, a. Index 3 and index -1 lie outside the stack of three and leave
    // it as it was.
    const struct {
        std::int64_t from, to;
        std::vector<std::string> order;
    } cases[] = {{0, 2, {"fx.b", "fx.c", "fx.a"}}, {2, 0, {"fx.c", "fx.a", "fx.b"}}, {1, 1, {"fx.a", "fx.b", "fx.c"}},
                 {0, 3, {"fx.a", "fx.b", "fx.c"}}, {-1, 0, {"fx.a", "fx.b", "fx.c"}}};
    for (const auto& c : cases) {
        cubit->moveEffect("c", c.from, c.to);
        std::vector<std::string> got;
        for (const auto& e : at("c")->effects) got.push_back(e.defId);
        EXPECT_EQ(got, c.order) << c.from << "→" << c.to;
        // Only a move that changed the order is undone; for the others there is no step of their
        // own to take back.
        if (got != std::vector<std::string>{"fx.a", "fx.b", "fx.c"}) cubit->undo();
    }
    // A copy, so the comparison is with the effect as it was before both toggles.
    auto before = fx(1);
    cubit->toggleEffectEnabled("c", 1);
    cubit->toggleEffectEnabled("c", 1);
    EXPECT_EQ(fx(1), before);
    lock("v1");  // locks do not matter here
    cubit->removeEffect("c", 1);
    EXPECT_EQ(at("c")->effects.size(), 2u);
    // Two effects are left by now, so 2 is the first index past the end.
    expectNoChange([&] { cubit->removeEffect("c", 2); }, "index out of range");
    expectNoChange([&] { cubit->removeEffect("nobody", 0); }, "unknown clip");
    EXPECT_EQ(s().selectedId, "c");
}

// A picture effect goes on pictures and a sound effect on sound clips; the other kind is refused
// with a notice, alone or in a chain.
TEST_F(EffectEdits, AnEffectOfTheOtherKindIsRefused) {
    // Replaces the fixture's catalogue. The two entries differ in nothing but their id, so the id
    // alone tells picture from sound.
    installEngineEffects(EngineCatalog::fromJson(Json::parse(
        R"({"effects": [{"id": "talvo.colour.invert", "params": []}, {"id": "talvo.audio.echo", "params": []}]})")));
    place({clipOf("v", "v1", 0, 4, "g"), clipOf("s", "a1", 0, 4, "g")});
    const struct {
        const char* clip;
        const char* effect;
        bool taken;
    } cases[] = {{"v", "talvo.colour.invert", true},
                 {"v", "talvo.audio.echo", false},
                 {"s", "talvo.audio.echo", true},
                 {"s", "talvo.colour.invert", false}};
    for (const auto& c : cases) {
        const auto notices = cubit->notices().count();
        cubit->addEffect(c.clip, *effectDefById(c.effect));
        EXPECT_EQ(at(c.clip)->effects.size(), c.taken ? 1u : 0u) << c.clip << " " << c.effect;
        EXPECT_EQ(cubit->notices().count(), notices + (c.taken ? 0 : 1)) << c.clip << " " << c.effect;
        // Undoing a taken effect brings the clip back to none, which is why the expected counts
        // are plainly 1 and 0 in each case.
        if (c.taken) cubit->undo();
    }
    // A chain keeps what fits.
    cubit->applyEffectChain("s", {ClipEffectInstance::fromDef(*effectDefById("talvo.colour.invert")),
                                  ClipEffectInstance::fromDef(*effectDefById("talvo.audio.echo"))});
    ASSERT_EQ(at("s")->effects.size(), 1u);
    EXPECT_EQ(at("s")->effects[0].defId, "talvo.audio.echo");
}

TEST_F(EffectEdits, StaticParametersStayStaticAnimatedOnesTakeKeys) {
    struct Case {
        const char* what;
        int op;  // 0 setEffectParam, 1 addKeyframe
        std::string param;
        std::int32_t frame;
        double value;
        Keys expect;
    };
    // Amount starts as a single key {0, 0.5}. A set on it ignores frame 30 and rewrites frame 0,
    // while an added key at 50 keeps the old value at 0. "fresh" is not in the catalogue, so it
    // gains a key at 0 with the same value as the one asked for at 40.
    const Case cases[] = {
        {"set on a static parameter at frame 30", 0, "amount", 30, 0.7, {{0, 0.7}}},
        {"add at 50 on a static parameter animates it", 1, "amount", 50, 0.9, {{0, 0.5}, {50, 0.9}}},
        {"add at 0 replaces the only key", 1, "amount", 0, 0.2, {{0, 0.2}}},
        {"add on a parameter without an entry", 1, "fresh", 40, 3, {{0, 3}, {40, 3}}},
        {"the catalogue's integers keep one key", 1, "count", 40, 3, {{0, 3}}},
        {"choices keep one key", 1, "mode", 40, 1, {{0, 1}}},
    };
    for (const auto& c : cases) {
        if (c.op == 0) cubit->setEffectParam("c", 0, c.param, c.value, c.frame);
        else cubit->addKeyframe("c", 0, c.param, c.frame, c.value);
        EXPECT_EQ(keys(c.param), c.expect) << c.what;
        cubit->undo();
    }
    cubit->addKeyframe("c", 0, "amount", 50, 0.9);
    // Amount is animated now, so the frame counts: 30 gets a key of its own between 0 and 50.
    cubit->setEffectParam("c", 0, "amount", 0.1, 30);
    EXPECT_EQ(keys("amount"), (Keys{{0, 0.5}, {30, 0.1}, {50, 0.9}}));
    // Without a frame the value goes to the key at 0, and the other two stay.
    cubit->setEffectParam("c", 0, "amount", 0.3);
    EXPECT_EQ(keys("amount"), (Keys{{0, 0.3}, {30, 0.1}, {50, 0.9}}));
    // Three removals meet three keys. The first frame is read again each round, and the third
    // removal finds one key left and is refused.
    for (int i = 0; i < 3; ++i) cubit->removeKeyframe("c", 0, "amount", keys("amount").front().first);
    EXPECT_EQ(keys("amount").size(), 1u);  // never the last key
}

TEST_F(EffectEdits, KeyframeDragCycleAndPaste) {
    cubit->addKeyframe("c", 0, "amount", 10, 0.2);
    cubit->addKeyframe("c", 0, "amount", 20, 0.4);
    cubit->dragKeyframe("c", 0, "amount", 20, 10, 0.6);  // onto another key: it goes
    EXPECT_EQ(keys("amount"), (Keys{{0, 0.5}, {10, 0.6}}));
    // The new value 4 is taken, but the key stays at frame 0.
    cubit->dragKeyframe("c", 0, "count", 0, 30, 4);  // a parameter that keeps one key
    EXPECT_EQ(keys("count"), (Keys{{0, 4}}));
    // Set first so that the cycle starts from a known kind; the step after easeInOut is linear.
    cubit->setKeyframeInterp("c", 0, "amount", 10, KeyInterp::easeInOut);
    cubit->cycleKeyframeInterp("c", 0, "amount", 10);
    EXPECT_EQ(fx(0).params.find("amount")->keys()[1].interp, KeyInterp::linear);
    const auto depth = cubit->undoDepth();
    // The empty optional leaves the other part of the handle alone.
    cubit->setKeyframeHandle("c", 0, "amount", 10, std::nullopt, 0.1);
    EXPECT_EQ(fx(0).params.find("amount")->keys()[1].inDv, 0.1);
    EXPECT_EQ(cubit->undoDepth(), depth);  // live

    expectNoChange([&] { cubit->pasteKeyframes("c", 0, "level"); }, "an empty keyframe clipboard");
    cubit->copyKeyframes("c", 0, "amount");
    cubit->pasteKeyframes("c", 0, "level");
    // Values are scaled from one range to the other: 0.5 and 0.6 of 0..1 become 50 and 60 of
    // 0..100, and the handle's 0.1 becomes 10. Frames are kept.
    EXPECT_EQ(keys("level"), (Keys{{0, 50}, {10, 60}}));
    EXPECT_NEAR(fx(0).params.find("level")->keys()[1].inDv, 10, 1e-12);
    // In a range of zero width there is nothing to scale to, so both values land on 0.
    cubit->pasteKeyframes("c", 0, "flat");
    EXPECT_EQ(keys("flat"), (Keys{{0, 0}, {10, 0}}));
    expectNoChange([&] { cubit->pasteKeyframes("c", 5, "level"); }, "index out of range");
}

TEST_F(EffectEdits, ClipSoundClamps) {
    cubit->setClipGain("c", 5);
    EXPECT_EQ(at("c")->gain, 4);
    // The last argument makes this a live change: it is clamped like the first but adds no undo
    // step.
    cubit->setClipGain("c", -1, true);
    EXPECT_EQ(at("c")->gain, 0);
    cubit->setClipPan("c", 2);
    EXPECT_EQ(at("c")->pan, 1);
    // Bands passed as empty optionals keep their value, so the mid band stays at 0.
    cubit->setClipEq("c", -30, std::nullopt, std::nullopt);
    EXPECT_EQ(at("c")->eqLow, -24);
    EXPECT_EQ(at("c")->eqMid, 0);
    cubit->setClipEqShape("c", 10, std::nullopt, 20000, 0.1);
    EXPECT_EQ(at("c")->eqLowFreq, 20);
    EXPECT_EQ(at("c")->eqHighFreq, 16000);
    EXPECT_EQ(at("c")->eqMidQ, 0.3);
    EXPECT_EQ(at("c")->eqMidFreq, 1000);
    cubit->setClipDynamics("c", 5, 0.5, 150);
    EXPECT_EQ(at("c")->compThreshold, 0);
    EXPECT_EQ(at("c")->compRatio, 1);
    EXPECT_EQ(at("c")->reverb, 100);
    EXPECT_EQ(cubit->undoDepth(), 4u);  // gain, EQ, shape, dynamics commit; the live ones do not
    // NaN compares false with both limits, so clamping alone would not stop it.
    expectNoChange([&] { cubit->setClipGain("c", NAN); }, "NaN gain");
}

TEST_F(ClipEnvelopes, PointsAddRemoveDragAndSort) {
    place({clipOf("c", "a1", 0, 4)});
    cubit->addGainPoint("c", 0, 2.5);
    cubit->addPanPoint("c", 0, 0);
    cubit->addPanPoint("c", 10, 1);
    // Added after the point at 10, yet stored before it: adding keeps the envelope sorted by
    // frame.
    cubit->addPanPoint("c", 5, -1);
    cubit->addEqPoint("c", EqBand::mid, 3, -30);
    EXPECT_EQ(at("c")->gainEnv, (Points{{0, 2}}));
    EXPECT_EQ(at("c")->panEnv, (Points{{0, 0}, {5, -1}, {10, 1}}));
    EXPECT_EQ(at("c")->eqEnvFor("mid"), (Points{{3, -24}}));
    EXPECT_EQ(cubit->undoDepth(), 5u);
    cubit->dragPanPoint("c", 0, -4, 0.5);
    EXPECT_EQ(at("c")->panEnv.front(), (Point{0, 0.5}));
    // Dragging past the other points leaves the point at index 0, so the index held by a drag
    // stays good until sortPanEnv puts the points in order.
    cubit->dragPanPoint("c", 0, 20, 0.5);
    EXPECT_EQ(at("c")->panEnv.front(), (Point{20, 0.5}));
    cubit->sortPanEnv("c");
    EXPECT_EQ(at("c")->panEnv.back(), (Point{20, 0.5}));
    EXPECT_EQ(cubit->undoDepth(), 5u);
    for (std::int64_t bad : {-1, 1}) expectNoChange([&] { cubit->removeGainPoint("c", bad); }, "index out of range");
    // Removing a band's last point removes the band's entry, not just its points.
    cubit->removeEqPoint("c", EqBand::mid, 0);
    EXPECT_FALSE(at("c")->eqEnv.contains("mid"));
    cubit->setGainEnv("c", {});
    EXPECT_TRUE(at("c")->gainEnv.empty());
}

TEST_F(ClipEnvelopes, AutoDuckBuildsEnvelopesFromMergedRegions) {
    // 4 s at 25 fps is 100 frames; a region of 1.6..2.4 s is frames 40..60.
    place({clipOf("music", "a2", 0, 4), clipOf("quiet", "a2", 10, 2), clipOf("voice", "a1", 1.6, 0.8),
           clipOf("other", "v1", 0, 1)});
    // An envelope to begin with, so that the duck is seen to clear a clip no trigger overlaps.
    cubit->setGainEnv("quiet", {{0, 0.5}});
    // A fade of 0.4 s at 25 fps is 10 frames: the level falls from 30 to 40 and rises from 60 to
    // 70. The ducked track a2 is also listed as a trigger and is left out, or the music would duck
    // itself.
    cubit->applyAutoDuck(std::nullopt, "a2", std::nullopt, {"a1", "a2"}, 0.25, 25, 0.4);
    EXPECT_EQ(at("music")->gainEnv, (Points{{0, 1}, {30, 1}, {40, 0.25}, {60, 0.25}, {70, 1}, {100, 1}}));
    EXPECT_TRUE(at("quiet")->gainEnv.empty());
    expectNoChange([&] { cubit->applyAutoDuck(std::nullopt, "a2", std::nullopt, {"a2"}, 0.25, 25, 0.4); },
                   "only the ducked track as trigger");
    expectNoChange([&] { cubit->applyAutoDuck(std::nullopt, "a2", std::nullopt, {"a1"}, 0.25, 0, 0.4); }, "fps 0");

    // Regions apart by more than 1e-6 s let the level come back between them.
    const struct {
        // A gap of 0.0000005 s is joined, while one of 0.1 s is not. A region with a single time,
        // or one that ends before it starts, is dropped, and with none left the envelope is empty.
        std::vector<std::vector<double>> regions;
        bool upBetween;
        bool empty;
    } merges[] = {{{{0, 2}, {2.0000005, 3}}, false, false}, {{{0, 2}, {2.1, 3}}, true, false}, {{{1}, {3, 2}}, false, true}};
    for (const auto& m : merges) {
        // Each run replaces the envelope the one before left, so the cases need no undo.
        cubit->applyAutoDuck(IdSet{"music"}, "a2", m.regions, {}, 0.5, 25, 0);
        const auto& env = at("music")->gainEnv;
        EXPECT_EQ(env.empty(), m.empty);
        // The regions end at 3 s, frame 75. Looking strictly between frames 1 and 74 leaves out
        // the full level at the outer edges.
        const bool up = std::any_of(env.begin(), env.end(), [](const Point& p) { return p[0] > 1 && p[0] < 74 && p[1] == 1; });
        EXPECT_EQ(up, m.upBetween);
    }
}

}  // namespace
