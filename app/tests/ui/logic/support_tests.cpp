/*
 * Checks small UI helpers: rounding numbers into text, watching whether an owner still exists,
 * animating a value over frames, showing text keys, turning colours into style sheet values and
 * asking which dialogs can be opened. The tests share no fixture and can run in any order.
 * Animations run on a fake clock whose frames are drawn by hand, so they are judged by the list of
 * values they handed out, without waiting.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "tests/ui/support/fake_frame_clock.hpp"
#include "tests/ui/support/key_passthrough.hpp"
#include "ui/support/editor_hooks.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/tween.hpp"

namespace support = talvo::ui::support;
namespace testing_ = talvo::ui::testing;
using namespace std::chrono_literals;

TEST(FixedTest, HalvesGoAwayFromZero) {
    struct Case {
        double x;
        int digits;
        const char* text;
    };
    // Rounding looks at the double's real value: 0.125 and 2.5 are exact halves and go outwards,
    // while 9.995 is stored slightly below and gives 9.99. A negative that rounds to zero loses
    // its sign, and 1e21 is written out without an exponent.
    for (auto c : {Case{2.5, 0, "3"}, Case{-2.5, 0, "-3"}, Case{0.125, 2, "0.13"}, Case{-0.125, 2, "-0.13"},
                   Case{1.005, 2, "1.00"},  // the double below 1.005 is no half
                   Case{0.5, 0, "1"}, Case{9.995, 2, "9.99"}, Case{9.9951, 2, "10.00"}, Case{99.96, 1, "100.0"},
                   Case{1234.5678, 3, "1234.568"}, Case{0, 2, "0.00"}, Case{-0.001, 2, "0.00"}, Case{-0.0, 1, "0.0"},
                   Case{1e21, 0, "1000000000000000000000"}, Case{3, 0, "3"}}) {
        EXPECT_EQ(support::fixed(c.x, c.digits), c.text) << c.x << " at " << c.digits;
    }
    EXPECT_EQ(support::fixed(std::nan(""), 2), "NaN");
    EXPECT_EQ(support::fixed(-INFINITY, 2), "-Infinity");
}

TEST(LifeTokenTest, WatchesSeeTheOwnerGo) {
    support::LifeToken::Watch watch;
    EXPECT_FALSE(watch.alive());
    {
        support::LifeToken token;
        watch = token.watch();
        EXPECT_TRUE(watch.alive());
        auto early = token.watch();
        // Ends the token while it is still in scope, so a watch can turn dead before the owner is
        // destroyed.
        token.end();
        EXPECT_FALSE(early.alive());
    }
    EXPECT_FALSE(watch.alive());
}

TEST(TweenTest, RunsOnFramesFromTheFirstAndEndsExactlyAtItsTarget) {
    testing_::FakeFrameClock clock;
    std::vector<double> values;
    bool done = false;
    support::Tween tween{0, 100, 220ms, support::Curve::linear};
    auto handle = support::animate(clock, tween, [&](double v) { values.push_back(v); }, [&] { done = true; });
    clock.drawFrame(1000ms);  // the first frame is time 0, whenever it comes
    // 110 of 220 ms is halfway, hence 50; the frame at 1200 gives 100 * 200 / 220.
    clock.drawFrame(1110ms);
    clock.drawFrame(1200ms);
    EXPECT_FALSE(done);
    clock.drawFrame(1250ms);  // past the end: the target itself
    clock.drawFrame(1300ms);
    EXPECT_TRUE(done);
    EXPECT_EQ(values, (std::vector<double>{0, 50, 100.0 * 200 / 220, 100}));
    // A finished animation leaves the clock, and the frame at 1300 added no fifth value.
    EXPECT_EQ(clock.ticking(), 0u);

    // An ease-out tween moves fast first; a cancelled one stops at once.
    support::Tween eased{0, 1, 100ms, support::Curve::easeOut};
    EXPECT_GT(eased.valueAt(50ms), 0.5);
    EXPECT_EQ(eased.valueAt(100ms), 1);
    values.clear();
    auto stopped = support::animate(clock, eased, [&](double v) { values.push_back(v); });
    clock.drawFrame(2000ms);
    stopped.cancel();
    clock.drawFrame(2050ms);
    EXPECT_EQ(values.size(), 1u);
    // A zero-length tween lands on its target at the first frame.
    values.clear();
    // The returned handle is dropped here and the next frame still delivers: letting go of it does
    // not cancel.
    support::animate(clock, support::Tween{3, 7, 0ms}, [&](double v) { values.push_back(v); });
    clock.drawFrame(3000ms);
    EXPECT_EQ(values, std::vector<double>{7});
}

TEST(KeyPassthroughTest, TextsAreKeysWithTheirValues) {
    // "project_untitled" has no placeholder in the catalogue; a key with one shows its value.
    EXPECT_EQ(pyrane::platform::tr("project_untitled"), "project_untitled");
    // Arguments follow the key in brackets, so a test can check the value without a translated
    // text.
    EXPECT_EQ(testing_::keyText("clips_not_placed", {"3"}), "clips_not_placed(3)");
    EXPECT_EQ(pyrane::platform::tr("no_such_key_anywhere"), "no_such_key_anywhere");
}

TEST(ThemeTest, ColoursBecomeStyleSheetValuesWithAPointWhateverTheLocale) {
    EXPECT_EQ(support::theme::css(support::theme::selectionBlue), "rgba(91, 140, 255, 1)");
    // The top byte is alpha: 0x8A is 138, and 138 / 255 gives 0.541. Full alpha is written as a
    // plain 1, the others here with three decimals.
    EXPECT_EQ(support::theme::css(0x8A000000), "rgba(0, 0, 0, 0.541)");
    EXPECT_EQ(support::theme::css(0x00FFFFFF), "rgba(255, 255, 255, 0.000)");
    auto c = support::theme::rgba(support::theme::timelineAccent);
    EXPECT_DOUBLE_EQ(c.red, 0xE0 / 255.0);
    EXPECT_DOUBLE_EQ(c.alpha, 1.0);
}

TEST(EditorHooksTest, OnlyAddedDialogsAreAvailableAndAnOpenerByHandCountsForAll) {
    using support::EditorHooks;
    const auto none = [](support::EditorContext&, std::string_view) {};
    EditorHooks hooks;
    EXPECT_FALSE(support::dialogAvailable(hooks, "silence"));
    support::addDialogs(hooks, {"silence", "chapters"}, none);
    // Adds to the names from the first call instead of replacing them.
    support::addDialogs(hooks, {"sign_in"}, none);
    for (const char* name : {"silence", "chapters", "sign_in"}) EXPECT_TRUE(support::dialogAvailable(hooks, name)) << name;
    EXPECT_FALSE(support::dialogAvailable(hooks, "translate"));

    EditorHooks byHand;
    // An opener set directly brings no list of names, so a name nobody added still counts as
    // available, and adding a list later does not narrow that.
    byHand.openDialog = none;
    EXPECT_TRUE(support::dialogAvailable(byHand, "translate"));
    support::addDialogs(byHand, {"silence"}, none);
    EXPECT_TRUE(support::dialogAvailable(byHand, "translate"));
}
