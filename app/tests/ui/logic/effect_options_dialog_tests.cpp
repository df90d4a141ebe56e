// The options dialog's rows and what they write, over a local-mode timeline holder: values at the
// playhead's frame (nearest frame off the clip), decimals, empty ranges, choices, the diamond, and
// the value bar's taps and drags as one undo step each.
#include <gtest/gtest.h>

#include "effect_fixture.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

// Holds one clip with one grade effect at index 0, over a timeline holder that the tests write to
// and then look at through optionsView. A view is built from the state at that moment, so the
// tests call view() again after a write.
class OptionsModel : public ::testing::Test {
protected:
    void SetUp() override {
        installTestEffects();
        placeClips(timeline, {testClip("c", 2, 4)});  // frames 50 .. 149 at 25 fps
        timeline.addEffect("c", testDef("talvo.colour.grade"));
        // Adding the effect leaves an undo step; without dropping it here, the undo depths below
        // would start from one instead of zero.
        timeline.forgetSnapshots();
        playback.rate = 25;
        playback.position = 80;  // local frame 30
    }
    // The catalogue lives outside the fixture, so it is emptied for whichever test runs next.
    void TearDown() override { be::installEngineEffects({}); }
    OptionsView view() { return optionsView(timeline.current(), playback, "c", 0); }
    // Returns a reference into v, so a row taken from a temporary view must be copied or used
    // within the same statement. A missing id records a failure and yields an empty static row,
    // which keeps the reference valid and lets the test go on.
    const OptionRow& row(const OptionsView& v, const std::string& id) {
        for (const auto& r : v.rows)
            if (r.paramId == id) return r;
        static OptionRow none;
        ADD_FAILURE() << id;
        return none;
    }
    const be::Keyframes& keys(const std::string& id) { return *timeline.clip("c")->effects[0].params.find(id); }
    pyrane::core::VirtualEventLoop loop;
    be::TimelineCubit timeline{nullptr, loop};
    be::PlaybackState playback;
};

TEST(OptionsNumbers, ValuesBarsDecimalsAndChoices) {
    // The position maps linearly and is clamped: 25 of 100 over -100..100 is -100 + 0.25 * 200 =
    // -50, and 150 of 100 stops at the maximum. An empty range (3..3), a reversed one (5..2) and a
    // bar without width have nothing to map and give the minimum.
    const struct {
        double x, width, min, max, value;
    } bars[] = {{0, 100, 0, 1, 0}, {50, 100, 0, 1, 0.5}, {150, 100, 0, 1, 1}, {-20, 100, -100, 100, -100},
                {25, 100, -100, 100, -50}, {40, 100, 3, 3, 3}, {40, 100, 5, 2, 5}, {40, 0, 0, 1, 0}};
    for (const auto& b : bars) EXPECT_DOUBLE_EQ(valueAtX(b.x, b.width, b.min, b.max), b.value) << b.x << " on " << b.min << ".." << b.max;
    // A real range is filled to at least 0.0001, even for a value below its minimum, while an
    // empty or reversed range gives exactly 0, so the two stay apart.
    const struct {
        double value, min, max, fill;
    } fills[] = {{0, 0, 1, 0.0001}, {0.25, 0, 1, 0.25}, {2, 0, 1, 1}, {-1, 0, 1, 0.0001}, {3, 3, 3, 0}, {4, 5, 2, 0}};
    for (const auto& f : fills) EXPECT_DOUBLE_EQ(barFill(f.value, f.min, f.max), f.fill) << f.value;
    // The span picks the decimals: 5 still shows two, 5.5 shows none. Halves round away from zero,
    // so 0.125 reads 0.13 and -0.125 reads -0.13.
    const struct {
        double value, min, max;
        const char* unit;
        std::string text;
    } texts[] = {{0.125, 0, 1, "", "0.13"}, {0.124, 0, 1, "", "0.12"}, {-0.125, 0, 1, "", "-0.13"}, {12.5, -100, 100, "%", "13%"},
                 {-12.5, -100, 100, "%", "-13%"}, {2.5, 0, 5, "s", "2.50s"}, {2.5, 0, 5.5, "", "3"}};
    for (const auto& t : texts) EXPECT_EQ(paramValueText(t.value, t.min, t.max, t.unit), t.text) << t.value;
    // A stored choice is rounded, then held inside the three options: 2.5 rounds to 3 and is cut
    // to index 2, 0.5 goes up to 1, and -1 becomes 0.
    const struct {
        double value;
        std::size_t shown;
    } choices[] = {{7, 2}, {-1, 0}, {2.5, 2}, {1.49, 1}, {0.5, 1}, {1, 1}};
    for (const auto& c : choices) EXPECT_EQ(choiceShown(c.value, 3), c.shown) << c.value;
    EXPECT_EQ(fileShown("/luts/warm.cube"), "warm.cube");
    EXPECT_EQ(fileShown("plain"), "plain");
    EXPECT_EQ(fileShown(""), std::nullopt);
}

