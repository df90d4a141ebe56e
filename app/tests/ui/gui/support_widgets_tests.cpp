// The small widgets of the editor's support: delayed tooltips, icons, the widget frame clock, the
// application's own fonts and the hint of an empty text field.
#include <gtest/gtest.h>

#include "pyrane/core/event_loop.hpp"
#include "tests/ui/support/gui.hpp"
#include "ui/support/brand_fonts.hpp"
#include "ui/support/delayed_tooltip.hpp"
#include "ui/support/entry_hint.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "test_paths.hpp"

namespace support = talvo::ui::support;
namespace theme = talvo::ui::support::theme;
namespace t = talvo::ui::testing;
using namespace std::chrono_literals;

TEST(DelayedTooltipTest, OpensAfterItsDelayAndClosesOnLeaveOrPress) {
    pyrane::core::VirtualEventLoop vloop;
    t::TestWindow window(400, 300);
    Gtk::Box box;
    Gtk::Button button("min");
    button.set_halign(Gtk::ALIGN_CENTER);
    button.set_valign(Gtk::ALIGN_CENTER);
    box.pack_start(button, true, true);
    window.setChild(box);
    window.present();
    support::DelayedTooltip tip(button, "window_minimize", support::tooltipDelay::windowButton, vloop);
    t::enter(button);
    vloop.advance(599ms);
    t::pump();
    EXPECT_FALSE(tip.shown());
    vloop.advance(1ms);
    t::pump();
    EXPECT_TRUE(tip.shown());
    t::leave(button);
    EXPECT_FALSE(tip.shown());
    // Leaving before the delay cancels it; a press closes an open one.
    t::enter(button);
    vloop.advance(300ms);
    t::leave(button);
    vloop.advance(1s);
    t::pump();
    EXPECT_FALSE(tip.shown());
    t::enter(button);
    vloop.advance(600ms);
    t::pump();
    ASSERT_TRUE(tip.shown());
    t::press(button, 4, 4);
    t::release(button, 4, 4);
    t::pump();
    EXPECT_FALSE(tip.shown());
}

TEST(IconTest, TheGlyphIsDrawnInItsColour) {
    t::TestWindow window(120, 120);
    Gtk::EventBox back;
    auto css = Gtk::CssProvider::create();
    css->load_from_data("* { background-color: #000000; }");
    back.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    auto* icon = support::makeIcon(support::icons::plus, 64, theme::timelineAccent);
    back.add(*icon);
    window.setChild(back);
    window.present();
    auto shot = t::shoot(*icon, "icon-plus-widget");
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, icon->get_allocated_width() / 2, icon->get_allocated_height() / 2),
                                theme::timelineAccent),
              8);
}

TEST(WidgetFrameClockTest, WorkWaitsForADrawnFrameAndTicksCarryTheFrameTime) {
    Gtk::DrawingArea area;
    support::WidgetFrameClock clock(area);
    bool drawn = false, after = false;
    area.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
    });
    // Asked for before the widget has a window: it waits for one.
    clock.afterNextFrame([&] { after = true; });
    t::TestWindow window(200, 100);
    window.setChild(area);
    window.present();
    ASSERT_TRUE(t::waitUntil([&] { return after; }));
    EXPECT_TRUE(drawn);
    std::vector<pyrane::core::Duration> times;
    auto ticking = clock.onTick([&](pyrane::core::Duration at) { times.push_back(at); });
    ASSERT_TRUE(t::waitUntil([&] { return times.size() >= 3; }));
    ticking.cancel();
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]);
    auto seen = times.size();
    t::waitUntil([] { return false; }, 100ms);
    EXPECT_LE(times.size(), seen + 1);
}

TEST(AppFontsTest, TheBrandTypefaceLoadsFromTheAssets) {
    EXPECT_EQ(support::loadAppFonts(std::string(talvo::test_paths::sourceDir()) + "/assets/nowhere"), 0);
    // The tests' font configuration lists the assets already; adding them again is harmless.
    EXPECT_GE(support::loadAppFonts(std::string(talvo::test_paths::sourceDir()) + "/assets/fonts"), 1);
    Gtk::Label word;
    word.set_text("TALVO");
    Pango::FontDescription font("Oxanium Bold 24");
    auto context = word.create_pango_context();
    auto used = context->load_font(font);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->describe().get_family(), "Oxanium");
}

// The toolkit hides a focused field's placeholder: the hint stays while the field is empty,
// focused or not, in the placeholder's own look (the toolkit's grey, or the colour the style names
// for placeholders), and goes with the first typed letter.
TEST(EntryHintTest, TheHintShowsWhileTheFieldIsEmptyFocusedOrNot) {
    for (const char* css : {"", "@define-color placeholder_text_color #E0A040;"}) {
        SCOPED_TRACE(css);
        t::TestWindow window(400, 120);
        Gtk::Box box(Gtk::ORIENTATION_VERTICAL, 8);
        Gtk::Entry field;
        Gtk::Button other("Other");
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(css);
        field.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        support::showHintWhileEmpty(field, "Preset name");
        box.pack_start(field, false, false);
        box.pack_start(other, false, false);
        window.setChild(box);
        window.present();
        EXPECT_EQ(field.get_placeholder_text(), "Preset name");

        t::clickCentre(other);
        ASSERT_TRUE(t::waitUntil([&] { return other.has_focus(); }));
        const t::TextInk unfocused = t::textInk(field);
        t::screenPixels(field, *css ? "entry_hint_unfocused_named" : "entry_hint_unfocused");
        EXPECT_GT(unfocused.columns, 30);

        t::clickCentre(field);
        ASSERT_TRUE(t::waitUntil([&] { return field.has_focus(); }));
        const t::TextInk focused = t::textInk(field);
        t::screenPixels(field, *css ? "entry_hint_focused_named" : "entry_hint_focused");
        // The cursor adds a column or two at most.
        EXPECT_NEAR(focused.columns, unfocused.columns, 3);
        EXPECT_LE(t::colourDistance(focused.colour, unfocused.colour), 12)
            << std::hex << focused.colour << " " << unfocused.colour;

        t::typeText(window.window(), "a");
        ASSERT_TRUE(t::waitUntil([&] { return field.get_text() == "a"; }));
        EXPECT_LT(t::textInkColumns(field), 15);
        t::key(window.window(), GDK_KEY_BackSpace);
        ASSERT_TRUE(t::waitUntil([&] { return field.get_text().empty(); }));
        EXPECT_NEAR(t::textInkColumns(field), unfocused.columns, 3);
    }
}
