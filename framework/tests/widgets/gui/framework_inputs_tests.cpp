// The framework's inputs on real widgets with synthesised events: chips, single choice, checkbox,
// the sliders, the change-value dialog, the two-service builder and the search bar (with real
// typing through xdotool), and a gallery of every family in light and dark.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/change_value_dialog.hpp"
#include "pyrane/ui/widget/chips.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/inputs.hpp"
#include "pyrane/ui/widget/price.hpp"
#include "pyrane/ui/widget/range_slider.hpp"
#include "pyrane/ui/widget/search.hpp"
#include "pyrane/ui/widgets.hpp"
#include "tests/ui/support/gui.hpp"

namespace core = pyrane::core;
namespace t = talvo::ui::testing;
using namespace pyrane::ui;
using Set = std::vector<std::string>;

namespace {

// Drives the framework's input widgets inside a GTK window and checks both what they show and what
// their callbacks report. A typical test hands its widget to show(), which puts it in the
// fixture's window and waits for it to get a size. It then sends keys, presses or drags through
// the test helpers and reads the values that lambdas collected in local vectors. settle() lets the
// results travel between the event loop and the toolkit before the next look. Two empty types near
// the end act as registry keys for the service builder, and the last test only draws the widgets
// for both themes.
struct Inputs : ::testing::Test {
    core::VirtualEventLoop loop;
    core::ScopedLoop scoped{loop};
    core::Context context;
    t::TestWindow window{700, 400};
    Inputs() { Gtk::Settings::get_default()->property_gtk_enable_animations() = false; }
    void show(Gtk::Widget& w) {
        window.setChild(w);
        window.present();
        t::pumpUntil(loop, [&] { return w.get_allocated_width() > 1; });
        t::pump();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            loop.runUntilIdle();
            t::pump();
        }
    }
};

}  // namespace

// One entry goes through a single history, so a step relies on the chips left by the one before:
// none, {abc}, {abc, a b}, {abc}, {abc, abc}, none.
TEST_F(Inputs, ChipEntryFromTypedKeys) {
    std::vector<Set> reports;
    InputChoiceChips chips("Tags", nullptr, [&](const Set& s) { reports.push_back(s); });
    show(chips);
    Gtk::Entry& entry = chips.input().entry();
    // Keys are sent to the window, which passes them to the focused widget, so the entry must hold
    // the focus first.
    entry.grab_focus();
    // A space in an empty entry only disappears.
    t::typeText(window.window(), " ");
    EXPECT_EQ(entry.get_text(), "");
    EXPECT_TRUE(reports.empty());
    // The trailing space commits the word: it turns "abc" into a chip and is not kept in the text.
    t::typeText(window.window(), "abc ");
    EXPECT_EQ(chips.input().chips(), (Set{"abc"}));
    EXPECT_EQ(entry.get_text(), "");
    // Comparing the whole history, not just its last item, proves that one commit makes one
    // report.
    EXPECT_EQ(reports, (std::vector<Set>{{"abc"}}));
    // A pasted text with a space, then Enter: one chip.
    entry.set_text("a b");
    t::key(window.window(), GDK_KEY_Return);
    EXPECT_EQ(chips.input().chips(), (Set{"abc", "a b"}));
    // Backspace with text only edits it.
    t::typeText(window.window(), "x");
    t::key(window.window(), GDK_KEY_BackSpace);
    EXPECT_EQ(entry.get_text(), "");
    EXPECT_EQ(chips.input().chips().size(), 2u);
    // In the empty entry it removes the last chip.
    t::key(window.window(), GDK_KEY_BackSpace);
    EXPECT_EQ(chips.input().chips(), (Set{"abc"}));
    EXPECT_EQ(reports.back(), (Set{"abc"}));
    // The same text twice shows two chips and reports once.
    t::typeText(window.window(), "abc ");
    EXPECT_EQ(chips.input().chips().size(), 2u);
    EXPECT_EQ(reports.back(), (Set{"abc"}));
    settle();
    t::shoot(chips, "chips_entry");
    // The close icons: the last chip's reports the empty set.
    t::clickCentre(*chips.input().closeButton(1));
    // The second chip was closed first, which keeps index 0 valid for the next press. Settling in
    // between lets the layout catch up before the centre of the other icon is used.
    settle();
    t::clickCentre(*chips.input().closeButton(0));
    settle();
    EXPECT_TRUE(chips.input().chips().empty());
    EXPECT_EQ(reports.back(), Set{});
    // The list is empty as it was at the start, but having been edited is remembered: emptiness
    // alone does not make the input pristine again.
    EXPECT_FALSE(chips.pristine());
    // Enter on the empty entry does nothing.
    std::size_t before = reports.size();
    entry.grab_focus();
    t::key(window.window(), GDK_KEY_Return);
    // The count is compared because a second empty report would look just like the last one.
    EXPECT_EQ(reports.size(), before);
}

