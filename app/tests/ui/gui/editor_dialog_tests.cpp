// The editor's dialog frame and parts as real widgets: the width rule against the window, a long
// title cut on one line, the slider's divisions, the media question over the file port, and shots
// of a dialog and a sheet.
#include <gtest/gtest.h>

#include <set>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "tests/ui/support/gui.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace editor = talvo::ui::editor;
namespace layers = pyrane::ui::layers;
namespace support = talvo::ui::support;
namespace theme = talvo::ui::support::theme;
namespace t = talvo::ui::testing;
using namespace std::chrono_literals;

namespace {

// One button per label, each answering the dialog.
template <class Labels>
void addAnsweringActions(editor::EditorDialog& dialog, const Labels& labels, const support::Modal<bool>& modal) {
    // Each handler copies the modal handle, so it still works after the builder that made the
    // dialog has returned. The buttons join dialog.actions in label order, which makes the last
    // label the last action, and they have to be there before build() is called.
    for (const char* label : labels) {
        auto* b = Gtk::manage(new Gtk::Button(label));
        b->signal_clicked().connect([modal] { modal.answer(true); });
        dialog.actions.push_back(b);
    }
}

// Members are built top down and destroyed bottom up, so the order here matters: the loop and its
// scope exist before the window and outlive it, and the page exists before the window that takes
// it. gtest makes a fresh fixture for each test, so a window resized in one test is back at 1000 x
// 700 in the next.
struct DialogFixture : ::testing::Test {
    pyrane::core::VirtualEventLoop vloop;
    pyrane::core::ScopedLoop scoped{vloop};
    Gtk::Label page{"The page below"};
    t::LayeredWindow shown{1000, 700, page};
    // These four are shortcuts into shown and own nothing. They have to stay declared below it,
    // because their initialisers call into it.
    Gtk::Window& window = shown.window();
    Gtk::Overlay& overlay = shown.overlay();
    layers::LayerStack* stack = &shown.layers();
    support::LayerModalHost* modals = &shown.modals();

    // A dialog of the usual shape: title, content at 560 px, a text button and a filled one.
    pyrane::core::Task<std::optional<bool>> openDialog(const std::string& title, Gtk::Widget** frame,
                                                       support::ModalKind kind = support::ModalKind::dialog) {
        // The builder below reaches title and frame by reference, so it relies on being run before
        // this function returns. The filled button answers true, while the text button goes
        // through modal.cancel() and hands over no answer of its own.
        support::ModalOptions options;
        options.kind = kind;
        return modals->show<bool>(
            [&](support::Modal<bool> modal) {
                auto* body = Gtk::manage(new Gtk::Label());
                body->set_text("Everything not saved since the last save is lost when the window closes.");
                // Wrapping lets the sentence fold into whatever width the dialog gets. Without it
                // the label would ask for room for the whole sentence on one line, and the content
                // could not shrink with the window.
                body->set_line_wrap(true);
                body->set_xalign(0);
                auto* cancel = Gtk::manage(new Gtk::Button("Cancel"));
                cancel->set_relief(Gtk::RELIEF_NONE);
                cancel->signal_clicked().connect([modal] { modal.cancel(); });
                auto* ok = Gtk::manage(new Gtk::Button("Save and close"));
                ok->get_style_context()->add_class("suggested-action");
                ok->signal_clicked().connect([modal] { modal.answer(true); });
                editor::EditorDialog dialog;
                dialog.title = title;
                dialog.content = editor::dialogWidth({560}, body);
                dialog.actions = {cancel, ok};
                // The EditorDialog is a local description that ends with the builder; what lasts
                // is the built widget. Its raw pointer is noted before the return gives ownership
                // away, so a test may use the frame while the dialog is open but not after it has
                // closed.
                auto built = dialog.build();
                *frame = built.get();
                return built;
            },
            options);
    }
};

// Stands in for the platform's file dialogs. An open request is recorded and answered at once with
// the preset answer, so a test sets answer first, awaits the result and then looks at what was
// asked. The save and folder questions are neither recorded nor given a path.
class RecordingFilePicker final : public support::FilePicker {
public:
    std::vector<support::OpenFileRequest> opened;
    // An empty optional plays the user who closes the file dialog without choosing.
    std::optional<std::string> answer;
    pyrane::core::Task<std::optional<std::string>> openFile(support::OpenFileRequest request) override {
        opened.push_back(request);
        return pyrane::core::Task<std::optional<std::string>>::fromValue(answer);
    }
    pyrane::core::Task<std::optional<std::string>> saveFile(support::SaveFileRequest) override {
        return pyrane::core::Task<std::optional<std::string>>::fromValue(std::nullopt);
    }
    pyrane::core::Task<std::optional<std::string>> pickFolder(std::string) override {
        return pyrane::core::Task<std::optional<std::string>>::fromValue(std::nullopt);
    }
};

}  // namespace