TEST_F(OptionsModel, RowsFollowThePlayheadAndTheEffectsSwitch) {
    auto v = view();
    ASSERT_TRUE(v.present);
    EXPECT_EQ(v.title, "Grade");
    EXPECT_FALSE(v.offClip);
    EXPECT_EQ(v.localFrame, 30);
    ASSERT_EQ(v.rows.size(), 6u);
    const OptionRowKind kinds[] = {OptionRowKind::number, OptionRowKind::number, OptionRowKind::number,
                                   OptionRowKind::choice, OptionRowKind::colour, OptionRowKind::file};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v.rows[i].kind, kinds[i]) << i;
        EXPECT_TRUE(v.rows[i].enabled) << i;
    }
    EXPECT_EQ(row(v, "amount").valueText, "Amount  0.50");
    EXPECT_EQ(row(v, "level").valueText, "Level  10%");
    EXPECT_EQ(row(v, "flat").fill, 0);
    EXPECT_EQ(row(v, "mode").items, (std::vector<std::string>{"Soft", "Hard", "Linear"}));
    // The default [1, 0, 0] becomes opaque red with the alpha in the top byte.
    EXPECT_EQ(row(v, "tint").colour, 0xFFFF0000u);
    EXPECT_EQ(row(v, "lut").fileText, "");
    EXPECT_EQ(row(v, "lut").accepts, (std::vector<std::string>{"cube", "3dl"}));

    // An animated parameter is read at the local frame; off the clip at the nearest one.
    timeline.addKeyframe("c", 0, "amount", 0, 0.2);
    timeline.addKeyframe("c", 0, "amount", 99, 0.8);
    // The clip's 100 frames are local 0 .. 99, so the keys sit on its ends: position 10 is before
    // the clip and reads frame 0, 400 would be 350 and reads 99.
    const struct {
        std::int64_t position;
        bool offClip;
        std::int32_t frame;
        double value;
    } playheads[] = {{10, true, 0, 0.2}, {50, false, 0, 0.2}, {149, false, 99, 0.8}, {400, true, 99, 0.8}};
    for (const auto& p : playheads) {
        playback.position = p.position;
        auto at = view();
        EXPECT_EQ(at.offClip, p.offClip) << p.position;
        EXPECT_EQ(at.localFrame, p.frame) << p.position;
        EXPECT_DOUBLE_EQ(row(at, "amount").value, p.value) << p.position;
        EXPECT_TRUE(row(at, "amount").keyed) << p.position;
        for (const auto& r : at.rows) EXPECT_EQ(r.enabled, !p.offClip) << r.paramId << " at " << p.position;
    }
    // Switched off on the clip: no note, every row disabled.
    playback.position = 80;
    timeline.toggleEffectEnabled("c", 0);
    auto off = view();
    EXPECT_FALSE(off.offClip);
    EXPECT_FALSE(off.on);
    for (const auto& r : off.rows) EXPECT_FALSE(r.enabled) << r.paramId;
    // A stored choice of 7 shows the third; the effect or the clip gone shows nothing.
    timeline.setEffectParam("c", 0, "mode", 7);
    EXPECT_EQ(row(view(), "mode").choice, 2u);
    EXPECT_FALSE(optionsView(timeline.current(), playback, "c", 1).present);
    EXPECT_FALSE(optionsView(timeline.current(), playback, "nope", 0).present);
}