TEST_F(Inputs, SingleChoiceAndCheckbox) {
    // The optional keeps "nothing selected" apart from a value, so deselecting adds a nullopt
    // entry to the list.
    std::vector<std::optional<std::string>> picked;
    SingleChoiceChips<std::string> choice({"usd", "eur", "pln"}, std::string("eur"), [](const std::string& s) { return s; },
                                          [&](const std::optional<std::string>& v) { picked.push_back(v); }, nullptr,
                                          "Currency");
    show(choice);
    EXPECT_TRUE(choice.chips()[1]->get_active());
    t::clickCentre(*choice.chips()[1]);  // tapping the selected chip again selects nothing
    // The list holds this one entry, so the initial "eur" was not reported when the widget was
    // built or shown.
    EXPECT_EQ(picked, (std::vector<std::optional<std::string>>{std::nullopt}));
    t::clickCentre(*choice.chips()[2]);
    EXPECT_EQ(picked.back(), "pln");
    EXPECT_FALSE(choice.chips()[1]->get_active());

    // An initial value that is not among the options leaves the chips inactive. Only their state
    // is read, so this widget needs no window.
    SingleChoiceChips<std::string> stranger({"usd", "eur"}, std::string("gbp"), [](const std::string& s) { return s; },
                                            nullptr, nullptr, "Currency");
    for (auto* chip : stranger.chips()) EXPECT_FALSE(chip->get_active());

    std::vector<bool> checks;
    CheckboxInput box("Agree", false, [&](bool v) { checks.push_back(v); });
    show(box);
    EXPECT_TRUE(checks.empty());
    t::clickCentre(box);
    t::clickCentre(box);
    // A press reports the new state: starting from false, the first gives true and the second
    // false.
    EXPECT_EQ(checks, (std::vector<bool>{true, false}));
}

TEST_F(Inputs, OneHandleSliderReportsWholeStepsToBothEnds) {
    std::vector<double> values;
    SingleRangeSlider slider(nullptr, "Size label", 1, 10000, 1, [&](double v) { values.push_back(v); });
    show(slider);
    settle();
    EXPECT_TRUE(values.empty());  // the start (5000) is never reported
    // The middle of 1 and 10000 is 5000.5, and the slider stands on the whole number 5000.
    EXPECT_EQ(slider.value(), 5000);
    // The box gets the row's width less 112.45, which is 24 plus 8.845 times 10, and "Size label"
    // has ten characters. A row of 600 would leave 487.55.
    EXPECT_NEAR(slider.boxWidth(), slider.row().get_allocated_width() - (24 + 8.845 * 10), 1e-9);
    Gtk::Scale& scale = slider.scale();
    EXPECT_TRUE(scale.get_draw_value());  // the value shows always, over the handle
    // Presses land on the handle, wherever it stands.
    auto handle = [&] {
        // GTK gives the handle's two ends along the trough, and their mean is its centre. The
        // lambda is called again before the second drag because the first one moved the handle.
        int start = 0, end = 0;
        gtk_range_get_slider_range(GTK_RANGE(scale.gobj()), &start, &end);
        return (start + end) / 2.0;
    };
    GdkRectangle trough;
    // The drawn value shares the widget's height with the trough, so the height to press at comes
    // from the trough's own rectangle.
    gtk_range_get_range_rect(GTK_RANGE(scale.gobj()), &trough);
    const double y = trough.y + trough.height / 2.0;  // below the value
    // The target lies far outside the left edge, so the value has to be held at the minimum of 1.
    // The second drag does the same for the maximum.
    t::drag(scale, handle(), y, -200, y, 12);
    // An assertion, not an expectation, since back() on an empty vector is undefined.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1);
    t::drag(scale, handle(), y, scale.get_allocated_width() + 200, y, 12);
    EXPECT_EQ(values.back(), 10000);
    // This covers the values reported along the way too: a number equal to its own floor has no
    // fraction.
    for (double v : values) EXPECT_EQ(v, std::floor(v));
    EXPECT_EQ(slider.value(), 10000);
}