// Opens the usual dialog at 1000 x 700 and checks its place by widget bounds and its colours by
// pixels of a screenshot. The bounds are measured in the overlay's coordinates, so frame, title,
// content and actions can be compared directly.
TEST_F(DialogFixture, ADialogIsACardOnTheDarkSurfaceWithItsActionsBottomRight) {
    Gtk::Widget* frame = nullptr;
    auto answer = openDialog("Unsaved changes", &frame);
    t::pump();
    ASSERT_NE(frame, nullptr);
    auto* title = t::findAs<Gtk::Label>(*frame, "dialog-title");
    auto* actions = t::findByName(*frame, "dialog-actions");
    auto* content = t::findByName(*frame, "dialog-width");
    ASSERT_TRUE(title && actions && content);
    EXPECT_EQ(content->get_allocated_width(), 560);
    auto f = t::boundsIn(*frame, overlay), a = t::boundsIn(*actions, overlay), c = t::boundsIn(*content, overlay),
         h = t::boundsIn(*title, overlay);
    // Centred, title over content over actions, actions at the right edge of the content.
    EXPECT_NEAR(f.get_x() + f.get_width() / 2.0, 500, 1);
    EXPECT_NEAR(f.get_y() + f.get_height() / 2.0, 350, 1);
    // With whole pixels, "less than y + 1" means "at most y": the title may touch the content but
    // not overlap it. The next line holds the content and the actions to the same rule.
    EXPECT_LT(h.get_y() + h.get_height(), c.get_y() + 1);
    EXPECT_LT(c.get_y() + c.get_height(), a.get_y() + 1);
    EXPECT_EQ(a.get_x() + a.get_width(), c.get_x() + c.get_width());
    auto shot = t::shoot(window, "dialog");
    // The sample lies 12 px inside the frame's left edge at half height, where it should meet bare
    // surface and no text. A colour distance of up to 3 leaves room for rounding.
    EXPECT_LE(t::colourDistance(t::pixelAt(shot, f.get_x() + 12, f.get_y() + f.get_height() / 2), theme::dialogSurface),
              3);
    // The page below is dimmed behind the barrier.
    auto below = t::pixelAt(shot, 10, 10);
    EXPECT_LT((below >> 16) & 0xFF, 0x30);
    // Escape has to end the dialog, and waiting for the task to finish proves that it did. It also
    // keeps the dialog from still being open when the test's locals go.
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
}

