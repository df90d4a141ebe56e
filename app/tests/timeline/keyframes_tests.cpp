/*
 * Checks how keyframes are sorted, interpolated, edited and stored as JSON, and how clip effects
 * are built on them from a registry filled by an engine catalogue. Curved segments are compared
 * with small Bezier solvers written here with plain bisection, so a slip in the tested solver does
 * not repeat itself in the expected numbers. The effect tests share one registry and one label
 * translator: a test that needs definitions calls installTestCatalog first, and the last test
 * leaves the registry empty. Decoding failures are checked by the JSON path the exception carries.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/effect_chain_preset.hpp"
#include "bloc/editor/engine_effects.hpp"

using namespace talvo::bloc::editor;
using talvo::json::DecodeError;
using talvo::json::Json;
using talvo::service::engine::EngineCatalog;

namespace {

// The engine's easing, written independently: Newton from x with a bisection fallback.
double referenceEase(double c1x, double c1y, double c2x, double c2y, double x) {
    // The curve runs from (0, 0) to (1, 1), so the first end point adds nothing and the last adds
    // plain t cubed. X does not fall while c1x and c2x lie in 0 to 1, and the bisection below
    // relies on that.
    auto X = [&](double t) { return 3 * (1 - t) * (1 - t) * t * c1x + 3 * (1 - t) * t * t * c2x + t * t * t; };
    // lo and hi bracket the parameter whose X equals x. Two hundred halvings shrink the bracket to
    // the limit of a double, so the loop needs no tolerance of its own.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 200; ++i) {
        t = (lo + hi) / 2;
        if (X(t) < x) lo = t;
        else hi = t;
    }
    // Easing is y as a function of x, so y is taken at the parameter found for x and not at x
    // itself.
    return 3 * (1 - t) * (1 - t) * t * c1y + 3 * (1 - t) * t * t * c2y + t * t * t;
}

// The left key's interpolation governs the segment, so the second key keeps its default. With the
// default values a linear segment gives back the frame number, 5 at frame 5, and an eased unit
// value only has to be multiplied by 10.
Keyframes two(KeyInterp interp, double a = 0, double b = 10) {
    return Keyframes({Keyframe{0, a, interp}, Keyframe{10, b}});
}

// Replaces what is registered, so a test can call it whatever ran before. The grade effect has one
// parameter of each type the tests look at; the blur has no name_key and no range, which makes it
// the sparse case.
void installTestCatalog() {
    Json doc = Json::parse(R"({"effects": [
      {"id": "talvo.colour.grade", "name_key": "fx.colour.grade", "params": [
        {"id": "gain", "type": "scalar", "default": 1.0, "min": 0, "max": 4, "animatable": true},
        {"id": "tint", "type": "colour", "default": [1, 0.5, 0]},
        {"id": "mode", "type": "choice", "options": ["soft", "hard", "mix"], "default": "hard"},
        {"id": "lut", "type": "asset", "accepts": ["cube", "3dl"], "default": null}]},
      {"id": "talvo.spatial.gaussian_blur", "params": [{"id": "radius", "type": "scalar", "default": 2}]}]})");
    installEngineEffects(EngineCatalog::fromJson(doc));
}

}  // namespace

TEST(Keyframes, ConstructorSortsKeepsTheLastOfAFrameAndNeverIsEmpty) {
    // An empty list still yields one default key, so code that reads the first key needs no check
    // for emptiness.
    Keyframes empty(std::vector<Keyframe>{});
    ASSERT_EQ(empty.keys().size(), 1u);
    EXPECT_EQ(empty.keys()[0], Keyframe{});
    // Two keys share frame 10 and come out of order: sorting puts frame 0 first, and of the two
    // the later in the list, value 3, replaces value 1.
    Keyframes k({Keyframe{10, 1}, Keyframe{0, 2}, Keyframe{10, 3}});
    ASSERT_EQ(k.keys().size(), 2u);
    EXPECT_EQ(k.keys()[0].frame, 0);
    EXPECT_EQ(k.keys()[1].value, 3);
}

TEST(Keyframes, ValueAtPerInterpolation) {
    struct Row {
        KeyInterp interp;
        std::int64_t frame;
        double expected;
    };
    // The expected eases use the control points the code itself reports, so the table checks the
    // solving of the curve and not the choice of its points.
    const auto in = easeControlPoints(KeyInterp::easeIn);
    const auto out = easeControlPoints(KeyInterp::easeOut);
    const auto io = easeControlPoints(KeyInterp::easeInOut);
    // Outside the keys the nearest key's value holds: 0 at frame -5 and 10 at frame 99. Hold stays
    // at 0 up to frame 9 and jumps at 10. Smooth at frame 2 is t * t * (3 - 2t) with t = 0.2, so
    // 0.04 * 2.6 * 10 = 1.04.
    const Row rows[] = {
        {KeyInterp::linear, -5, 0},
        {KeyInterp::linear, 0, 0},
        {KeyInterp::linear, 5, 5},
        {KeyInterp::linear, 10, 10},
        {KeyInterp::linear, 99, 10},
        {KeyInterp::hold, 9, 0},
        {KeyInterp::hold, 10, 10},
        {KeyInterp::smooth, 5, 5},
        {KeyInterp::smooth, 2, 10 * (0.04 * (3 - 0.4))},
        {KeyInterp::easeInOut, 5, 5},
        {KeyInterp::easeIn, 5, 10 * referenceEase(in[0], in[1], in[2], in[3], 0.5)},
        {KeyInterp::easeOut, 5, 10 * referenceEase(out[0], out[1], out[2], out[3], 0.5)},
        {KeyInterp::easeInOut, 3, 10 * referenceEase(io[0], io[1], io[2], io[3], 0.3)},
        {KeyInterp::bezier, 3, 3},  // zero handles: linear within the solver's tolerance
    };
    for (const auto& r : rows) {
        EXPECT_NEAR(two(r.interp).valueAt(r.frame), r.expected, 1e-4)
            << static_cast<int>(r.interp) << " at " << r.frame;
    }
    // The eases are no longer the plain cubic: one eighth would be 1.25.
    EXPECT_GT(std::abs(two(KeyInterp::easeIn).valueAt(5) - 1.25), 0.1);
}

TEST(Keyframes, BezierUnitMatchesTheEngineCases) {
    EXPECT_NEAR(bezierUnit(0.42, 0, 0.58, 1, 0.5), 0.5, 1e-9);
    // With control points (0, 0) and (1, 1) the x and y polynomials are the same, so the result is
    // x itself.
    EXPECT_NEAR(bezierUnit(0, 0, 1, 1, 0.3), 0.3, 1e-6);
    // Control y values may leave 0 to 1 and the result is not clamped. Here t = 0.5 solves x =
    // 0.5, and y is 0.375 * 2 + 0.375 * 2 + 0.125 = 1.625.
    EXPECT_NEAR(bezierUnit(0.5, 2.0, 0.5, 2.0, 0.5), 1.625, 1e-9);
    // A control x below 0 acts as 0; otherwise the curve could run backwards and one x would have
    // several answers.
    EXPECT_NEAR(bezierUnit(-1, 0, 1, 1, 0.3), bezierUnit(0, 0, 1, 1, 0.3), 1e-12);
    for (double x = 0; x <= 1.0; x += 0.05)
        EXPECT_NEAR(bezierUnit(0.42, 0, 1, 1, x), referenceEase(0.42, 0, 1, 1, x), 1e-5) << x;
}

// A Bezier segment between two keys solved for x by bisection.
double referenceSegment(const Keyframe& l, const Keyframe& r, double frame) {
    // Handles are stored as offsets from their own key, so inDf is negative when the handle
    // reaches back into the segment.
    const double x[] = {double(l.frame), l.frame + l.outDf, r.frame + r.inDf, double(r.frame)};
    const double y[] = {l.value, l.value + l.outDv, r.value + r.inDv, r.value};
    auto at = [](const double* p, double u) {
        const double m = 1 - u;
        return m * m * m * p[0] + 3 * m * m * u * p[1] + 3 * m * u * u * p[2] + u * u * u * p[3];
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (at(x, mid) < frame ? lo : hi) = mid;
    }
    // By now lo and hi have met as closely as doubles allow, so it makes no difference which of
    // them is used.
    return at(y, lo);
}

TEST(Keyframes, BezierSegmentsMatchABisectionSolve) {
    // The control points become x = 0, 4, 10, 12 and y = 0, 3, 11, 10. The uneven x forces a real
    // solve, and the 11 lets the curve pull beyond the right key's value.
    const Keyframe l{0, 0, KeyInterp::bezier, 4, 3, 0, 0};
    const Keyframe r{12, 10, KeyInterp::linear, 0, 0, -2, 1};
    const Keyframes k({l, r});
    for (int f = 1; f < 12; ++f) EXPECT_NEAR(k.valueAt(f), referenceSegment(l, r, f), 1e-3) << f;
}

TEST(Keyframes, SeededBezierEasesAroundTheMiddle) {
    // Switching to bezier on a key without handles seeds both ends of the segment, a third of its
    // 10 frames each. Handles lying along the straight line would give exactly 2 at frame 2 and 8
    // at frame 8, so the two inequalities below prove a real ease.
    Keyframes k = two(KeyInterp::linear).withInterpAt(0, KeyInterp::bezier);
    EXPECT_NEAR(k.keys()[0].outDf, 10.0 / 3, 1e-12);
    EXPECT_NEAR(k.keys()[1].inDf, -10.0 / 3, 1e-12);
    EXPECT_NEAR(k.valueAt(5), 5, 1e-3);
    EXPECT_LT(k.valueAt(2), 2);
    EXPECT_GT(k.valueAt(8), 8);
}

TEST(Keyframes, EditingSteps) {
    // Removing the last remaining key changes nothing, which keeps the list from becoming empty.
    Keyframes one = Keyframes::constant(3);
    EXPECT_EQ(one.withoutPoint(0), one);
    // The empty optionals leave the incoming handle as it is; 2.0 and 1.0 set the outgoing one.
    Keyframes k = two(KeyInterp::bezier).withHandle(0, std::nullopt, std::nullopt, 2.0, 1.0);
    // Setting a value on an existing frame puts a fresh key there: the bezier interpolation and
    // the handle set above are gone.
    Keyframes replaced = k.withPoint(0, 7);
    EXPECT_EQ(replaced.keys()[0], (Keyframe{0, 7}));
    // The last key only changes its interpolation; a key with an out handle keeps its handles.
    EXPECT_EQ(k.withInterpAt(10, KeyInterp::bezier).keys()[1].inDf, 0);
    EXPECT_EQ(k.withInterpAt(0, KeyInterp::bezier).keys()[0].outDf, 2.0);
    // Editing a frame that has no key returns an equal list instead of creating one, and a value
    // that is not a number is refused in the same way.
    EXPECT_EQ(k.withInterpAt(4, KeyInterp::hold), k);
    EXPECT_EQ(k.withHandle(4, 1.0, 1.0, 1.0, 1.0), k);
    EXPECT_EQ(k.withPoint(3, NAN), k);
    // Values are mapped from 0..10 to 0..1, so 5 becomes 0.5 and 50 would become 5 but is clamped
    // to 1. The handle is a difference, so it takes the scale alone: 2 becomes 0.2.
    Keyframes r = Keyframes({Keyframe{0, 5, KeyInterp::linear, 0, 2, 0, 1}, Keyframe{4, 50}}).remappedTo(0, 10, 0, 1);
    EXPECT_NEAR(r.keys()[0].value, 0.5, 1e-12);
    EXPECT_NEAR(r.keys()[0].outDv, 0.2, 1e-12);
    EXPECT_EQ(r.keys()[1].value, 1);  // clamped into the target range
    // A source range of zero width has no scale to divide by, so the value falls to the lower
    // target bound and the handle is flattened.
    Keyframes flat = Keyframes({Keyframe{0, 5, KeyInterp::linear, 0, 2}}).remappedTo(3, 3, 1, 2);
    EXPECT_EQ(flat.keys()[0].value, 1);
    EXPECT_EQ(flat.keys()[0].outDv, 0);
    EXPECT_TRUE(k.hasPointAt(10));
    EXPECT_FALSE(k.hasPointAt(5));
}

TEST(Keyframes, JsonUsesTheShortestForm) {
    // A plain key is written as two elements, one with another interpolation as three, and a
    // bezier key with handles as seven. The third element is the interpolation's number, so
    // renumbering KeyInterp would change the meaning of stored data.
    Keyframes k({Keyframe{0, 1}, Keyframe{5, 2, KeyInterp::hold}, Keyframe{9, 3, KeyInterp::bezier, 1, 0, 0, 0}});
    EXPECT_EQ(k.toJson().dump(), "[[0,1.0],[5,2.0,2],[9,3.0,3,1.0,0.0,0.0,0.0]]");
    EXPECT_EQ(Keyframes::fromJson(k.toJson()), k);
    // Frame 2.9 is cut to 2, and a handle list that is not complete is dropped while the
    // interpolation is kept.
    Keyframes five = Keyframes::fromJson(Json::parse("[[2.9, 1, 4, 7, 7]]"));
    EXPECT_EQ(five.keys()[0], (Keyframe{2, 1, KeyInterp::easeIn}));
    EXPECT_EQ(Keyframes::fromJson(Json::parse("[[5,1],[0,2],[5,3]]")).keys().size(), 2u);
}

TEST(Keyframes, BadKeysFailWithTheirPath) {
    struct Row {
        const char* json;
        const char* path;
    };
    // A key of the wrong shape is reported at the key, a bad element at its own index. The last
    // two rows lie just outside a 32-bit integer: 2147483648 is one above its maximum, and
    // -2147483649.5 is below its minimum even when cut to a whole number.
    const Row rows[] = {
        {R"({"a": 1})", "$"},
        {"[5]", "$[0]"},
        {"[[1]]", "$[0]"},
        {R"([[0, 1], ["x", 1]])", "$[1][0]"},
        {"[[0, 1, 7]]", "$[0][2]"},
        {"[[0, 1, -1]]", "$[0][2]"},
        {"[[0, 1, 3, 0, 0, 0, null]]", "$[0][6]"},
        {"[[2147483648, 1]]", "$[0][0]"},
        {"[[-2147483649.5, 1]]", "$[0][0]"},
    };
    for (const auto& r : rows) {
        try {
            Keyframes::fromJson(Json::parse(r.json));
            // Reached when nothing was thrown. The failure does not end the test, so the remaining
            // rows still run.
            ADD_FAILURE() << r.json;
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.path(), r.path) << r.json;
        }
    }
}

TEST(Effects, RegistryFromTheCatalogue) {
    installTestCatalog();
    auto def = effectDefById("talvo.colour.grade");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->category, EffectCategory::color);
    ASSERT_EQ(def->params.size(), 4u);
    EXPECT_TRUE(def->params[0].animatable);
    // The parts 1, 0.5 and 0 become FF, 80 (127.5 rounded up) and 00, behind a full alpha byte.
    EXPECT_EQ(def->params[1].defaultColor, 0xFFFF8000u);
    EXPECT_EQ(def->params[2].choices, (std::vector<std::string>{"soft", "hard", "mix"}));
    // A choice is held as the index into its options, and "hard" is at index 1. Reordering the
    // options would therefore change what a stored number selects.
    EXPECT_EQ(def->params[2].defaultValue, 1);
    EXPECT_EQ(def->params[3].accepts, (std::vector<std::string>{"cube", "3dl"}));
    EXPECT_EQ(effectDefById("talvo.spatial.gaussian_blur")->category, EffectCategory::blur);

    // Colours go to a map of their own, while the other types become keyframe tracks in params,
    // the asset among them.
    ClipEffectInstance e = ClipEffectInstance::fromDef(*def);
    EXPECT_EQ(e.colors.size(), 1u);
    EXPECT_EQ(e.params.size(), 3u);  // the number, the choice and the asset
    EXPECT_EQ(e.params.find("mode")->keys()[0].value, 1);
}

TEST(Effects, CategoriesNumbersAndColours) {
    // The vignette is placed by its whole id, since its middle part alone would make it a colour
    // effect as it does for hue below.
    EXPECT_EQ(categoryOf("talvo.colour.vignette"), EffectCategory::stylize);
    EXPECT_EQ(categoryOf("talvo.geometry.crop"), EffectCategory::transform);
    EXPECT_EQ(categoryOf("talvo.key.chroma"), EffectCategory::key);
    EXPECT_EQ(categoryOf("talvo.audio.eq"), EffectCategory::audio);
    EXPECT_EQ(categoryOf("nodots"), EffectCategory::color);
    EXPECT_EQ(categoryOf("talvo.colour.hue"), EffectCategory::color);
    EXPECT_EQ(detail::argbOf(Json::parse("[1, 0.5, 0]")), 0xFFFF8000u);
    // Parts are clamped, 2 to FF and -1 to 00, and a part that is not a number counts as 1. An
    // array with fewer than three parts gives opaque white, as the next line shows.
    EXPECT_EQ(detail::argbOf(Json::parse(R"([2, -1, "x"])")), 0xFFFF00FFu);
    EXPECT_EQ(detail::argbOf(Json::parse("[1, 1]")), 0xFFFFFFFFu);
    EXPECT_EQ(detail::numberOf(Json::parse("[0.3, 0.7]")), 0.3);
    EXPECT_EQ(detail::numberOf(true), 1);
    EXPECT_EQ(detail::numberOf("x"), 0);
    // The translator is shared by the whole process, so the test takes it out again at its end. A
    // dot alone does not make a label a key: "My grade v1.2" comes back untranslated.
    setEffectLabelTranslator([](std::string_view k) { return "T:" + std::string(k); });
    EXPECT_EQ(effectLabel("fx.colour.grade"), "T:fx.colour.grade");
    EXPECT_EQ(effectLabel("My grade v1.2"), "My grade v1.2");
    EXPECT_EQ(effectLabel("plain"), "plain");
    setEffectLabelTranslator(nullptr);
}

TEST(Effects, InstanceJson) {
    installTestCatalog();
    auto e = ClipEffectInstance::fromJson(Json::parse(R"({"def": "talvo.colour.grade", "p": {"gain": [[0, 2]]}})"));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->enabled);
    // A missing "on" reads as enabled and is written out, while empty colour, file and curve maps
    // are left out.
    EXPECT_EQ(e->toJson().dump(), R"({"def":"talvo.colour.grade","on":true,"p":{"gain":[[0,2.0]]}})");
    // An unknown or missing def gives an empty result and no exception, so a caller can keep such
    // an entry aside; a def of the wrong type throws, as the first row below shows.
    EXPECT_FALSE(ClipEffectInstance::fromJson(Json::parse(R"({"def": "talvo.gone"})")));
    EXPECT_FALSE(ClipEffectInstance::fromJson(Json::parse(R"({"on": true})")));
    auto full = e->withColor("tint", 0xFF00FF00).withFile("lut", "/a.cube");
    full.curves.set("master", {{0, 0}, {1, 1}});
    EXPECT_EQ(ClipEffectInstance::fromJson(full.toJson()), full);
    // "f" and "cv" of another type are ignored.
    EXPECT_TRUE(ClipEffectInstance::fromJson(Json::parse(R"({"def": "talvo.colour.grade", "f": 1, "cv": "x"})")));

    struct Row {
        const char* json;
        const char* path;
    };
    // Colours must fit 32 unsigned bits: 4294967296 is one too many and -1 too few. Paths lead
    // down to the faulty value, in a curve as far as the coordinate of one point.
    const Row bad[] = {
        {R"({"def": 3})", "$.def"},
        {R"({"def": "talvo.colour.grade", "on": 1})", "$.on"},
        {R"({"def": "talvo.colour.grade", "p": []})", "$.p"},
        {R"({"def": "talvo.colour.grade", "p": {"gain": 1}})", "$.p.gain"},
        {R"({"def": "talvo.colour.grade", "c": {"tint": "red"}})", "$.c.tint"},
        {R"({"def": "talvo.colour.grade", "c": {"tint": 4294967296}})", "$.c.tint"},
        {R"({"def": "talvo.colour.grade", "c": {"tint": -1}})", "$.c.tint"},
        {R"({"def": "talvo.colour.grade", "f": {"lut": 1}})", "$.f.lut"},
        {R"({"def": "talvo.colour.grade", "cv": {"r": 1}})", "$.cv.r"},
        {R"({"def": "talvo.colour.grade", "cv": {"r": [[0, "y"]]}})", "$.cv.r[0][1]"},
    };
    for (const auto& r : bad) {
        try {
            ClipEffectInstance::fromJson(Json::parse(r.json));
            ADD_FAILURE() << r.json;
        } catch (const DecodeError& err) {
            EXPECT_EQ(err.path(), r.path) << r.json;
        }
    }
}

TEST(Effects, UnregisteredEffectsStayInPlace) {
    installTestCatalog();
    Json fx = Json::parse(R"([{"def": "talvo.colour.grade", "on": true, "p": {}},
                              {"def": "talvo.future.glow", "on": false, "p": {"x": [[0, 1]]}, "extra": [1, 2]},
                              {"def": "talvo.spatial.gaussian_blur", "on": true, "p": {}}])");
    std::vector<ClipEffectInstance> shown;
    std::vector<OpaqueEffect> opaque;
    // The list is split in two: effects with a definition, and the rest as raw JSON with their
    // index in the whole list. That index, 1 here, lets writeEffects put the unknown effect back
    // between its neighbours with its "extra" field intact.
    readEffects(fx, talvo::json::kRoot, shown, opaque);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(opaque.size(), 1u);
    EXPECT_EQ(opaque[0].index, 1u);
    EXPECT_EQ(writeEffects(shown, opaque), fx);

    EffectChainPreset preset = EffectChainPreset::fromJson(Json{{"name", "Warm"}, {"fx", fx}});
    EXPECT_EQ(preset.toJson()["fx"], fx);
    // Instantiating yields the registered effects alone, while the preset's own JSON still holds
    // the unknown one.
    auto fresh = preset.instantiate();
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[1].defId, "talvo.spatial.gaussian_blur");

    // Without an engine nothing is registered, and everything is kept as it was.
    installEngineEffects(EngineCatalog{});
    // Both lists are emptied so that the checks below see the second read by itself.
    shown.clear();
    opaque.clear();
    readEffects(fx, talvo::json::kRoot, shown, opaque);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(writeEffects(shown, opaque), fx);
    EXPECT_THROW(EffectChainPreset::fromJson(Json{{"name", 1}}), DecodeError);
    EXPECT_THROW(EffectChainPreset::fromJson(Json{{"fx", "x"}}), DecodeError);
}
