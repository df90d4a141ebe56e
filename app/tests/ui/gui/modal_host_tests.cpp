// The editor's modal layers and message bar on the window's layer stack.
#include <gtest/gtest.h>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "tests/ui/support/gui.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"

namespace layers = pyrane::ui::layers;
namespace support = talvo::ui::support;
namespace t = talvo::ui::testing;
using namespace std::chrono_literals;

namespace {

// Drives the editor's modal host and message bar in a real GTK window while a virtual event loop
// supplies the time. Each modal test builds content through show(), ends it by a click, a key or
// the loss of the host, and pumps until the returned task is done. The result is the answer, or an
// empty optional when the layer closed without one. The message bar tests share the same layer
// stack and step the virtual clock by hand. Members depend on declaration order: the loop comes
// first, and the window takes the page button.
struct ModalFixture : ::testing::Test {
    pyrane::core::VirtualEventLoop vloop;
    pyrane::core::ScopedLoop scoped{vloop};
    Gtk::Button page{"page"};
    t::LayeredWindow shown{900, 640, page};
    Gtk::Window& window = shown.window();
    Gtk::Overlay& overlay = shown.overlay();
    layers::LayerStack* stack = &shown.layers();
    support::LayerModalHost* modals = &shown.modals();
    ModalFixture() { page.grab_focus(); }

    // A card with an answer button and a cancel button.
    struct Opened {
        // Empty after cancel or dismissal, so done() has to be checked before result() is read.
        // The two button pointers are borrowed from the card's box and must not be used once that
        // box is gone.
        pyrane::core::Task<std::optional<int>> answer;
        Gtk::Button* yes = nullptr;
        Gtk::Button* no = nullptr;
    };
    // The builder writes the button pointers through a reference to the local o, so it has to run
    // before open() returns. The tests rely on that and use the buttons straight away.
    Opened open(int value, support::ModalOptions options = {}) {
        Opened o;
        o.answer = modals->show<int>(
            [&](support::Modal<int> modal) {
                auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
                o.yes = Gtk::manage(new Gtk::Button("yes"));
                o.no = Gtk::manage(new Gtk::Button("no"));
                // Handle and value are captured by copy because the click comes long after the
                // builder has returned.
                o.yes->signal_clicked().connect([modal, value] { modal.answer(value); });
                o.no->signal_clicked().connect([modal] { modal.cancel(); });
                box->pack_start(*o.yes);
                box->pack_start(*o.no);
                // Keeps the card well inside the 900 by 640 window, so that a press at 4, 4 on the
                // page lands beside it.
                box->set_size_request(240, 120);
                return box;
            },
            options);
        // Gives the card its layout, which a click on a button's centre needs.
        t::pump();
        return o;
    }
    // False means the wait ran out, hence the ASSERT_TRUE around each call before a result is
    // read.
    bool settle(const pyrane::core::Task<std::optional<int>>& task) {
        return t::pumpUntil(vloop, [&] { return task.done(); });
    }
};

}  // namespace

TEST_F(ModalFixture, AnswersCancelsAndDismissalsComplete) {
    auto first = open(7);
    EXPECT_TRUE(modals->capturesKeys());
    t::clickCentre(*first.yes);
    ASSERT_TRUE(settle(first.answer));
    EXPECT_EQ(first.answer.result(), 7);
    EXPECT_EQ(modals->depth(), 0u);
    // The fixture gave the page button the focus, and closing the last modal has to hand it back.
    EXPECT_TRUE(page.is_focus());

    auto cancelled = open(1);
    t::clickCentre(*cancelled.no);
    ASSERT_TRUE(settle(cancelled.answer));
    EXPECT_EQ(cancelled.answer.result(), std::nullopt);

    auto escaped = open(2);
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(settle(escaped.answer));
    EXPECT_EQ(escaped.answer.result(), std::nullopt);

    auto beside = open(3);
    t::click(page, 4, 4);
    ASSERT_TRUE(settle(beside.answer));
    EXPECT_EQ(beside.answer.result(), std::nullopt);
    EXPECT_EQ(modals->depth(), 0u);
    EXPECT_FALSE(modals->capturesKeys());
}

TEST_F(ModalFixture, OptionsKeepALayerOpenAgainstEscapeAndPressesBeside) {
    support::ModalOptions fixed;
    fixed.dismissible = false;
    fixed.escapeCloses = false;
    auto o = open(5, fixed);
    t::key(window, GDK_KEY_Escape);
    t::click(page, 4, 4);
    // The predicate never holds, so the pump uses its whole 50 ms and a dismissal that was wrongly
    // accepted has time to complete the task.
    t::pumpUntil(vloop, [] { return false; }, 50ms);
    EXPECT_FALSE(o.answer.done());
    EXPECT_EQ(modals->depth(), 1u);
    t::clickCentre(*o.yes);
    ASSERT_TRUE(settle(o.answer));
    EXPECT_EQ(o.answer.result(), 5);
}