// Actions wider together than the content wrap onto a second line inside the content's width,
// the last ones on the bottom line, and the dialog keeps the content's width; asked to, they stand
// in one row and widen the dialog, as far as the window leaves room.
TEST_F(DialogFixture, ActionsWiderThanTheContentWrapInsideItsWidth) {
    struct Shown {
        Gdk::Rectangle frame, content;
        std::vector<Gdk::Rectangle> buttons;
    };
    // Runs one dialog from opening to closing and returns plain rectangles, measured before
    // Escape, because the frame may not be touched once the dialog is gone. A lambda that returns
    // a value can't use ASSERT macros, which return nothing, hence EXPECT inside.
    auto open = [&](std::vector<const char*> labels, bool oneRow = false) {
        Shown out;
        Gtk::Widget* frame = nullptr;
        auto answer = modals->show<bool>([&](support::Modal<bool> modal) {
            auto* body = Gtk::manage(new Gtk::Label("Body"));
            editor::EditorDialog dialog;
            dialog.title = "Actions";
            dialog.content = editor::dialogWidth({240}, body);
            dialog.actionsInOneRow = oneRow;
            addAnsweringActions(dialog, labels, modal);
            auto built = dialog.build();
            frame = built.get();
            return built;
        });
        t::pump();
        out.frame = t::boundsIn(*frame, overlay);
        out.content = t::boundsIn(*t::findByName(*frame, "dialog-width"), overlay);
        for (auto* b : t::findAll<Gtk::Button>(*frame)) out.buttons.push_back(t::boundsIn(*b, overlay));
        t::shoot(window, "dialog-actions-" + std::to_string(labels.size()) + (oneRow ? "-one-row" : ""));
        t::key(window, GDK_KEY_Escape);
        EXPECT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
        return out;
    };
    // The single short button fits easily into 240 px, so this frame shows the width the content
    // alone gives. The four long actions have to leave that width unchanged.
    const auto one = open({"Close"});
    const auto four = open({"Remove the ramp", "Cancel", "Bake into pieces", "Apply as live ramp"});
    EXPECT_EQ(four.frame.get_width(), one.frame.get_width());
    EXPECT_EQ(four.content.get_width(), 240);
    ASSERT_EQ(four.buttons.size(), 4u);
    const int right = four.content.get_x() + four.content.get_width();
    for (const auto& b : four.buttons) {
        EXPECT_GE(b.get_x(), four.content.get_x());
        EXPECT_LE(b.get_x() + b.get_width(), right);
    }
    // Two lines at least, both ending at the content's right edge; the last button bottom right.
    EXPECT_LT(four.buttons.front().get_y(), four.buttons.back().get_y());
    EXPECT_EQ(four.buttons.back().get_x() + four.buttons.back().get_width(), right);
    // No button may stand lower than the last one, so the final action is on the bottom line
    // whatever the number of lines.
    for (const auto& b : four.buttons) EXPECT_LE(b.get_y(), four.buttons.back().get_y());

    // Asked to keep them in one row, the dialog widens to the actions and the content takes its
    // width; in a window without the room they wrap inside what it leaves a dialog.
    for (const int windowWidth : {1000, 400}) {
        shown.testWindow().resize(windowWidth, 700);
        const auto row = open({"Remove the ramp", "Cancel", "Bake into pieces", "Apply as live ramp"}, true);
        ASSERT_EQ(row.buttons.size(), 4u);
        // Buttons on one line share their top edge, so the number of different tops is the number
        // of lines.
        std::set<int> tops;
        for (const auto& b : row.buttons) tops.insert(b.get_y());
        // The right edge is taken afresh for each window width, since a wider dialog or a narrower
        // window moves the content.
        const int right = row.content.get_x() + row.content.get_width();
        EXPECT_EQ(row.buttons.back().get_x() + row.buttons.back().get_width(), right) << windowWidth;
        EXPECT_LE(row.frame.get_width(), windowWidth) << windowWidth;
        if (windowWidth == 1000) {
            EXPECT_EQ(tops.size(), 1u) << "one row";
            EXPECT_GT(row.content.get_width(), 240);
            // The first button starts at the content's left edge and the last ends at its right
            // edge, so the content is exactly as wide as the row of actions.
            EXPECT_EQ(row.buttons.front().get_x(), row.content.get_x());
        } else {
            EXPECT_GT(tops.size(), 1u) << "wrapped in a narrow window";
            // A 400 px window leaves the content at most 400 - 128 = 272 px, the same limit that
            // holds for a dialog with a requested width.
            EXPECT_LE(row.content.get_width(), 400 - 128);
        }
    }
}