TEST_F(Inputs, RangeHandleStopsAtTheGap) {
    std::vector<std::optional<pyrane::model::PriceRange>> reports;
    PriceRangePicker picker(context, [&](const pyrane::model::PriceRange& r) { reports.push_back(r); });
    show(picker);
    settle();
    RangeSlider& slider = picker.slider();
    const double y = slider.get_allocated_height() / 2.0;
    // xOf() turns a value into a horizontal position on the slider, so the test aims by price and
    // needs no pixel numbers of its own.
    double upper = slider.xOf(20000), lower = slider.xOf(10000);
    // The upper handle is pulled 40 pixels past the lower one. It stops 500 above it, at 10500,
    // and the lower handle stays at 10000 instead of being pushed along.
    t::drag(slider, upper, y, lower - 40, y, 10);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back()->min, 10000);
    EXPECT_EQ(reports.back()->max, 10500);
    EXPECT_EQ(reports.back()->currency, "eur");
    // Deselecting the currency: moves report nothing until one is chosen again.
    ASSERT_NE(picker.currencies().chips(), nullptr);
    // Chip 1 is "eur", the currency of the last report, so pressing it clears the choice. Chip 0
    // is "usd".
    t::clickCentre(*picker.currencies().chips()->chips()[1]);
    std::size_t count = reports.size();
    t::drag(slider, slider.xOf(10500), y, slider.xOf(60000), y, 6);
    EXPECT_EQ(reports.size(), count);
    t::clickCentre(*picker.currencies().chips()->chips()[0]);
    EXPECT_EQ(reports.size(), count);  // choosing only stores it
    // The last report still says 10500, but the handle may have moved during the unreported drag.
    // Its place is therefore read from the model, or the press could miss it.
    t::drag(slider, slider.xOf(picker.model().handles().upper()), y, slider.xOf(70000), y, 6);
    ASSERT_GT(reports.size(), count);
    EXPECT_EQ(reports.back()->currency, "usd");
}

