// The transitions panel as a widget over the real holders without an engine: the cards without and
// with a target, a click applying a family, the composition properties below them, the refusal on a
// locked track, the hover animation on the frame clock, and a card dragged with the real pointer
// onto a clip of the timeline beside it.
#include <gtest/gtest.h>

#include <signal.h>

#include "../logic/inspector_fixture.hpp"
#include "../logic/shell_fixture.hpp"
#include "tests/ui/support/fake_frame_clock.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/recording_message_bar.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/inspector/transitions_panel_parts.hpp"

namespace talvo::testing {
namespace {

namespace t = ui::testing;
using namespace ui::editor;
using T = bt::ClipTransitionType;

class TransitionsGui : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        context = std::make_unique<ui::support::EditorContext>(ui::support::EditorContext{
            *holders, preferences, {}, files, window, opener, bar, layered.modals(), hooks, loop});
        lay({inspectorClip("over", "v2", 3, 4), inspectorClip("under", "v1", 0, 5),
             inspectorClip("both", "v2", 30, 4), inspectorClip("b1", "v1", 27, 5)},
            {compositionOf("c_dis", "v2", 30, 1, T::dissolve)});
    }
    void TearDown() override {
        if (panel) page.remove(*panel);
        delete panel;
        context.reset();
        ShellTest::TearDown();
    }
    TransitionsPanel& make() {
        panel = new TransitionsPanel(*context, &clock);
        page.pack_start(*panel, true, true);
        panel->show();
        layered.testWindow().present();
        settleUi();
        return *panel;
    }
    void lay(std::vector<bt::TimelineClip> clips, std::vector<bt::TimelineComposition> comps) {
        auto done = restoreLayout(timeline(), std::move(clips), std::move(comps));
        t::pumpUntil(loop, [&] { return done.done(); });
    }
    void settleUi() {
        t::pumpUntil(loop, [&] { return loop.pending() == 0; }, std::chrono::seconds(20), std::chrono::milliseconds(16));
        for (int i = 0; i < 3; ++i) t::pump();
    }
    void tapCard(std::size_t i) {
        const auto b = panel->cards().boxes()[i];
        t::click(panel->cards(), b.x + b.w / 2, b.y + b.h / 2);
        settleUi();
    }
    std::vector<bool> enabled() {
        std::vector<bool> out;
        for (const auto& c : panel->cards().cards()) out.push_back(c.enabled);
        return out;
    }
    const bt::TimelineComposition* compositionOn(const std::string& clipId) {
        const auto& s = timeline().current();
        auto clip = clipById(s, clipId);
        auto c = clip ? compositionOnClip(s, *clip) : nullptr;
        return c.get();
    }

    RecordingFilePicker files;
    RecordingSystemOpener opener;
    t::RecordingMessageBar bar;
    ui::support::EditorHooks hooks;
    t::FakeFrameClock clock;
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    t::LayeredWindow layered{360, 640, page};
    std::unique_ptr<ui::support::EditorContext> context;
    TransitionsPanel* panel = nullptr;
};

TEST_F(TransitionsGui, CardsHintAndClicks) {
    auto& p = make();
    // No target: every card is off, clicks do nothing, the general hint shows.
    EXPECT_EQ(enabled(), std::vector<bool>(7, false));
    EXPECT_EQ(p.hint().get_text(), "Click a transition on the timeline to edit it here — or select a clip that overlaps in "
                                    "time with a clip on the video track below (e.g. V2 over V1) to add a new one.");
    EXPECT_FALSE(p.props().get_visible());
    tapCard(4);
    EXPECT_EQ(timeline().current().compositions->size(), 1u);
    t::shoot(p, "transitions_panel_no_target");

    // An overlapping clip: every card on, the hint to add; Blinds adds a horizontal-bars composition.
    timeline().select(std::string("over"));
    settleUi();
    EXPECT_EQ(enabled(), std::vector<bool>(7, true));
    EXPECT_EQ(p.hint().get_text(), "Click a transition family to apply it to the selected clip.");
    tapCard(4);
    ASSERT_TRUE(compositionOn("over"));
    EXPECT_EQ(compositionOn("over")->type, T::barsH);
    ASSERT_TRUE(p.props().get_visible());
    EXPECT_FALSE(p.hint().get_visible());
    EXPECT_TRUE(p.cards().cards()[4].selected);
    EXPECT_EQ(p.props().title().get_text(), "Transition: Blinds");
    EXPECT_TRUE(p.props().directionRow().get_visible());
    EXPECT_EQ(p.props().direction().get_active_text(), "☰");
    t::shoot(p, "transitions_panel_props");

    // The direction drop-down changes the type within the family.
    p.props().direction().set_active(1);
    settleUi();
    EXPECT_EQ(compositionOn("over")->type, T::barsV);
    // Wipe replaces it; a second Wipe keeps the wipe as it is.
    tapCard(1);
    EXPECT_EQ(compositionOn("over")->type, T::wipe);
    p.props().direction().set_active(7);
    settleUi();
    EXPECT_EQ(compositionOn("over")->type, T::wipeDiagBR);
    tapCard(1);
    EXPECT_EQ(compositionOn("over")->type, T::wipeDiagBR);
    EXPECT_EQ(p.props().direction().get_active_text(), "↖");
    // On a locked track the holder refuses a flip, and the switch keeps showing the composition.
    timeline().toggleLock("v2");
    settleUi();
    p.props().reverse().set_active(true);
    settleUi();
    EXPECT_FALSE(compositionOn("over")->inverted);
    EXPECT_FALSE(p.props().reverse().get_active());
    timeline().toggleLock("v2");
    settleUi();

    // The reverse switch flips the direction; removal takes the composition away.
    EXPECT_TRUE(p.props().reverse().get_sensitive());
    p.props().reverse().set_active(true);
    settleUi();
    EXPECT_TRUE(compositionOn("over")->inverted);
    t::clickCentre(p.props().removeButton());
    settleUi();
    EXPECT_FALSE(compositionOn("over"));
    EXPECT_TRUE(p.hint().get_visible());
}