// A short question's wrapping text takes the width of its actions: they stand in one row at the
// bottom right, and the text wraps within it.
TEST_F(DialogFixture, AQuestionsActionsStandInOneRow) {
    // The first list spells out its vector type because the loop takes the element type from it;
    // the second can then be a bare brace list.
    for (const std::vector<const char*>& labels :
         {std::vector<const char*>{"Cancel", "Discard"}, {"Close without saving", "Cancel", "Save and close"}}) {
        Gtk::Widget* frame = nullptr;
        Gtk::Label* text = nullptr;
        auto answer = modals->show<bool>([&](support::Modal<bool> modal) {
            text = Gtk::manage(new Gtk::Label("The changes since the last save go. Go on?"));
            text->set_xalign(0);
            text->set_line_wrap(true);
            editor::EditorDialog dialog;
            dialog.title = "Question";
            // The label goes in directly, without dialogWidth, so no width is requested for the
            // content and the actions can decide it.
            dialog.content = text;
            addAnsweringActions(dialog, labels, modal);
            auto built = dialog.build();
            frame = built.get();
            return built;
        });
        t::pump();
        std::vector<Gdk::Rectangle> buttons;
        for (auto* b : t::findAll<Gtk::Button>(*frame)) buttons.push_back(t::boundsIn(*b, overlay));
        ASSERT_EQ(buttons.size(), labels.size());
        const auto words = t::boundsIn(*text, overlay);
        // Each button is compared with the last one, so a single wrapped button fails the check
        // and the message tells which set of labels it was.
        for (const auto& b : buttons) EXPECT_EQ(b.get_y(), buttons.back().get_y()) << labels.size() << " actions: one row";
        EXPECT_EQ(buttons.back().get_x() + buttons.back().get_width(), words.get_x() + words.get_width())
            << "at the right edge of the text";
        t::shoot(window, "dialog-question-" + std::to_string(labels.size()));
        t::key(window, GDK_KEY_Escape);
        EXPECT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
    }
}

// Content that widens while the dialog is open gives the actions its new width: wrapped while it
// was narrow, they come back onto one line once it is wider than they are together, and the frame
// loses the height of the other lines.
TEST_F(DialogFixture, ActionsFollowTheContentsWidthWhileOpen) {
    // These are filled in by the builder and used by the checks below while the dialog is open.
    // The label has to stay reachable, since changing its text is what widens the content.
    Gtk::Widget* frame = nullptr;
    Gtk::Label* body = nullptr;
    std::vector<Gtk::Button*> buttons;
    auto answer = modals->show<bool>([&](support::Modal<bool> modal) {
        body = Gtk::manage(new Gtk::Label("Body"));
        editor::EditorDialog dialog;
        dialog.title = "Actions";
        // With no dialogWidth around it, the content follows the label's own width and can grow
        // while the dialog is open.
        dialog.content = body;
        for (const char* label : {"Remove the ramp", "Cancel", "Apply as live ramp"}) {
            auto* b = Gtk::manage(new Gtk::Button(label));
            b->signal_clicked().connect([modal] { modal.answer(true); });
            buttons.push_back(b);
            dialog.actions.push_back(b);
        }
        auto built = dialog.build();
        frame = built.get();
        return built;
    });
    t::pump();
    const auto lines = [&] {
        std::set<int> tops;
        for (auto* b : buttons) tops.insert(t::boundsIn(*b, overlay).get_y());
        return tops.size();
    };
    EXPECT_GT(lines(), 1u);
    // Seventy letters without a space, in a label that doesn't wrap, force one long line. That
    // makes the content wider than the three buttons together, which is the case the actions must
    // react to.
    body->set_text(std::string(70, 'x'));
    // The new width reaches the actions through a later layout pass, so the line count is polled
    // instead of being read right after set_text.
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return lines() == 1; }, 5s)) << lines() << " lines";
    // The frame is as high as its one line of actions needs, not as its three lines did.
    const auto fits = [&] {
        // Asks the frame what height it wants at the width it has now. A frame that kept room for
        // the old lines would be allocated more than this natural height, and the test would wait
        // until its 5 s run out.
        int minimum = 0, natural = 0;
        frame->get_preferred_height_for_width(frame->get_allocated_width(), minimum, natural);
        return frame->get_allocated_height() == natural;
    };
    EXPECT_TRUE(t::pumpUntil(vloop, fits, 5s)) << frame->get_allocated_height();
    t::shoot(window, "dialog-actions-widened");
    const auto content = t::boundsIn(*body, overlay), last = t::boundsIn(*buttons.back(), overlay);
    EXPECT_EQ(last.get_x() + last.get_width(), content.get_x() + content.get_width());
    t::key(window, GDK_KEY_Escape);
    EXPECT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
}