// Each handle's value shows over it at all times, in a box of its own, and follows a real drag
// as it goes; no tooltip keeps an old pair.
TEST_F(Inputs, RangeSliderShowsEachHandlesValueWhileDragging) {
    std::vector<pyrane::model::PriceRange> reports;
    PriceRangePicker picker(context, [&](const pyrane::model::PriceRange& r) { reports.push_back(r); });
    show(picker);
    settle();
    RangeSlider& slider = picker.slider();
    EXPECT_FALSE(slider.get_has_tooltip());
    // True when the box has a width, spans the value's position horizontally, does not stick out
    // above the slider and ends at least 9 pixels above the track.
    auto over = [&](RangeHandle h, double value) {
        const auto& b = slider.indicatorBox(h);
        double x = slider.xOf(value);
        return b.get_width() > 0 && b.get_x() <= x && x <= b.get_x() + b.get_width() && b.get_y() >= 0 &&
               b.get_y() + b.get_height() <= slider.trackY() - 9;
    };
    EXPECT_EQ(slider.indicatorText(RangeHandle::lower), "10000");
    EXPECT_EQ(slider.indicatorText(RangeHandle::upper), "20000");
    EXPECT_TRUE(over(RangeHandle::lower, 10000));
    EXPECT_TRUE(over(RangeHandle::upper, 20000));
    const double y = slider.trackY();
    // Wrong texts are collected during the drag and judged afterwards, since the watch runs while
    // the drag helper is still at work.
    std::vector<std::string> mismatched;
    std::set<int> boxesSeen;
    {
        // The watch lives only inside this block, so its samples belong to this one drag. It notes
        // where the box stands and whether its text equals the latest reported maximum.
        t::EventWatch watch([&] {
            boxesSeen.insert(slider.indicatorBox(RangeHandle::upper).get_x());
            // Before the first report there is nothing to compare with, and back() would have no
            // element to return.
            if (!reports.empty() && slider.indicatorText(RangeHandle::upper) != std::to_string(reports.back().max))
                mismatched.push_back(slider.indicatorText(RangeHandle::upper));
        });
        t::drag(slider, slider.xOf(20000), y, slider.xOf(44600), y, 12);
    }
    ASSERT_FALSE(reports.empty());
    // The handle is dropped at xOf(44600) and must read back as exactly 44600, so turning the
    // position into a value undoes xOf() here.
    EXPECT_EQ(reports.back().max, 44600);
    // The message after << is evaluated only when the expectation fails, and then the vector has a
    // first element.
    EXPECT_TRUE(mismatched.empty()) << mismatched.front();
    // A box that jumped straight from start to end would give two positions; a third proves that
    // it was also somewhere in between.
    EXPECT_GE(boxesSeen.size(), 3u) << "the box did not follow the handle while it moved";
    settle();
    EXPECT_EQ(slider.indicatorText(RangeHandle::upper), "44600");
    EXPECT_TRUE(over(RangeHandle::upper, 44600));
    EXPECT_TRUE(over(RangeHandle::lower, 10000));
    // On the screen, the box shows the value's ink.
    const std::uint32_t ink = legibleOn(currentTheme().slider.valueIndicatorTextColor, currentTheme().card);
    auto pixels = t::screenPixels(slider);
    const auto& box = slider.indicatorBox(RangeHandle::upper);
    int inked = 0;
    for (int py = box.get_y(); py < box.get_y() + box.get_height(); ++py)
        for (int px = box.get_x(); px < box.get_x() + box.get_width(); ++px) {
            // Rows of a pixbuf may be padded, so a row is reached through the rowstride and not
            // through width times channels.
            const guint8* p = pixels->get_pixels() + py * pixels->get_rowstride() + px * pixels->get_n_channels();
            // The distance is the sum of the differences in red, green and blue. For ink 0x202020
            // and a pixel of 40, 40, 40 it is 3 × 8 = 24, which is below 60, so softened edges of
            // the digits count too.
            int d = std::abs(p[0] - int((ink >> 16) & 0xFF)) + std::abs(p[1] - int((ink >> 8) & 0xFF)) +
                    std::abs(p[2] - int(ink & 0xFF));
            if (d < 60) ++inked;
        }
    // Asking for more than 20 pixels keeps a few chance matches from passing as text.
    EXPECT_GT(inked, 20);
    // Handles at their least distance: the two boxes part instead of covering each other.
    t::drag(slider, slider.xOf(44600), y, slider.xOf(10000) - 40, y, 10);
    settle();
    EXPECT_EQ(slider.indicatorText(RangeHandle::upper), "10500");
    const auto& lo = slider.indicatorBox(RangeHandle::lower);
    const auto& hi = slider.indicatorBox(RangeHandle::upper);
    // The right edge of the lower box may touch the left edge of the upper one but not pass it.
    EXPECT_LE(lo.get_x() + lo.get_width(), hi.get_x());
    t::shoot(picker, "framework_price_picker_close_handles");
}

