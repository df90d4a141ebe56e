// The overlay layer stack: order by level, Escape to the top layer that takes keys, presses
// beside a layer per its options, the focus handed back, and the framework's alert on it.
#include <gtest/gtest.h>

#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "tests/ui/support/gui.hpp"

namespace layers = pyrane::ui::layers;
namespace t = talvo::ui::testing;

namespace {

struct LayerFixture : ::testing::Test {
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button pageButton{"page"};
    int pagePresses = 0;
    t::LayeredWindow shown{800, 600, pageButtonIn(page)};
    Gtk::Window& window = shown.window();
    Gtk::Overlay& overlay = shown.overlay();
    layers::LayerStack* stack = &shown.layers();
    LayerFixture() {
        pageButton.signal_clicked().connect([this] { ++pagePresses; });
        pageButton.grab_focus();
    }
    Gtk::Widget& pageButtonIn(Gtk::Box& box) {
        box.pack_start(pageButton, true, true);
        return box;
    }

    static void sized(Gtk::Widget& w, int width, int height) { w.set_size_request(width, height); }
};

}  // namespace

TEST_F(LayerFixture, EscapeClosesTheTopLayerFirstAndTheFocusComesBackStepByStep) {
    Gtk::Button lower("lower"), upper("upper");
    sized(lower, 300, 200);
    sized(upper, 100, 50);
    int dismissed = 0;
    auto a = stack->push(lower, {}, [&] { ++dismissed; });
    t::pump();
    EXPECT_TRUE(lower.is_focus());
    auto b = stack->push(upper, {}, [&] { ++dismissed; });
    t::pump();
    EXPECT_TRUE(upper.is_focus());
    EXPECT_TRUE(stack->capturesKeys());
    t::key(window, GDK_KEY_Escape);
    EXPECT_FALSE(stack->isOpen(b));
    EXPECT_TRUE(stack->isOpen(a));
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(lower.is_focus());
    t::key(window, GDK_KEY_Escape);
    EXPECT_FALSE(stack->isOpen(a));
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(stack->size(), 0u);
    EXPECT_FALSE(stack->capturesKeys());
    EXPECT_TRUE(pageButton.is_focus());
    // With the stack empty a key is the page's again: nothing swallowed it.
    EXPECT_EQ(pagePresses, 0);
    t::key(window, GDK_KEY_space);
    EXPECT_EQ(pagePresses, 1);
}

TEST_F(LayerFixture, KeysNeverReachThePageWhileALayerTakesThem) {
    Gtk::Box card;
    Gtk::Button inside("inside");
    int insidePresses = 0;
    inside.signal_clicked().connect([&] { ++insidePresses; });
    card.pack_start(inside);
    card.show_all();
    layers::LayerOptions options;
    options.escapeCloses = false;
    int windowKeys = 0;
    auto seen = window.signal_key_press_event().connect([&](GdkEventKey*) {
        ++windowKeys;
        return false;
    });
    auto id = stack->push(card, options);
    t::pump();
    t::key(window, GDK_KEY_Escape);  // does not close this one, and goes no further
    t::key(window, GDK_KEY_a);
    EXPECT_TRUE(stack->isOpen(id));
    EXPECT_EQ(windowKeys, 0);
    EXPECT_TRUE(inside.is_focus());
    t::key(window, GDK_KEY_space);
    EXPECT_EQ(insidePresses, 1);
    EXPECT_EQ(pagePresses, 0);
    // Tab cycles inside the layer, never onto the page.
    t::key(window, GDK_KEY_Tab);
    t::key(window, GDK_KEY_Tab);
    EXPECT_TRUE(inside.is_focus());
    stack->close(id);
    seen.disconnect();
}

TEST_F(LayerFixture, AFocusedControlThatGoesAwayLeavesTheKeysWithTheLayer) {
    // A dialog swaps a form for a wait: the control that had the focus is hidden or taken out,
    // and the window's focus goes nowhere. Escape must still reach the layer, the page never.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "taken out" : "hidden");
        Gtk::Box card{Gtk::ORIENTATION_VERTICAL};
        Gtk::Button form("form"), wait("wait");
        wait.set_can_focus(false);
        card.pack_start(form);
        card.pack_start(wait);
        card.show_all();
        int dismissed = 0;
        auto id = stack->push(card, {}, [&] { ++dismissed; });
        t::pump();
        ASSERT_TRUE(form.is_focus());
        if (removed) card.remove(form);
        else form.hide();
        t::pump();
        t::key(window, GDK_KEY_space);
        EXPECT_EQ(pagePresses, 0);
        t::key(window, GDK_KEY_Escape);
        EXPECT_FALSE(stack->isOpen(id));
        EXPECT_EQ(dismissed, 1);
        EXPECT_TRUE(pageButton.is_focus());
    }
}