// The menu items of the drop-down list open on screen, in the list's order.
std::vector<Gtk::MenuItem*> openListItems() {
    for (auto* w : Gtk::Window::list_toplevels()) {
        if (!w->get_mapped() || w->get_window_type() != Gtk::WINDOW_POPUP) continue;
        auto items = t::findAll<Gtk::MenuItem>(*w);
        if (!items.empty()) return items;
    }
    return {};
}

TEST_F(TransitionsGui, TheWipeCardShowsItsDirectionsAndOneIsPickedAsOneStep) {
    auto& p = make();
    timeline().select(std::string("over"));
    settleUi();
    tapCard(1);
    ASSERT_TRUE(compositionOn("over"));
    ASSERT_EQ(compositionOn("over")->type, T::wipe);
    auto& combo = p.props().direction();
    ASSERT_TRUE(combo.get_mapped());
    ASSERT_TRUE(p.props().directionRow().get_mapped());
    EXPECT_GT(combo.get_allocated_width(), 20);
    // The row stands between the title and the reverse switch.
    EXPECT_LT(t::boundsIn(combo, p).get_y(), t::boundsIn(p.props().reverse(), p).get_y());
    t::shoot(p, "transitions_panel_wipe_direction");

    const auto steps = timeline().undoDepth();
    t::clickCentre(combo);
    std::vector<Gtk::MenuItem*> items;
    ASSERT_TRUE(t::waitUntil([&] {
        items = openListItems();
        return items.size() == 8 && items[2]->get_mapped() && items[2]->get_allocated_height() > 1;
    }));
    t::clickCentre(*items[2]);
    settleUi();
    EXPECT_EQ(combo.get_active_text(), "↓");
    EXPECT_EQ(compositionOn("over")->type, T::wipeDown);
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    timeline().undo();
    settleUi();
    EXPECT_EQ(compositionOn("over")->type, T::wipe);

    // Dissolve and Clock have no types to choose: no row.
    for (std::size_t card : {std::size_t{0}, std::size_t{5}}) {
        tapCard(card);
        ASSERT_TRUE(compositionOn("over"));
        EXPECT_FALSE(p.props().directionRow().get_mapped()) << card;
    }
}

TEST_F(TransitionsGui, ADissolveSelectedOnTheTimelineAndItsProperties) {
    auto& p = make();
    timeline().selectComposition("c_dis");
    settleUi();
    ASSERT_TRUE(p.target().clip);
    EXPECT_EQ(p.target().clip->id, "both");
    EXPECT_TRUE(p.cards().cards()[0].selected);
    EXPECT_EQ(p.props().title().get_text(), "Transition: Dissolve");
    EXPECT_FALSE(p.props().directionRow().get_visible());
    EXPECT_FALSE(p.props().reverse().get_sensitive());
    EXPECT_TRUE(p.props().dissolveNote().get_visible());
    EXPECT_EQ(p.props().lengthText().get_text(), "Length 1.00s");
    t::shoot(p, "transitions_panel_dissolve");
    // The length slider: one call on release, one undo step.
    auto& slider = p.props().lengthSlider();
    const auto depth = timeline().undoDepth();
    const double ceiling = slider.range().max;
    ASSERT_GT(ceiling, 1.2);
    t::drag(slider, slider.xOf(1.0), 11, slider.xOf(1.2), 11);
    settleUi();
    EXPECT_EQ(timeline().undoDepth(), depth + 1);
    EXPECT_NEAR(compositionOn("both")->duration, 1.2, 0.05);
}

