// The pages' layers on the window's layer stack: questions answered by index or dismissed,
// message bars that hide on virtual time, sheets and full-window views closed by Escape.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "tests/ui/support/gui.hpp"

namespace core = pyrane::core;
namespace layers = pyrane::ui::layers;
namespace t = talvo::ui::testing;

namespace {

// Checks questions, message bars, sheets and full-window views that are opened through a context
// on the layer stack of a test window. The fixture places one button as the page and provides the
// window's stack in the context, which is where the layer functions find it. A test opens a layer,
// calls settle() so that it appears, then presses, sends a key or advances the virtual clock, and
// settles again before reading the answer or the open state. Nothing waits for real time to hide a
// bar.
struct PageLayers : ::testing::Test {
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped{loop};
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button pageButton{"page"};
    t::LayeredWindow shown{800, 600, withButton()};
    core::Context context;
    PageLayers() {
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
        // The window owns the stack and the context only borrows it: the empty deleter keeps the
        // shared pointer from destroying it a second time.
        context.provide<layers::LayerStack>(std::shared_ptr<layers::LayerStack>(&shown.layers(), [](auto*) {}));
        shown.testWindow().present();
        t::pump();
    }
    // Called while the member "shown" is being initialised, so page and pageButton must stay
    // declared above it.
    Gtk::Widget& withButton() {
        page.pack_start(pageButton, true, true);
        return page;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            loop.runUntilIdle();
            t::pump();
        }
    }
    // The buttons of the top layer's card, in order.
    std::vector<Gtk::Button*> buttonsOf(Gtk::Widget& root, const std::string& label) {
        std::vector<Gtk::Button*> out;
        for (auto* b : t::findAll<Gtk::Button>(root))
            if (b->get_label() == label) out.push_back(b);
        return out;
    }
};

}  // namespace

TEST_F(PageLayers, AskAnswersThePressedActionOrNoneWhenDismissed) {
    auto answer = layers::ask(context, "Delete?", "The offer goes for good.", {"Cancel", "Delete"});
    settle();
    EXPECT_EQ(shown.layers().size(), 1u);
    t::shoot(shown.window(), "framework_ask");
    auto pressed = buttonsOf(shown.overlay(), "Delete");
    ASSERT_EQ(pressed.size(), 1u);
    t::clickCentre(*pressed[0]);
    settle();
    ASSERT_TRUE(answer.done());
    // The answer is the position in the list of actions: "Cancel" is 0 and "Delete" is 1.
    EXPECT_EQ(answer.result(), 1);
    EXPECT_EQ(shown.layers().size(), 0u);

    auto escaped = layers::ask(context, "Leave?", "", {"Stay"});
    settle();
    t::key(shown.window(), GDK_KEY_Escape);
    settle();
    ASSERT_TRUE(escaped.done());
    // Dismissing gives no index at all, so it cannot be mistaken for pressing "Stay", which would
    // be 0.
    EXPECT_EQ(escaped.result(), std::nullopt);

    auto beside = layers::ask(context, "Leave?", "", {"Stay"});
    settle();
    t::click(shown.overlay(), 10, 10);  // on the scrim, beside the card
    settle();
    ASSERT_TRUE(beside.done());
    EXPECT_EQ(beside.result(), std::nullopt);
    EXPECT_EQ(shown.layers().size(), 0u);

    // Without a stack above the context there is nobody to ask.
    core::Context lone;
    // The question is answered with nothing instead of staying pending, so a caller waiting for it
    // is not left hanging.
    auto nobody = layers::ask(lone, "?", "", {"ok"});
    settle();
    ASSERT_TRUE(nobody.done());
    EXPECT_EQ(nobody.result(), std::nullopt);
}

TEST_F(PageLayers, MessageBarHidesAfterItsDuration) {
    // No duration is given here, so this bar runs on the default, while the second one asks for 5
    // s.
    auto error = layers::showMessage(context, "timeout", layers::MessageKind::error);
    auto done = layers::showMessage(context, "Saved", layers::MessageKind::success, std::chrono::seconds(5));
    settle();
    ASSERT_TRUE(error.isOpen());
    auto labels = t::findAll<Gtk::Label>(*error.frame());
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->get_text(), "Error: timeout");
    EXPECT_EQ(t::findAll<pyrane::ui::IconView>(*done.frame()).size(), 1u);  // the check mark
    t::shoot(shown.window(), "framework_message_bars");
    // The page stays usable under a bar: it takes no keys and blocks no presses.
    EXPECT_FALSE(shown.layers().capturesKeys());
    // The two steps pin the default to 2000 ms: still open at 1999, gone one later. The other bar
    // then has 3 s left, as 2000 + 3000 = 5000.
    loop.advance(std::chrono::milliseconds(1999));
    settle();
    EXPECT_TRUE(error.isOpen());
    loop.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(error.isOpen());
    EXPECT_TRUE(done.isOpen());
    loop.advance(std::chrono::seconds(3));
    settle();
    EXPECT_FALSE(done.isOpen());
    EXPECT_EQ(shown.layers().size(), 0u);
}

TEST_F(PageLayers, SheetAndFullWindowCloseOnEscapeWithoutTheirCallbacks) {
    int confirmed = 0;
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    auto* confirm = Gtk::manage(new Gtk::Button("Confirm"));
    confirm->signal_clicked().connect([&] { ++confirmed; });
    content->pack_start(*Gtk::manage(new Gtk::Label("A sheet")), false, false);
    content->pack_start(*confirm, false, false);
    auto sheet = layers::openSheet(context, content);
    settle();
    ASSERT_TRUE(sheet.isOpen());
    auto where = t::boundsIn(*sheet.frame(), shown.overlay());
    EXPECT_EQ(where.get_width(), 800);  // full width along the bottom
    // Top plus height equals the window's 600, so the sheet sits on the bottom edge.
    EXPECT_EQ(where.get_y() + where.get_height(), 600);
    t::shoot(shown.window(), "framework_sheet");
    t::key(shown.window(), GDK_KEY_Escape);
    settle();
    EXPECT_FALSE(sheet.isOpen());
    // Closing by Escape must not count as pressing the sheet's button.
    EXPECT_EQ(confirmed, 0);
    sheet.close();  // closing a gone layer is safe

    auto tapped = layers::openSheet(context, Gtk::manage(new Gtk::Label("Tap beside")));
    settle();
    // This point is near the top of the window, above the sheet, so the press counts as beside it.
    // The same point lies inside the full-window view further down.
    t::click(shown.overlay(), 400, 20);
    settle();
    EXPECT_FALSE(tapped.isOpen());

    auto full = layers::openFullWindow(context, Gtk::manage(new Gtk::Label("Everything")));
    settle();
    ASSERT_TRUE(full.isOpen());
    // The view covers the whole 800 × 600 overlay, which leaves no place beside it to press, so
    // Escape is the way out tested here.
    auto covered = t::boundsIn(*full.frame(), shown.overlay());
    EXPECT_EQ(covered.get_width(), 800);
    EXPECT_EQ(covered.get_height(), 600);
    t::click(shown.overlay(), 400, 20);  // a press inside does not close it
    settle();
    EXPECT_TRUE(full.isOpen());
    t::key(shown.window(), GDK_KEY_Escape);
    settle();
    EXPECT_FALSE(full.isOpen());
}