TEST_F(LayerFixture, PressesBesideALayerFollowItsOptions) {
    struct Case {
        bool dismissible, barrier;
        bool closes, pageGetsIt;
    };
    for (auto c : {Case{true, true, true, false}, Case{false, true, false, false}, Case{true, false, true, true},
                   Case{false, false, false, true}}) {
        SCOPED_TRACE(::testing::Message() << "dismissible " << c.dismissible << " barrier " << c.barrier);
        Gtk::Button content("content");
        sized(content, 200, 100);
        layers::LayerOptions options;
        options.dismissible = c.dismissible;
        options.barrier = c.barrier;
        int dismissed = 0;
        pagePresses = 0;
        auto id = stack->push(content, options, [&] { ++dismissed; });
        t::pump();
        // A press on the content itself never closes it.
        t::click(content, 10, 10);
        EXPECT_TRUE(stack->isOpen(id));
        t::click(pageButton, 20, 20);
        EXPECT_EQ(stack->isOpen(id), !c.closes);
        EXPECT_EQ(dismissed, c.closes ? 1 : 0);
        EXPECT_EQ(pagePresses > 0, c.pageGetsIt);
        // A press that reaches the page never takes the keyboard from a layer still open.
        if (!c.closes) EXPECT_TRUE(content.is_focus());
        stack->close(id);
        t::pump();
    }
}

TEST_F(LayerFixture, LevelsKeepTheirOrderAndClosingALowerLayerKeepsTheFocusChain) {
    Gtk::Label strip("strip");
    Gtk::Button dialog("dialog"), second("second");
    sized(dialog, 300, 200);
    sized(second, 100, 60);
    layers::LayerOptions passive;
    passive.dismissible = passive.escapeCloses = passive.barrier = passive.takesKeys = false;
    passive.level = layers::level::message;
    passive.placement = layers::Placement::bottomStrip;
    auto first = stack->push(dialog, {});
    auto next = stack->push(second, {});
    // Opened last, but of the lower level: it sits below both dialogs.
    auto message = stack->push(strip, passive);
    t::pump();
    auto children = overlay.get_children();
    // Content sits in a holder inside the layer's root, an overlay child.
    auto rank = [&](Gtk::Widget& w) {
        return std::find(children.begin(), children.end(), w.get_parent()->get_parent()) - children.begin();
    };
    EXPECT_LT(rank(strip), rank(dialog));
    EXPECT_LT(rank(dialog), rank(second));
    EXPECT_TRUE(second.is_focus());
    // The lower dialog goes first: the upper one now returns the focus to the page.
    stack->close(first);
    t::pump();
    EXPECT_TRUE(second.is_focus());
    stack->close(next);
    t::pump();
    EXPECT_TRUE(pageButton.is_focus());
    EXPECT_TRUE(stack->isOpen(message));
    EXPECT_FALSE(stack->capturesKeys());
    stack->close(message);
}

TEST_F(LayerFixture, TheFrameworkAlertIsTheOneButtonLayer) {
    pyrane::ui::AlertLayer alert(*stack);
    alert.open("Error", "It went wrong", "OK");
    t::pump();
    EXPECT_TRUE(alert.isOpen());
    EXPECT_EQ(alert.content().get_text(), "It went wrong");
    // A press beside it keeps it; its button closes it.
    t::click(pageButton, 5, 5);
    EXPECT_TRUE(alert.isOpen());
    EXPECT_EQ(pagePresses, 0);
    t::clickCentre(alert.button());
    EXPECT_FALSE(alert.isOpen());
    EXPECT_TRUE(pageButton.is_focus());
    alert.open("Error", "", "OK");
    t::pump();
    EXPECT_FALSE(alert.content().get_visible());
    t::key(window, GDK_KEY_Escape);
    EXPECT_FALSE(alert.isOpen());
}