TEST_F(Inputs, ChangeValueDialogSubmitsTheSameTextBothWays) {
    std::vector<std::string> submitted;
    Gtk::Label behind("page");
    // The dialog lives on a layer stack, so this test uses a layered window of its own and leaves
    // the fixture's window unused.
    t::LayeredWindow shown{700, 400, behind};
    shown.testWindow().present();
    t::pump();
    ChangeValueDialog dialog(shown.layers());  // hidden until opened
    EXPECT_FALSE(dialog.isOpen());
    dialog.open("http://a.example", [&](const std::string& v) { submitted.push_back(v); });
    // The button needs a real size before its centre can be pressed.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return dialog.ok().get_allocated_width() > 1; }));
    EXPECT_EQ(shown.layers().size(), 1u);
    EXPECT_EQ(dialog.field().get_text(), "http://a.example");
    EXPECT_EQ(dialog.title().get_text(), "Base url");
    t::clickCentre(dialog.ok());
    // The press may have left the focus on the button, where Enter would activate it again.
    // Focusing the field makes this the second way to submit.
    dialog.field().grab_focus();
    t::key(shown.window(), GDK_KEY_Return);
    EXPECT_EQ(submitted, (std::vector<std::string>{"http://a.example", "http://a.example"}));
    EXPECT_TRUE(dialog.isOpen());  // the caller decides whether it closes
    // Escape dismisses it, as it does a question, without a submit.
    t::key(shown.window(), GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return !dialog.isOpen(); }));
    EXPECT_EQ(shown.layers().size(), 0u);
    // Still the two earlier submits: Escape added none.
    EXPECT_EQ(submitted.size(), 2u);
}

TEST_F(Inputs, TextInputsAndTheTurningIconFollowTheirModels) {
    auto buffer = Gtk::TextBuffer::create();
    buffer->set_text("held before the first change");
    AdaptiveTextArea area(buffer, "Hint");
    FormTextField::Options options;
    auto controller = Gtk::EntryBuffer::create();
    controller->set_text("from the controller");
    // Both a buffer and an initial value are given on purpose: the buffer's text wins.
    options.controller = controller;
    options.initialValue = "ignored";
    FormTextField field(std::move(options));
    RotatingIcon icon(Icon::autorenew);
    Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
    box.pack_start(area, false, false);
    box.pack_start(field, false, false);
    box.pack_start(icon, false, false);
    show(box);
    // Text that was there before the area was built leaves it at its starting height of 90; the
    // line count sets the height only from the first change on.
    EXPECT_EQ(area.get_allocated_height(), 90);
    EXPECT_EQ(field.text(), "from the controller");
    struct Step {
        std::string text;
        int height;
    };
    // The heights fit 80 plus 24 for each line: "a\nb" has two and gives 128, "" has none and
    // gives 80, and "a\n" gives 104 because a final newline opens no further line. The order makes
    // the area shrink as well as grow.
    for (const Step& s : std::vector<Step>{{"a\nb", 128}, {"", 80}, {"a\n", 104}}) {
        buffer->set_text(s.text);
        settle();
        // shownHeight() is the area's own figure and the allocation is what the toolkit granted;
        // checking both shows that the change reached the layout.
        EXPECT_EQ(area.shownHeight(), s.height);
        EXPECT_EQ(area.get_allocated_height(), s.height);
    }
    // One turn in 10 s of the loop's (virtual) time.
    loop.advance(std::chrono::milliseconds(2500));
    icon.update();
    // 2500 ms of 10000 ms is a quarter turn. Another 7500 ms completes the circle, and the count
    // wraps to 0 instead of reaching 1.
    EXPECT_DOUBLE_EQ(icon.turns(), 0.25);
    loop.advance(std::chrono::milliseconds(7500));
    icon.update();
    EXPECT_DOUBLE_EQ(icon.turns(), 0);
}

namespace {
// The registry finds a service by its type, so these types need no content; being distinct is
// enough.
struct ServiceA {};
struct ServiceB {};
}  // namespace