TEST_F(OptionsModel, TheDiamondKeysTheLocalFrame) {
    timeline.setEffectParam("c", 0, "level", 40);
    timeline.forgetSnapshots();
    auto r = row(view(), "level");
    // Setting the parameter stored one key, at frame 0, and a lone key is a constant, not a keyed
    // row.
    EXPECT_FALSE(r.keyed);
    toggleKeyAt(timeline, "c", 0, r, 30);
    std::vector<std::pair<std::int32_t, double>> got;
    for (const auto& k : keys("level").keys()) got.emplace_back(k.frame, k.value);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, double>>{{0, 40}, {30, 40}}));
    EXPECT_TRUE(timeline.clip("c")->effects[0].isAnimated());
    EXPECT_TRUE(row(view(), "level").keyed);
    // The row is read again because r was copied before the key was added and still says it is not
    // keyed.
    toggleKeyAt(timeline, "c", 0, row(view(), "level"), 30);
    EXPECT_EQ(keys("level").keys().size(), 1u);
    EXPECT_EQ(timeline.undoDepth(), 2u);
    // A disabled row's diamond is inert.
    auto disabled = row(view(), "level");
    disabled.enabled = false;
    toggleKeyAt(timeline, "c", 0, disabled, 30);
    EXPECT_EQ(timeline.undoDepth(), 2u);
}

TEST_F(OptionsModel, TapsAndDragsOnTheBarAreOneUndoStepEach) {
    ValueBarGesture bar(timeline);
    // A 200 px bar over -100..100 gives one unit per pixel, so the value is x - 100 throughout:
    // the release at 151 writes 51.
    const ValueBarGesture::Target level{"c", 0, "level", 30, -100, 100, 200};
    bar.press(level, 150);
    bar.release(151);  // within the slop: a tap at the release
    EXPECT_DOUBLE_EQ(keys("level").valueAt(0), 51);
    EXPECT_EQ(timeline.undoDepth(), 1u);

    bar.press(level, 100);
    for (double x : {110.0, 130.0, 170.0, 190.0}) {
        bar.move(x);
        EXPECT_TRUE(timeline.current().interacting);
        EXPECT_NEAR(keys("level").valueAt(0), x - 100, 1e-9) << "the value follows live";
    }
    // The release writes its own position, 200 - 100 = 100, beyond the last move's 90.
    bar.release(200);
    EXPECT_FALSE(timeline.current().interacting);
    EXPECT_DOUBLE_EQ(keys("level").valueAt(0), 100);
    EXPECT_EQ(timeline.undoDepth(), 2u);
    timeline.undo();
    EXPECT_DOUBLE_EQ(keys("level").valueAt(0), 51) << "the whole drag is one step";

    // A cancel (a lost grab, the bar going away) still closes the gesture.
    bar.press(level, 100);
    bar.move(50);
    bar.cancel();
    EXPECT_FALSE(timeline.current().interacting);
    EXPECT_FALSE(bar.dragging());

    // An empty range writes its minimum from every gesture.
    const ValueBarGesture::Target flat{"c", 0, "flat", 30, 3, 3, 200};
    bar.press(flat, 150);
    bar.release(150);
    bar.press(flat, 10);
    bar.move(190);
    EXPECT_DOUBLE_EQ(keys("flat").valueAt(0), 3);
    bar.release(190);
    EXPECT_DOUBLE_EQ(keys("flat").valueAt(0), 3);
    EXPECT_EQ(row(view(), "flat").fill, 0);
}

// A choice's options are the engine's texts, shown as they are; its name is a key, translated.
TEST_F(OptionsModel, ChoicesShowTheirTextsUntranslated) {
    be::installEngineEffects(service::engine::EngineCatalog::fromJson(json::Json::parse(R"({"effects": [
      {"id": "talvo.generator.counter", "name_key": "fx.counter", "params": [
        {"id": "format", "type": "choice", "name_key": "fx.counter.format",
         "options": ["hh:mm:ss.mmm", "fx.counter", "frames", "linear-rec709"], "default": "frames"}]}]})")));
    be::setEffectLabelTranslator([](std::string_view key) { return "T(" + std::string(key) + ")"; });
    // Replaces the clip from SetUp along with its grade effect, so the counter is at index 0.
    placeClips(timeline, {testClip("c", 2, 4)});
    timeline.addEffect("c", testDef("talvo.generator.counter"));
    const auto v = view();
    // Labels are translated while the view is built, so the shared translator can go now; a fatal
    // assertion below would otherwise leave it set for later tests.
    be::setEffectLabelTranslator(nullptr);
    ASSERT_EQ(v.rows.size(), 1u);
    EXPECT_EQ(v.rows[0].label, "T(fx.counter.format)");
    // One option equals the effect's own name key and still is not translated.
    EXPECT_EQ(v.rows[0].items, (std::vector<std::string>{"hh:mm:ss.mmm", "fx.counter", "frames", "linear-rec709"}));
    EXPECT_EQ(v.rows[0].choice, 2u);
}

}  // namespace
}  // namespace talvo::testing