// A sheet is not centred like a dialog: it takes the full 1000 px of the window and ends at its
// lower edge, 700. This test closes by a button and not by Escape, so it also covers the way an
// answer travels back to the caller.
TEST_F(DialogFixture, ASheetRunsAlongTheBottomEdge) {
    Gtk::Widget* frame = nullptr;
    auto answer = openDialog("Sheet", &frame, support::ModalKind::sheet);
    t::pump();
    ASSERT_NE(frame, nullptr);
    auto f = t::boundsIn(*frame, overlay);
    EXPECT_EQ(f.get_width(), 1000);
    EXPECT_EQ(f.get_y() + f.get_height(), 700);
    t::shoot(window, "sheet");
    // The last button is the filled one, which answers true. The check below would fail for
    // Cancel, because an empty optional does not equal true.
    t::clickCentre(*t::findAll<Gtk::Button>(*frame).back());
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
    EXPECT_EQ(answer.result(), true);
}

TEST_F(DialogFixture, ALongTitleIsCutOnOneLineAndNeverWidensTheDialog) {
    Gtk::Widget* frame = nullptr;
    std::string title;
    // Twelve times 38 characters make a title of 456, far more than 560 px can show on one line.
    for (int i = 0; i < 12; ++i) title += "A very long dialog title that goes on ";
    auto answer = openDialog(title, &frame);
    t::pump();
    auto* label = t::findAs<Gtk::Label>(*frame, "dialog-title");
    ASSERT_NE(label, nullptr);
    // The label keeps the whole title and the cut exists only in its Pango layout. Shortening the
    // string itself would pass the width checks but fail here.
    EXPECT_EQ(label->get_text(), title);
    EXPECT_TRUE(label->get_layout()->is_ellipsized());
    EXPECT_EQ(label->get_layout()->get_line_count(), 1);
    EXPECT_LE(label->get_allocated_width(), 560);
    EXPECT_EQ(t::findByName(*frame, "dialog-width")->get_allocated_width(), 560);
    t::shoot(window, "dialog-long-title");
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
}

// Narrows the window under an open dialog. The content has to go from its requested 560 px to 400
// - 128 = 272 px without the dialog being rebuilt, which is why the same widget pointer is read
// before and after.
TEST_F(DialogFixture, DialogWidthFollowsTheWindow) {
    Gtk::Widget* frame = nullptr;
    auto answer = openDialog("Narrow", &frame);
    t::pump();
    auto* content = t::findByName(*frame, "dialog-width");
    EXPECT_EQ(content->get_allocated_width(), 560);
    shown.testWindow().resize(400, 700);
    // The resize reaches the content after some delay, so the width is polled for up to 5 s; the
    // streamed value shows where it stopped if it never gets there.
    ASSERT_TRUE(t::waitUntil([&] { return content->get_allocated_width() == 272; }, 5s))
        << content->get_allocated_width();
    t::shoot(window, "dialog-narrow-window");
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
}

TEST_F(DialogFixture, AScrollableDialogScrollsItsBodyAndARequestedHeightIsLimitedByTheWindow) {
    shown.testWindow().resize(1000, 600);
    Gtk::Widget* frame = nullptr;
    auto answer = modals->show<bool>([&](support::Modal<bool>) {
        auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
        for (int i = 0; i < 60; ++i) column->pack_start(*Gtk::manage(new Gtk::Label("row " + std::to_string(i))));
        // Asks for 300 px of width and 440 px of height. It gets a name of its own so that the
        // lookup below finds this box by it.
        auto* fixedHeight = editor::dialogWidth({300, 440}, Gtk::manage(new Gtk::Label("fixed")));
        fixedHeight->set_name("fixed-height");
        column->pack_start(*fixedHeight, false, false);
        editor::EditorDialog dialog;
        dialog.title = "Tall";
        dialog.content = column;
        dialog.actions = {Gtk::manage(new Gtk::Button("OK"))};
        dialog.scrollable = true;
        auto built = dialog.build();
        frame = built.get();
        return built;
    });
    t::pump();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(t::findAll<Gtk::ScrolledWindow>(*frame).size(), 1u);
    EXPECT_LE(frame->get_allocated_height(), 600);
    // In a 600 px window the requested 440 px are cut to 392, which is 600 - 208. The box sits
    // inside scrolling content, so it is the window's limit and not a lack of room in the column
    // that shortens it.
    EXPECT_EQ(t::findByName(*frame, "fixed-height")->get_allocated_height(), 392);
    t::shoot(window, "dialog-scrollable");
    t::key(window, GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); }));
}