TEST_F(Inputs, TwoServiceBuilderShowsTheErrorOfEitherAndAsksAgain) {
    pyrane::platform::DependencyRegistry registry(loop);
    int askedA = 0, askedB = 0;
    registry.registerLazy<ServiceA>([&] {
        ++askedA;
        return std::make_shared<ServiceA>();
    });
    registry.registerLazy<ServiceB>([&]() -> std::shared_ptr<ServiceB> {
        // Counted before the throw, so that failed attempts are included.
        ++askedB;
        throw std::runtime_error("no B");
    });
    int built = 0;
    DependencyBuilder2<ServiceA, ServiceB> view(
        context,
        [&](const core::Context&, const std::shared_ptr<ServiceA>&, const std::shared_ptr<ServiceB>&) {
            ++built;
            return Gtk::manage(new Gtk::Label("content"));
        },
        registry);
    show(view);
    settle();
    // The first service can be made, but the content is built only when both are there.
    EXPECT_EQ(built, 0);
    EXPECT_EQ(t::findAll<ErrorInfo>(view).size(), 1u);
    EXPECT_EQ(t::findAll<ErrorInfo>(view).front()->label().get_text(), "error");
    view.rebuild();
    settle();
    // Exactly two: the failure was not kept as an answer, and rebuild() ran the factory again. For
    // the first service the test accepts both a reused instance and a new one.
    EXPECT_EQ(askedB, 2);
    EXPECT_GE(askedA, 1);
    // The rebuild replaced the old error instead of adding a second one beside it.
    EXPECT_EQ(t::findAll<ErrorInfo>(view).size(), 1u);
}

// The toolkit destroys a page's widgets from the outside in: the builder's content goes with it.
TEST_F(Inputs, TwoServiceBuilderDestroyedByItsContainerTakesItsContentAlong) {
    pyrane::platform::DependencyRegistry registry(loop);
    registry.registerLazy<ServiceA>([] { return std::make_shared<ServiceA>(); });
    registry.registerLazy<ServiceB>([] { return std::make_shared<ServiceB>(); });
    // Managed widgets belong to their container, so destroying the holder has to take the view
    // with it and, through the view, the label.
    auto* holder = Gtk::manage(new Gtk::Box);
    auto* view = Gtk::manage(new DependencyBuilder2<ServiceA, ServiceB>(
        context,
        [](const core::Context&, const std::shared_ptr<ServiceA>&, const std::shared_ptr<ServiceB>&) {
            return Gtk::manage(new Gtk::Label("content"));
        },
        registry));
    holder->pack_start(*view);
    show(*holder);
    settle();
    // The next step takes the first child, so the content must be there.
    ASSERT_EQ(view->get_children().size(), 1u);
    bool contentGone = false;
    // GObject calls this function when the label goes away. A C callback cannot capture anything,
    // so the flag travels as the data pointer.
    g_object_weak_ref(G_OBJECT(view->get_children().front()->gobj()),
                      [](gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; }, &contentGone);
    bool viewGone = false;
    g_object_weak_ref(G_OBJECT(view->gobj()), [](gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; },
                      &viewGone);
    // The C call destroys the holder the way the toolkit does, from the container inwards, instead
    // of deleting the view directly.
    gtk_widget_destroy(GTK_WIDGET(holder->gobj()));
    settle();
    EXPECT_TRUE(viewGone);
    EXPECT_TRUE(contentGone);
}

TEST_F(Inputs, SearchRunsOnlyOnSubmitAndMeasuresTheWindow) {
    std::vector<std::string> searched;
    Search search([&](const std::string& s) { searched.push_back(s); });
    show(search);
    settle();
    // 85 % of the window's 700 pixels is 595; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(search.barWidth(), 0.85 * 700, 1);
    // Blanks alone count as no text and bring up the error. Real text is passed on untrimmed, as "
    // cars " shows further down.
    search.field().set_text("   ");
    search.button().clicked();
    EXPECT_TRUE(searched.empty());
    EXPECT_TRUE(search.error().get_visible());
    EXPECT_EQ(search.error().get_text(), "Enter some text, please");
    search.field().set_text("  cars ");
    EXPECT_TRUE(searched.empty());  // typing searches nothing
    search.submit();
    EXPECT_EQ(searched, (std::vector<std::string>{"  cars "}));
    // A successful submit also clears the error left by the failed one.
    EXPECT_FALSE(search.error().get_visible());
    window.resize(1000, 300);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return search.barWidth() == 850; }));
    settle();
    EXPECT_EQ(search.get_allocated_width(), 850);
    // The bar never holds the window wide: it narrows again.
    window.resize(500, 300);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return search.barWidth() == 425; }));
}

