// The spotlight over a real window: it lets presses through to the control beneath, ends once
// whichever way it ends, and stops its timer and pulse when it goes.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/ui/support/fake_frame_clock.hpp"
#include "tests/ui/support/gui.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"
#include "ui/widget/editor/feature_search/spotlight.hpp"

namespace {

namespace t = talvo::ui::testing;
namespace fs = talvo::ui::widget::editor::feature_search;
namespace core = pyrane::core;
using std::chrono::milliseconds;

// Puts the spotlight over a real 800 × 600 window and moves its two clocks by hand: the virtual
// loop carries the timer and the completion, the fake frame clock the pulse. A test starts a
// spotlight as a task, then advances the loop, draws frames or presses, and pumps GTK so that the
// widget tree catches up. An end shows in the same signs whichever way it came: the task is done,
// the count of shown spotlights is back to 0, and nothing ticks on the clock.
struct SpotlightFixture : ::testing::Test {
    core::VirtualEventLoop vloop;
    // Members are built in this order and destroyed in reverse, so the loop outlives all that is
    // made after it.
    core::ScopedLoop scoped{vloop};
    t::FakeFrameClock clock;
    t::TestWindow window{800, 600};
    Gtk::Overlay overlay;
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button target{"Scopes"};
    int clicks = 0;
    SpotlightFixture() {
        // The page gives the button all its space; centring keeps the button itself small, so
        // there is window around it to dim.
        target.set_halign(Gtk::ALIGN_CENTER);
        target.set_valign(Gtk::ALIGN_CENTER);
        target.set_size_request(120, 40);
        target.signal_clicked().connect([this] { ++clicks; });
        page.pack_start(target, true, true);
        overlay.add(page);
        window.setChild(overlay);
        window.present();
    }
    fs::SpotlightRequest request() {
        // Measured afresh at each call, so it needs the button already placed in the presented
        // window.
        return {"Click to open", *fs::rectInWindow(target), "Scopes", "Edit › Toolbar"};
    }
    core::Task<> show() { return fs::showFeatureSpotlight(&overlay, &window.window(), vloop, &clock, request()); }
    Gtk::Widget* layer() { return t::findByName(overlay, "feature-spotlight"); }
};

TEST_F(SpotlightFixture, PressOnTheSpotlightedButtonClicksItAndEndsAtOnce) {
    auto shown = show();
    // The layer exists before it has its size; at the full 800 px it lies over the whole window
    // and can be drawn and pressed through.
    ASSERT_TRUE(t::waitUntil([&] { return layer() && layer()->get_allocated_width() == 800; }));
    EXPECT_EQ(fs::spotlightsShown(), 1);
    clock.drawFrame(core::Duration(0));
    // Half of the 1100 ms pulse, where the ring stands furthest out, for the screenshot.
    clock.drawFrame(std::chrono::duration_cast<core::Duration>(milliseconds(550)));
    t::pump();
    t::shoot(window.window(), "spotlight");

    t::clickCentre(target);
    EXPECT_EQ(clicks, 1) << "the press reached the button beneath";
    // The loop's time has not been advanced to 2600 ms here, so the press ended it and not the
    // timer.
    EXPECT_EQ(fs::spotlightsShown(), 0) << "and ended the spotlight in the same press";
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return shown.done(); }));
    t::pump();
    EXPECT_EQ(layer(), nullptr);
    EXPECT_EQ(clock.ticking(), 0u) << "the pulse stopped";
    // Its timer was cancelled: nothing runs at 2600 ms.
    vloop.advance(milliseconds(3000));
    t::clickCentre(target);
    EXPECT_EQ(clicks, 2);
}

TEST_F(SpotlightFixture, LeftAloneItEndsAt2600Ms) {
    auto shown = show();
    t::pump();
    // One millisecond short, then the last one: 2599 + 1 = 2600 pins the limit from both sides.
    vloop.advance(milliseconds(2599));
    t::pump();
    EXPECT_FALSE(shown.done());
    EXPECT_EQ(fs::spotlightsShown(), 1);
    vloop.advance(milliseconds(1));
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return shown.done(); }));
    EXPECT_EQ(fs::spotlightsShown(), 0);
    t::pump();
    EXPECT_EQ(layer(), nullptr);
    EXPECT_EQ(clock.ticking(), 0u);
}

TEST_F(SpotlightFixture, PulseRepeatsEvery1100Ms) {
    auto shown = show();
    ASSERT_TRUE(t::waitUntil([&] { return layer() && layer()->get_allocated_width() == 800; }));
    auto at = [&](int ms) {
        clock.drawFrame(std::chrono::duration_cast<core::Duration>(milliseconds(ms)));
        t::pump();
        return t::snapshot(overlay);
    };
    // The ring 3 px outside the grown target at the start of each pulse, 9 px out half-way.
    auto rect = request().rect.grown(6);
    // The ring's top line at the start of a pulse; half-way it is 9 px out, 6 px higher, hence the
    // - 6 below.
    int ringTopAtStart = static_cast<int>(rect.y) - 3;
    auto start = at(0);
    // One whole period later the phase is 0 again, so the same pixel must have the same colour.
    auto again = at(1100);
    EXPECT_EQ(t::pixelAt(start, static_cast<int>(rect.centerX()), ringTopAtStart),
              t::pixelAt(again, static_cast<int>(rect.centerX()), ringTopAtStart));
    // 1100 + 550: the middle of the second pulse.
    auto half = at(1650);
    EXPECT_NE(t::pixelAt(start, static_cast<int>(rect.centerX()), ringTopAtStart - 6),
              t::pixelAt(half, static_cast<int>(rect.centerX()), ringTopAtStart - 6));
    // Frames do not move the loop's time: after 1650 ms of them the timer still has its full 2600
    // ms to run.
    vloop.advance(milliseconds(2600));
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return shown.done(); }));
}

TEST_F(SpotlightFixture, WithoutAnOverlayItCompletesAtOnce) {
    auto before = vloop.now();
    auto shown = fs::showFeatureSpotlight(nullptr, &window.window(), vloop, &clock, request());
    EXPECT_EQ(fs::spotlightsShown(), 0);
    // Completed without any time passing: only the posted completion runs.
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return shown.done(); }));
    EXPECT_EQ(vloop.now(), before);
}

TEST_F(SpotlightFixture, TheOverlayGoingEndsItOnce) {
    int finished = 0;
    {
        Gtk::Window other;
        Gtk::Overlay gone;
        other.add(gone);
        other.set_default_size(300, 200);
        other.show_all();
        t::pump();
        // The rectangle comes from the fixture's own window; only the overlay and the window
        // matter here.
        auto shown = fs::showFeatureSpotlight(&gone, &other, vloop, &clock, request());
        shown.onComplete([&] { ++finished; });
        t::pump();
        EXPECT_EQ(fs::spotlightsShown(), 1);
        // Takes the overlay out while both still live; the end of the block then destroys them.
        other.remove();
    }
    t::pump();
    EXPECT_EQ(fs::spotlightsShown(), 0);
    // Neither its timer nor a press anywhere finishes it a second time.
    vloop.advance(milliseconds(3000));
    // Drains what is still posted, so that a second completion would be counted before the check.
    t::pumpUntil(vloop, [&] { return vloop.pending() == 0; });
    t::clickCentre(target);
    t::pumpUntil(vloop, [&] { return vloop.pending() == 0; });
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(clock.ticking(), 0u);
}

}  // namespace