// A dialog taller than the window keeps a margin to its top and bottom edges and scrolls its body
// instead, whether the frame scrolls as a whole or its content holds the scrolling body, and again
// once the window gets shorter while it is open; the action stays in the window, the rows' values
// clear of the scroll bar, and the wheel scrolls the body.
TEST_F(DialogFixture, ATallDialogStaysInsideTheWindowAndScrollsItsBody) {
    struct Case {
        const char* what;
        bool frameScrolls;
    };
    for (const Case& c : {Case{"frame", true}, Case{"content", false}}) {
        // The round before leaves the window at 420 px, so each case sets the full height again
        // before it opens its dialog.
        shown.testWindow().resize(1000, 700);
        Gtk::Widget* frame = nullptr;
        Gtk::Button* ok = nullptr;
        auto answer = modals->show<bool>([&](support::Modal<bool> modal) {
            auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
            for (int i = 0; i < 30; ++i)
                rows->pack_start(*editor::labelledSlider("Band " + std::to_string(i), "-12.0 dB", [](double) {}, 0, -24, 24),
                                 false, false);
            editor::EditorDialog dialog;
            dialog.title = "Tall";
            if (c.frameScrolls) {
                dialog.content = editor::dialogWidth({360}, rows);
                dialog.scrollable = true;
            } else {
                auto* body = Gtk::manage(new Gtk::ScrolledWindow());
                editor::scrollBesideBody(*body);
                // A scrolled window doesn't pass on its child's natural height by default and
                // would ask for little more than its minimum. With this it asks for the rows' full
                // height, and the dialog's limit does the cutting.
                body->set_propagate_natural_height(true);
                body->add(*rows);
                dialog.content = editor::dialogWidth({360}, body);
            }
            ok = Gtk::manage(new Gtk::Button("OK"));
            ok->signal_clicked().connect([modal] { modal.answer(true); });
            dialog.actions = {ok};
            auto built = dialog.build();
            frame = built.get();
            return built;
        });
        t::pump();
        ASSERT_NE(frame, nullptr);
        const auto scrolls = t::findAll<Gtk::ScrolledWindow>(*frame);
        // Exactly one scrolled window may exist in either case: the frame's own or the one in the
        // content. Two would mean nested scrolling, and the checks below would not know which one
        // to measure.
        ASSERT_EQ(scrolls.size(), 1u) << c.what;
        auto* body = scrolls.front();
        for (int height : {700, 420}) {
            shown.testWindow().resize(1000, height);
            // A 48 px margin has to stay free above and below. At 700 the frame must lie between
            // 48 and 652, at most 604 px high; at 420 between 48 and 372, at most 324.
            const auto inside = [&] {
                const auto f = t::boundsIn(*frame, overlay);
                return f.get_y() >= 48 && f.get_y() + f.get_height() <= height - 48;
            };
            EXPECT_TRUE(t::waitUntil(inside, 5s)) << c.what << " at " << height << ": "
                                                  << t::boundsIn(*frame, overlay).get_y() << " + "
                                                  << frame->get_allocated_height();
            const auto adjustment = body->get_vadjustment();
            // The range is larger than the visible page only if part of the rows is hidden, so
            // this shows that the body really has something to scroll.
            EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size()) << c.what << " at " << height;
            const auto action = t::boundsIn(*ok, overlay);
            EXPECT_GE(action.get_y(), 0) << c.what << " at " << height;
            EXPECT_LE(action.get_y() + action.get_height(), height) << c.what << " at " << height;
            const auto under = t::textsUnderScrollBars(*frame);
            // Counting the bars first gives the next check its meaning: with no bar found, an
            // empty list of covered texts would prove nothing. The front() in that message is
            // evaluated only when the check fails, so it isn't called on an empty list.
            EXPECT_EQ(under.bars, 1) << c.what << " at " << height;
            EXPECT_TRUE(under.texts.empty()) << c.what << " at " << height << ": " << under.texts.front();
        }
        t::shoot(window, std::string("dialog-tall-") + c.what);
        // Turns the wheel over the middle of the body, whose rows are sliders. The adjustment
        // starts at 0, so a value above it means that the body moved.
        t::wheel(*body, body->get_allocated_width() / 2.0, body->get_allocated_height() / 2.0, 0, 1);
        EXPECT_TRUE(t::pumpUntil(vloop, [&] { return body->get_vadjustment()->get_value() > 0; }, 5s)) << c.what;
        // A real click on the button's centre shows that the action can still be used in the
        // shortened window.
        t::clickCentre(*ok);
        ASSERT_TRUE(t::pumpUntil(vloop, [&] { return answer.done(); })) << c.what;
    }
}