// Real input: xdotool moves the pointer onto the field, clicks, types and presses Enter.
TEST_F(Inputs, RealTypingAndEnterSearchOnce) {
    std::vector<std::string> searched;
    Search search([&](const std::string& s) { searched.push_back(s); });
    // The script finds the window by this title, so the two must stay the same.
    window.window().set_title("framework-search");
    show(search);
    settle();
    int ox = 0, oy = 0;
    search.field().get_window()->get_origin(ox, oy);
    auto at = t::boundsIn(search.field(), search);
    int sx = 0, sy = 0;
    search.get_window()->get_origin(sx, sy);
    // xdotool wants screen coordinates: the origin of the window the bar is drawn in, plus the
    // bar's offset there, plus the field's offset in the bar, plus 20 pixels to land inside. With
    // 100, 52 and 10 that makes 182.
    const int x = sx + search.get_allocation().get_x() + at.get_x() + 20;
    const int y = sy + search.get_allocation().get_y() + at.get_y() + at.get_height() / 2;
    // --sync waits until the window is there, and the pauses give the click and the typing time to
    // arrive. Because of &&, Enter is not pressed when an earlier step fails.
    const std::string script = "xdotool search --sync --onlyvisible --name framework-search >/dev/null && "
                               "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                               " click 1 sleep 0.3 type --delay 40 cars && sleep 0.3 && xdotool key Return";
    Glib::Pid typing = 0;
    // The script must run beside the test, since the window handles its input only while the test
    // pumps events. Without DO_NOT_REAP_CHILD the child watch below could not collect the exit
    // status.
    Glib::spawn_async("", std::vector<std::string>{"sh", "-c", script}, Glib::SPAWN_SEARCH_PATH | Glib::SPAWN_DO_NOT_REAP_CHILD,
                      Glib::SlotSpawnChildSetup(), &typing);
    // -1 means still running; a finished child delivers a status of 0 or more.
    int exited = -1;
    auto watch = Glib::signal_child_watch().connect([&](Glib::Pid, int status) { exited = status; }, typing);
    bool done = t::pumpUntil(loop, [&] { return exited >= 0; }, std::chrono::seconds(40));
    // On a timeout the shell is told to end before the assertion leaves the test.
    if (!done) ::kill(typing, SIGTERM);
    // The slot writes to a local variable by reference, so it must not stay connected after the
    // test returns.
    watch.disconnect();
    ASSERT_TRUE(done);
    settle();
    EXPECT_EQ(search.field().get_text(), "cars");
    // One entry with the full word: the single letters started no search, and Enter started one.
    EXPECT_EQ(searched, (std::vector<std::string>{"cars"}));
}