TEST_F(TransitionsGui, ALockedTrackSaysSo) {
    auto& p = make();
    timeline().select(std::string("over"));
    timeline().toggleLock("v2");
    settleUi();
    tapCard(0);
    EXPECT_EQ(bar.shown, std::vector<std::string>{
                             "Can't add a transition here — the clip needs another clip overlapping it on the track below."});
    (void)p;
}

TEST_F(TransitionsGui, HoverAnimatesOnTheFrameClockAndRestsWhenLeft) {
    auto& p = make();
    auto& cards = p.cards();
    EXPECT_EQ(clock.ticking(), 0u);
    const auto b = cards.boxes()[2];
    t::movePointer(cards, b.x + 20, b.y + 20);
    EXPECT_EQ(cards.hovered(), std::optional<std::size_t>(2));
    EXPECT_EQ(clock.ticking(), 1u);
    using ms = std::chrono::milliseconds;
    clock.drawFrame(ms(1000));
    EXPECT_DOUBLE_EQ(cards.thumbValue(), kThumbRest);
    clock.drawFrame(ms(1495));
    EXPECT_NEAR(cards.thumbValue(), 1.0, 1e-9);
    clock.drawFrame(ms(2045));
    EXPECT_NEAR(cards.thumbValue(), 0.5, 1e-9);
    t::shoot(cards, "family_card_hovered");
    t::leave(cards);
    EXPECT_EQ(clock.ticking(), 0u);
    EXPECT_FALSE(cards.hovered());
    EXPECT_DOUBLE_EQ(cards.thumbValue(), kThumbRest);
}

// A card dragged with the real pointer onto a clip of the timeline beside the panel: the private
// target carries the family's token and the tracks area applies the family to the clip under it.
TEST_F(TransitionsGui, ACardDraggedOntoAClipAppliesItsFamily) {
    layered.testWindow().resize(1100, 500);
    Gtk::Box row{Gtk::ORIENTATION_HORIZONTAL};
    panel = new TransitionsPanel(*context, &clock);
    panel->set_size_request(340, -1);
    ui::editor::timeline::Timeline tl(ui::editor::timeline::TimelineDeps{timeline(), holders->playback(), loop, {}}, 400);
    row.pack_start(*panel, false, false);
    row.pack_start(tl.widget(), true, true);
    page.pack_start(row, true, true);
    row.show_all();
    layered.testWindow().present();
    settleUi();
    auto& area = *tl.parts().area;
    auto& canvas = area.canvas();
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return canvas.get_allocated_width() > 300; }));
    int px = 0, py = 0, cx = 0, cy = 0;
    panel->cards().get_window()->get_origin(px, py);
    canvas.get_window()->get_origin(cx, cy);
    const auto card = panel->cards().boxes()[6];  // barn doors
    const double rowHeight = area.layout().rowHeight, pps = area.layout().pps;
    const int dropX = static_cast<int>(5 * pps - area.hOffset()), dropY = static_cast<int>(rowHeight / 2);  // "over" on V2
    const int fx = px + static_cast<int>(card.x + 30), fy = py + static_cast<int>(card.y + 20);
    const std::string script = pointerDragScript(fx, fy, cx + dropX, cy + dropY);
    Glib::Pid pointer = 0;
    Glib::spawn_async("", std::vector<std::string>{"sh", "-c", script}, Glib::SPAWN_SEARCH_PATH,
                      Glib::SlotSpawnChildSetup(), &pointer);
    // Seen per event: on a loaded machine the pointer's whole gesture can arrive between two rounds
    // of the wait.
    bool sawDrag = false, shotDrag = false;
    std::size_t dragsInFlight = 0;
    std::optional<t::EventWatch> watch(std::in_place, [&] {
        if (!panel->cards().dragged()) return;
        sawDrag = true;
        dragsInFlight = std::max(dragsInFlight, bin_drags::size());
    });
    const bool applied = t::pumpUntil(loop, [&] {
        if (!shotDrag && panel->cards().dragged()) {
            shotDrag = true;
            t::shoot(layered.window(), "transition_card_drag");
        }
        return compositionOn("over") != nullptr;
    }, std::chrono::seconds(90));
    watch.reset();
    ::kill(pointer, SIGTERM);
    ASSERT_TRUE(applied);
    settleUi();
    EXPECT_TRUE(sawDrag);
    EXPECT_EQ(dragsInFlight, 1u);
    EXPECT_EQ(compositionOn("over")->type, T::barnH);
    EXPECT_FALSE(panel->cards().dragged());
    EXPECT_EQ(bin_drags::size(), 0u);
    t::shoot(layered.window(), "transition_card_dropped");
    page.remove(row);
    row.remove(*panel);
    delete panel;
    panel = nullptr;
}

}  // namespace
}  // namespace talvo::testing