TEST_F(ModalFixture, StackedModalsCloseFromTheTopAndAnswerOnce) {
    auto lower = open(1);
    auto upper = open(2);
    EXPECT_EQ(modals->depth(), 2u);
    // One Escape takes one layer: the upper task ends empty while the lower one stays open and
    // gets the focus back.
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(settle(upper.answer));
    EXPECT_EQ(upper.answer.result(), std::nullopt);
    EXPECT_FALSE(lower.answer.done());
    EXPECT_TRUE(lower.yes->is_focus());
    // Two answers from one content: only the first counts.
    lower.yes->clicked();
    // clicked() emits directly and nothing is pumped in between, so this cancel reaches a modal
    // that already holds the answer 1.
    lower.no->clicked();
    ASSERT_TRUE(settle(lower.answer));
    EXPECT_EQ(lower.answer.result(), 1);
    EXPECT_TRUE(page.is_focus());
}

TEST_F(ModalFixture, AHostThatGoesAnswersItsOpenModalsWithNothing) {
    auto a = open(1);
    auto b = open(2);
    // From here the fixture's modals pointer must not be used. The layer stack outlives the host,
    // so its size can still be read.
    shown.dropModals();
    ASSERT_TRUE(settle(a.answer));
    ASSERT_TRUE(settle(b.answer));
    EXPECT_EQ(a.answer.result(), std::nullopt);
    EXPECT_EQ(b.answer.result(), std::nullopt);
    EXPECT_EQ(stack->size(), 0u);
}

TEST_F(ModalFixture, TheMessageBarHidesAfterFourSecondsAndANewMessageReplacesTheShownOne) {
    support::RevealerMessageBar bar(*stack, vloop);
    t::pump();
    EXPECT_EQ(bar.shownText(), std::nullopt);
    bar.show("first");
    t::pump();
    EXPECT_EQ(bar.shownText(), "first");
    vloop.advance(3900ms);
    EXPECT_EQ(bar.shownText(), "first");
    // At 3.9 s the first message has 0.1 s left. If its timer survived the replacement, it would
    // clear the second message during the next advance.
    bar.show("second <b>plain</b>");
    vloop.advance(3900ms);  // the new message has its own 4 s
    EXPECT_EQ(bar.shownText(), "second <b>plain</b>");
    t::pump();
    auto shot = t::shoot(window, "message-bar");
    auto strip = t::boundsIn(bar.widget(), overlay);
    // The strip (inside the revealer's 16-px margins) stands on its own surface, centred on the bottom edge.
    EXPECT_NEAR(strip.get_x() + strip.get_width() / 2.0, 450, 1);
    EXPECT_GT(strip.get_y() + strip.get_height(), 600);
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, strip.get_x() + 16 + 4, strip.get_y() + strip.get_height() / 2),
                                support::theme::messageSurface),
              3);
    // 3900 + 200 ms is 4.1 s after the second message, just past its 4 s.
    vloop.advance(200ms);
    t::pump();
    EXPECT_EQ(bar.shownText(), std::nullopt);
    EXPECT_FALSE(static_cast<Gtk::Revealer&>(bar.widget()).get_child_revealed());
}

TEST_F(ModalFixture, ABurstOfMessagesShowsOneAtATimeWithoutAQueue) {
    support::RevealerMessageBar bar(*stack, vloop);
    for (int i = 1; i <= 5000; ++i) {
        bar.show("clips_not_placed(" + std::to_string(i) + ")");
        // A new message has to replace the pending timer; one timer per message would leave
        // thousands waiting here.
        EXPECT_LE(vloop.pending(), 1u) << i;
        if (i % 1000 == 0) vloop.advance(1ms);
    }
    t::pump();
    EXPECT_EQ(bar.shownText(), "clips_not_placed(5000)");
    vloop.advance(4000ms);
    EXPECT_EQ(bar.shownText(), std::nullopt);
    EXPECT_EQ(vloop.pending(), 0u);
}

TEST_F(ModalFixture, TheMessageBarSitsBelowAModalAndTakesNoKeys) {
    support::RevealerMessageBar bar(*stack, vloop);
    bar.show("saved");
    t::pump();
    EXPECT_FALSE(stack->capturesKeys());
    EXPECT_TRUE(page.is_focus());
    auto o = open(1);
    bar.show("while open");
    t::pump();
    auto children = overlay.get_children();
    // Climbs from the strip, and below from the button, to the widget that is a direct child of
    // the overlay. An overlay draws later children over earlier ones, so the smaller index lies
    // underneath.
    auto barAt = std::find(children.begin(), children.end(), bar.widget().get_parent()->get_parent());
    auto modalAt = std::find(children.begin(), children.end(), o.yes->get_parent()->get_parent()->get_parent());
    EXPECT_LT(barAt - children.begin(), modalAt - children.begin());
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(settle(o.answer));
    EXPECT_EQ(bar.shownText(), "while open");
}

TEST_F(ModalFixture, ContentThatNeverAnswersStillCompletesWhenDismissed) {
    // An information sheet keeps no answer handle; its dismissal must still end the wait.
    support::ModalOptions sheet;
    sheet.kind = support::ModalKind::sheet;
    // The builder ignores its handle, so dismissal is the one way for this task to finish.
    auto shownInfo = modals->show<int>([](support::Modal<int>) { return std::make_unique<Gtk::Label>("Nothing to answer"); },
                                       sheet);
    t::pump();
    EXPECT_EQ(modals->depth(), 1u);
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(settle(shownInfo));
    EXPECT_EQ(shownInfo.result(), std::nullopt);
    EXPECT_EQ(modals->depth(), 0u);
}