TEST_F(DialogFixture, TheSliderSnapsToItsDivisionsAndShowsTheValueItIsGiven) {
    std::vector<double> changes;
    Gtk::Widget* row = nullptr;
    double value = 3;
    // The callback reaches row by reference, because the pointer is assigned only when
    // labelledSlider returns; it may run only after that. It hands each value back through
    // setLabelledSlider, which is what moves the slider and its text.
    row = editor::labelledSlider(
        "Strength", "3", [&](double v) {
            changes.push_back(v);
            value = v;
            editor::setLabelledSlider(*row, v, std::to_string(int(v)));
        },
        value, 1, 10, 9);
    Gtk::Box holder(Gtk::ORIENTATION_VERTICAL);
    holder.set_size_request(400, -1);
    holder.pack_start(*row, false, false);
    // The holder is a local that the layer stack shows, so the layer has to be closed at the end
    // of the test, before the holder goes out of scope.
    auto id = stack->push(holder, {});
    holder.show_all();
    t::pump();
    auto* scale = t::findAs<Gtk::Scale>(*row, "slider");
    auto* valueText = t::findAs<Gtk::Label>(*row, "slider-value");
    ASSERT_TRUE(scale && valueText);
    // Value 3 sits at (3 - 1) / 9 = 0.22 of the width, so the drag starts at the handle. It ends
    // at 0.71, which is 1 + 0.71 * 9 = 7.4 and snaps to 7; the checks accept 6 to 8, as the track
    // need not fill the whole widget.
    t::drag(*scale, scale->get_allocated_width() * 0.22, scale->get_allocated_height() / 2.0,
            scale->get_allocated_width() * 0.71, scale->get_allocated_height() / 2.0, 20);
    ASSERT_FALSE(changes.empty());
    for (double v : changes) {
        EXPECT_EQ(v, std::round(v));
        EXPECT_GE(v, 1);
        EXPECT_LE(v, 10);
    }
    // No value is handed twice in a row: only new values go to the caller.
    for (std::size_t i = 1; i < changes.size(); ++i) EXPECT_NE(changes[i], changes[i - 1]);
    EXPECT_EQ(scale->get_value(), value);
    EXPECT_EQ(valueText->get_text(), std::to_string(int(value)));
    EXPECT_GE(value, 6);
    EXPECT_LE(value, 8);
    // Without a hand-back the slider stays where the caller left it.
    Gtk::Widget* stubborn = editor::labelledSlider("Fixed", "2", [](double) {}, 2, 1, 10, 9);
    holder.pack_start(*stubborn, false, false);
    holder.show_all();
    t::pump();
    auto* fixedScale = t::findAs<Gtk::Scale>(*stubborn, "slider");
    // The click at 0.9 of the width points at about 1 + 0.9 * 9 = 9.1. The callback ignores it and
    // hands nothing back, so the slider has to show 2 still.
    t::click(*fixedScale, fixedScale->get_allocated_width() * 0.9, fixedScale->get_allocated_height() / 2.0);
    EXPECT_EQ(fixedScale->get_value(), 2);
    t::shoot(window, "labelled-slider");
    stack->close(id);
}

// Runs the question twice against the recording picker, once with a path and once without an
// answer, and expects both to come back unchanged.
TEST_F(DialogFixture, PickMediaFileAsksForOneMediaFile) {
    RecordingFilePicker files;
    files.answer = "/media/clip.mp4";
    auto picked = editor::pickMediaFile(files);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return picked.done(); }));
    EXPECT_EQ(picked.result(), "/media/clip.mp4");
    // Checked before the second call, which would add another request to the same list.
    ASSERT_EQ(files.opened.size(), 1u);
    EXPECT_TRUE(files.opened[0].filter.media);
    // From here on the picker answers with no path, and that has to arrive as an empty result, not
    // as an empty string.
    files.answer.reset();
    auto cancelled = editor::pickMediaFile(files);
    ASSERT_TRUE(t::pumpUntil(vloop, [&] { return cancelled.done(); }));
    EXPECT_EQ(cancelled.result(), std::nullopt);
}