// Every family, light and dark, for people to look at.
TEST_F(Inputs, Gallery) {
    // Shots are drawn off screen: the page paints the window's background itself.
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".framework-gallery { background-color: @theme_bg_color; }");
    // User priority ranks above the theme's own rules, so this background wins.
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_USER);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        Theme::themeMode = mode;
        // The theme is applied before the widgets are made because some values, such as the tag's
        // copy and the fancy gradient, are read from currentTheme() during construction.
        applyTheme(mode);
        const std::string suffix = mode == ThemeMode::dark ? "_dark" : "_light";
        Gtk::Box page(Gtk::ORIENTATION_VERTICAL, 10);
        page.set_border_width(12);
        page.get_style_context()->add_class("pyrane-page");
        page.get_style_context()->add_class("framework-gallery");
        Gtk::Box marks(Gtk::ORIENTATION_HORIZONTAL, 16);
        marks.pack_start(*Gtk::manage(new ErrorInfo(std::string("timeout"))), false, false);
        marks.pack_start(*Gtk::manage(new NewTag()), false, false);
        // A copy, so the changed label colour affects only the second tag and not the current
        // theme.
        ThemeData bordered = currentTheme();
        bordered.labelText = 0xFFFFFFFF;
        marks.pack_start(*Gtk::manage(new NewTag(bordered)), false, false);
        marks.pack_start(*Gtk::manage(new NoData()), false, false);
        marks.pack_start(*Gtk::manage(new NoResultsFound()), false, false);
        marks.pack_start(*Gtk::manage(new AppTitle()), false, false);
        marks.pack_start(*Gtk::manage(new AppProgressIndicator()), false, false);
        marks.pack_start(*makeLoadingIcon(), false, false);
        page.pack_start(marks, false, false);
        Gtk::Box icons(Gtk::ORIENTATION_HORIZONTAL, 12);
        for (const GradientSpec* g : {&Gradients::download(), &Gradients::language(), &Gradients::report(),
                                      &Gradients::logout(), &Gradients::settings()})
            icons.pack_start(*shadedIcon(Icon::checklist, *g, 32), false, false);
        icons.pack_start(*shadedIcon(Icon::person, Gradients::fancyGradient(currentTheme()), 32), false, false);
        icons.pack_start(*Gtk::manage(new StageTitle("Stage title")), false, false);
        page.pack_start(icons, false, false);
        auto buffer = Gtk::TextBuffer::create();
        buffer->set_text("first line\nsecond line");
        AdaptiveTextArea area(buffer, "Describe it");
        page.pack_start(area, false, false);
        FormTextField::Options field;
        field.hint = "E-mail";
        field.prefixIcon = Icon::person;
        // This validator rejects any text, so the validate() call below puts the field into its
        // error state for the picture.
        field.validator = [](const std::string&) { return std::optional<std::string>("Please-enter-valid-email"); };
        FormTextField form(std::move(field));
        form.validate();
        page.pack_start(form, false, false);
        SelectOption<int> select(Icon::person, "Account type", "Select-option", {{"Customer", 1}, {"Organization", 2}},
                                 std::nullopt, [](const int&) {});
        page.pack_start(select, false, false);
        CheckboxInput check("Accept-rules", true, nullptr);
        page.pack_start(check, false, false);
        InputChoiceChips chips("Tags", shadedIcon(Icon::tag, Gradients::download()), nullptr);
        page.pack_start(chips, false, false);
        SingleRangeSlider single(shadedIcon(Icon::crop, Gradients::report()), "Size", 1, 10000, 1, nullptr);
        page.pack_start(single, false, false);
        PriceRangePicker price(context, nullptr);
        page.pack_start(price, false, false);
        Gtk::Box tags(Gtk::ORIENTATION_HORIZONTAL, 12);
        // The three tags cover a single price (equal ends), a real range and no price at all.
        pyrane::model::PriceRange one, range;
        one.min = one.max = 100;
        one.currency = "eur";
        range.min = 100;
        range.max = 200;
        range.currency = "eur";
        tags.pack_start(*Gtk::manage(new PriceRangeTag(one)), false, false);
        tags.pack_start(*Gtk::manage(new PriceRangeTag(range)), false, false);
        tags.pack_start(*Gtk::manage(new PriceRangeTag(std::nullopt)), false, false);
        page.pack_start(tags, false, false);
        Search search([](const std::string&) {});
        page.pack_start(search, false, false);
        SubmitFormButton submit("Send", [] {});
        page.pack_start(submit, false, false);
        t::TestWindow gallery(900, 1040);
        gallery.setChild(page);
        gallery.present();
        chips.input().entry().set_text("alpha ");
        chips.input().entry().set_text("beta ");
        settle();
        t::shoot(page, "framework_widgets" + suffix);
        // The width follows the window and not the page inside its border: 900 − 24 − 500 would be
        // 376.
        EXPECT_EQ(submit.labelBoxWidth(), 400);  // 900 − 500
        gallery.window().remove();  // the page is let go before it is destroyed
        Gtk::Label behind("page");
        t::LayeredWindow small(600, 300, behind);
        small.testWindow().present();
        // Declared after the layered window, so the dialog is destroyed while its layer stack
        // still exists.
        ChangeValueDialog dialog(small.layers());
        dialog.open("http://127.0.0.1:8080", nullptr);
        settle();
        t::shoot(small.overlay(), "framework_change_value" + suffix);
    }
    // The mode is a static setting; left on dark, it would carry over to whatever runs later in
    // the same process.
    Theme::themeMode = ThemeMode::system;
}
