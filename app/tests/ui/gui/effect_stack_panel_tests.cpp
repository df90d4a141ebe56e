// The effect stack panel's widget over real holders: the hint, the tiles and cards, the add menu,
// the card buttons, the curves entry point, the chain presets tile and its prompt, and playback
// ticks that change only the cards' enabled states.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "effect_gui_fixture.hpp"
#include "service/project/small_stores.hpp"
#include "ui/widget/editor/inspector/chain_presets_model.hpp"
#include "ui/widget/editor/inspector/chain_presets_parts.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_parts.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"
#include "ui/widget/editor/inspector/stabilize_button.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

// Lets the toolkit draw what was invalidated, and nothing more (the harness's pump redraws all).
void drawWhatIsDue(Gtk::Window& window) {
    // Passing FALSE makes each turn return at once when nothing is ready, so this empties the
    // queue without blocking.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    // A window that is not yet realized has no frame clock, and so nothing to paint or wait for.
    if (!clock) return;
    bool painted = false;
    // The unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK
    // can cast. The swapped connection hands it the address of painted as its first argument, so
    // the handler must not outlive this call.
    gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](gpointer flag) { *static_cast<bool*>(flag) = true; }),
                                              &painted);
    // An idle clock emits no after-paint, so a frame is asked for. The request itself invalidates
    // no widget: only areas already marked as dirty are drawn in it.
    gdk_frame_clock_request_phase(clock, GdkFrameClockPhase(GDK_FRAME_CLOCK_PHASE_LAYOUT | GDK_FRAME_CLOCK_PHASE_PAINT));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The wait ends on the first painted frame or after two seconds. Running out of time is not
    // reported, and the caller goes on either way.
    while (!painted && std::chrono::steady_clock::now() < until)
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(500));
    // The handler still points at the local flag, so it is removed before that flag goes out of
    // scope.
    g_signal_handler_disconnect(clock, handler);
}

// Adds shorthand for the panel's cards and tiles to the effect fixture. The helpers look widgets
// up on every call, so a test reads the panel as it stands after its last change.
class StackGui : public EffectGui {
protected:
    EffectStackPanel& make() { return show(new EffectStackPanel(*context)); }
    std::vector<std::string> cardIds(EffectStackPanel& panel) {
        std::vector<std::string> out;
        for (auto* c : panel.cards()) out.push_back(c->spec().defId);
        return out;
    }
    // The assertion returns from this helper only, so after a missing button the test records the
    // failure and carries on. Settling here means the cards read next already reflect the click.
    void press(Gtk::Widget& card, const std::string& button) {
        auto* b = shown(card, button);
        ASSERT_TRUE(b) << button;
        t::clickCentre(*b);
        settle();
    }
    // Null when no such tile is shown or it is of another type; callers assert on it before use.
    detail::ChainPresetButton* presets(EffectStackPanel& panel) {
        return dynamic_cast<detail::ChainPresetButton*>(shown(panel, "fx-chain-presets"));
    }
    // The presets tile of a clip with one effect, once it has read the store.
    detail::ChainPresetButton* presetsOfAClip(EffectStackPanel& panel) {
        clipWith({"talvo.colour.grade"});
        auto* tile = presets(panel);
        // The result of the wait is dropped: a tile that never finishes loading is still returned,
        // and the caller's later checks have to notice.
        if (tile) t::pumpUntil(loop, [&] { return tile->loaded(); });
        return tile;
    }
};

TEST_F(StackGui, HintTilesAndCardsFollowTheSelection) {
    auto& panel = make();
    EXPECT_TRUE(panel.hint().get_mapped());
    EXPECT_EQ(panel.hint().get_text(), "Select a clip to add effects");
    EXPECT_FALSE(panel.row().get_mapped());
    // A selected clip with no effects is already enough to replace the hint with the tiles.
    clipWith({});
    EXPECT_FALSE(panel.hint().get_mapped());
    ASSERT_TRUE(panel.addTile());
    EXPECT_EQ(panel.addTile()->get_allocated_width(), kFxAddTileWidth);
    EXPECT_EQ(panel.addTile()->get_allocated_height(), kFxRowHeight);
    EXPECT_EQ(panel.addTile()->get_tooltip_text(), "Add effect");
    ASSERT_TRUE(presets(panel));
    EXPECT_EQ(presets(panel)->get_allocated_width(), kFxPresetTileWidth);
    EXPECT_TRUE(panel.cards().empty());

    for (const char* id : {"talvo.colour.grade", "talvo.spatial.blur", "talvo.colour.greyscale"}) timeline().addEffect("c", testDef(id));
    // Index 2 is Greyscale, which is switched off here so that the bypass click further down can
    // switch it on again.
    timeline().toggleEffectEnabled("c", 2);
    settle();
    ASSERT_EQ(panel.cards().size(), 3u);
    // Grade's card is the wide one. Greyscale's is narrower, and its foot says there are no
    // parameters in place of an options button.
    EXPECT_EQ(panel.cards()[0]->get_allocated_width(), 180);
    EXPECT_EQ(panel.cards()[2]->get_allocated_width(), 150);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(shown(*panel.cards()[2], "fx-card-foot"))->get_text(), "No parameters");
    EXPECT_FALSE(shown(*panel.cards()[2], "fx-card-options"));
    // The ends of the row cannot move outwards: the first card's left chevron and the last card's
    // right one are off.
    EXPECT_FALSE(shown(*panel.cards()[0], "fx-card-left")->is_sensitive());
    EXPECT_TRUE(shown(*panel.cards()[0], "fx-card-right")->is_sensitive());
    EXPECT_FALSE(shown(*panel.cards()[2], "fx-card-right")->is_sensitive());
    for (const char* b : {"fx-card-options", "fx-card-bypass", "fx-card-remove", "fx-card-left", "fx-card-right"})
        EXPECT_FALSE(shown(*panel.cards()[1], b)->get_tooltip_text().empty()) << b;
    t::shoot(layered.window(), "effect_stack");

    // The first card's right chevron: the cards redraw in the new order.
    const auto steps = timeline().undoDepth();
    // Grade, Blur, Greyscale becomes Blur, Grade, Greyscale. Index 2 is untouched by the move, so
    // the bypass click below still reaches Greyscale.
    press(*panel.cards()[0], "fx-card-right");
    EXPECT_EQ(cardIds(panel), (std::vector<std::string>{"talvo.spatial.blur", "talvo.colour.grade", "talvo.colour.greyscale"}));
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    press(*panel.cards()[2], "fx-card-bypass");
    EXPECT_TRUE(clip().effects[2].enabled);
    // The move put Blur in front, so this removes Blur and leaves Grade at index 0, the effect the
    // keyframe below is added to.
    press(*panel.cards()[0], "fx-card-remove");
    EXPECT_EQ(cardIds(panel), (std::vector<std::string>{"talvo.colour.grade", "talvo.colour.greyscale"}));
    // A keyed parameter shows the animated mark.
    EXPECT_FALSE(shown(*panel.cards()[0], "fx-card-animated"));
    timeline().addKeyframe("c", 0, "amount", 30, 0.5);
    settle();
    EXPECT_TRUE(shown(*panel.cards()[0], "fx-card-animated"));
    timeline().select(std::nullopt);
    settle();
    EXPECT_TRUE(panel.hint().get_mapped());
}

TEST_F(StackGui, AddMenuListsTheCatalogueByCategoryAndAddsTheChoice) {
    auto& panel = make();
    clipWith({});
    t::clickCentre(*panel.addTile());
    settle();
    ASSERT_TRUE(panel.addMenu());
    // Dividers are recorded as "--" among the labels, so one comparison covers the entries, their
    // order and where the categories part. Grade and Curves share a category and have no divider
    // between them.
    std::vector<std::string> rows;
    for (auto* child : panel.addMenu()->get_children()) {
        // The separator type derives from MenuItem, so it has to be tested first; otherwise a
        // divider would be taken for an entry.
        if (dynamic_cast<Gtk::SeparatorMenuItem*>(child)) {
            rows.push_back("--");
        } else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) {
            rows.push_back(item->get_label());
            // With underline on, an underscore in an effect's name would be swallowed as a
            // mnemonic mark.
            EXPECT_FALSE(item->get_use_underline());
        }
    }
    // A picture clip is offered picture effects only: the sound's Gain is not among them.
    EXPECT_EQ(rows, (std::vector<std::string>{"Grade", "Curves", "--", "Blur", "--", "Greyscale", "--", "Stabilise"}));
    auto* greyscale = dynamic_cast<Gtk::MenuItem*>(t::findByName(*panel.addMenu(), "fx-add-talvo.colour.greyscale"));
    ASSERT_TRUE(greyscale);
    // Activating an item from code emits its signal but does not close the menu as a click would,
    // so popdown is called separately.
    greyscale->activate();
    panel.addMenu()->popdown();
    settle();
    ASSERT_EQ(panel.cards().size(), 1u);
    EXPECT_EQ(panel.cards()[0]->spec().defId, "talvo.colour.greyscale");
    // Giving the clip its empty stack left no undo step, so the one counted here is the add.
    EXPECT_EQ(timeline().undoDepth(), 1u);
}

TEST_F(StackGui, CurvesFootReachesTheCurvesEditorAndStoresItsAnswer) {
    std::vector<std::size_t> asked;
    bloc::editor::OrderedMap<std::vector<be::CurvePoint>> edited;
    edited.set("luma", {{0, 0}, {0.5, 0.7}, {1, 1}});
    // Takes the place of the curves dialog: it notes how many curves it was handed and answers
    // with the fixed set. Both locals are captured by reference and must outlive the click.
    hooks.editCurves = [&](ui::support::EditorContext&, bloc::editor::OrderedMap<std::vector<be::CurvePoint>> curves) {
        asked.push_back(curves.size());
        return pyrane::core::Task<std::optional<bloc::editor::OrderedMap<std::vector<be::CurvePoint>>>>::fromValue(edited);
    };
    auto& panel = make();
    seekTo(10);  // before the clip: the foot is off
    // The clip covers frames 50 to 149, so frame 10 lies before it and frame 80 inside it.
    clipWith({"talvo.colour.curves"});
    auto* foot = shown(*panel.cards()[0], "fx-card-foot");
    ASSERT_TRUE(foot);
    EXPECT_FALSE(foot->is_sensitive());
    seekTo(80);
    EXPECT_TRUE(foot->is_sensitive()) << "the same widget follows the playhead";
    t::clickCentre(*foot);
    settle();
    EXPECT_EQ(asked.size(), 1u);
    // The whole answer replaces the effect's curves, and does so as one undo step.
    EXPECT_EQ(clip().effects[0].curves, edited);
    EXPECT_EQ(timeline().undoDepth(), 1u);
}

TEST_F(StackGui, StabiliseFootWithoutAnEngineStaysAbsent) {
    auto& panel = make();
    seekTo(80);
    clipWith({"talvo.geometry.stabilise"});
    auto* button = dynamic_cast<StabilizeButton*>(shown(*panel.cards()[0], "fx-card-foot"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->label().get_text(), "Analyze stabilization");
    // The playhead decides whether the button can be pressed, not the state of the analysis: it is
    // on at frame 80 while the model is absent, and off at frame 10.
    EXPECT_TRUE(button->is_sensitive());
    t::clickCentre(*button);
    settle();
    EXPECT_EQ(button->model().state(), "absent");
    seekTo(10);
    EXPECT_FALSE(button->is_sensitive());
}

TEST_F(StackGui, ChainPresetsSaveApplyAndDeleteThroughTheTile) {
    auto& panel = make();
    clipWith({"talvo.colour.grade", "talvo.spatial.blur"});
    auto* tile = presets(panel);
    ASSERT_TRUE(tile);
    // The presets are read asynchronously, so the menu is opened only after the tile reports them
    // loaded.
    t::pumpUntil(loop, [&] { return tile->loaded(); });
    tile->openMenu();
    settle();
    ASSERT_TRUE(tile->menu());
    EXPECT_TRUE(t::findByName(*tile->menu(), "fx-chain-save")->is_sensitive());
    tile->menu()->popdown();
    // The choice is passed by its id, which is also the end of the row's widget name: "save" for
    // fx-chain-save, "apply:0" for fx-chain-apply:0. The number is the index into presets().
    tile->choose("save");
    settle();
    auto* name = dynamic_cast<Gtk::Entry*>(shown(layered.window(), "fx-chain-name"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->is_focus());
    EXPECT_EQ(name->get_placeholder_text(), "Preset name");
    t::shoot(layered.window(), "effect_chain_prompt");
    // Spaces in front and a newline behind must be trimmed, while the angle bracket, ampersand and
    // underscore must survive as typed.
    name->set_text("  <b>&_ look\n");
    name->activate();
    // Saving goes on after the prompt is answered; reading the store before the write ends could
    // miss the new preset.
    t::pumpUntil(loop, [&] { return !tile->writing(); });
    settle();
    ASSERT_EQ(tile->presets().size(), 1u);
    EXPECT_EQ(tile->presets()[0].name, "<b>&_ look");
    // Reads the store directly, so the check does not rest on the list the tile keeps in memory.
    auto stored = await(project::EffectChainPresetStore::read());
    ASSERT_EQ(stored.presets.size(), 1u);
    EXPECT_EQ(stored.presets[0].effects.size(), 2u);

    tile->openMenu();
    settle();
    auto* applyItem = dynamic_cast<Gtk::MenuItem*>(t::findByName(*tile->menu(), "fx-chain-apply:0"));
    ASSERT_TRUE(applyItem);
    bool literal = false;
    // One matching label in the row is enough, but it must have markup off as well as the right
    // text.
    for (auto* l : t::findAll<Gtk::Label>(*applyItem)) literal = literal || (l->get_text() == "<b>&_ look" && !l->get_use_markup());
    EXPECT_TRUE(literal);
    t::shoot(*tile->menu()->get_toplevel(), "effect_chain_menu");
    tile->menu()->popdown();
    tile->choose("apply:0");
    settle();
    // Applying adds to the stack rather than replacing it: the clip's two effects plus the
    // preset's two make four. The pair lands as a single undo step, and saving the preset made
    // none.
    EXPECT_EQ(clip().effects.size(), 4u);
    EXPECT_EQ(timeline().undoDepth(), 1u);
    tile->choose("del:0");
    t::pumpUntil(loop, [&] { return !tile->writing(); });
    EXPECT_TRUE(tile->presets().empty());
    // Deleting the last preset leaves no file behind, rather than one holding an empty list.
    EXPECT_FALSE(fs::exists(dataDir() / project::kEffectChainsFile));

    // A cancelled or blank prompt saves nothing.
    tile->choose("save");
    settle();
    // The entry is looked up again because name came from the first prompt. Three spaces trim to
    // nothing, so the save button has no name to store.
    dynamic_cast<Gtk::Entry*>(shown(layered.window(), "fx-chain-name"))->set_text("   ");
    t::clickCentre(*shown(layered.window(), "fx-chain-save-name"));
    settle();
    EXPECT_TRUE(tile->presets().empty());
    EXPECT_FALSE(fs::exists(dataDir() / project::kEffectChainsFile));
}

// Where a menu's window sits on the screen, and its shown rows' rectangles there, top to bottom,
// each with whether it is a divider.
struct MenuLook {
    // The origin stays at 0, 0 if the menu has no window yet.
    int x = 0, y = 0;
    std::vector<Gdk::Rectangle> rows;
    // Runs parallel to rows: the same index describes the same item.
    std::vector<bool> divider;
};
// The menu must already be on screen, because each item's window is used without a check; callers
// wait until it is mapped. Hidden items are left out, so neighbours in the result are neighbours
// on the screen.
MenuLook menuLook(Gtk::Menu& menu) {
    MenuLook look;
    if (auto* top = menu.get_toplevel(); top && top->get_window()) top->get_window()->get_origin(look.x, look.y);
    for (auto* child : menu.get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_visible()) {
            int x = 0, y = 0;
            item->get_window()->get_origin(x, y);
            const auto a = item->get_allocation();
            // An item's allocation is relative to the window it is drawn in. With that window at y
            // 100 and an allocation at y 34, the row starts at screen y 134.
            look.rows.push_back(Gdk::Rectangle(x + a.get_x(), y + a.get_y(), a.get_width(), a.get_height()));
            look.divider.push_back(dynamic_cast<Gtk::SeparatorMenuItem*>(child) != nullptr);
        }
    return look;
}
std::pair<int, int> screenOrigin(Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.get_window()->get_origin(x, y);
    // A widget without its own window reports the one it is drawn in, so its offset there is
    // added. For a widget that owns its window the origin is already its corner, and adding the
    // offset would count it twice. The widget must be realized.
    if (!widget.get_has_window()) {
        x += widget.get_allocation().get_x();
        y += widget.get_allocation().get_y();
    }
    return {x, y};
}

// Opened by real clicks: the add menu's rows are 34 px apart, the presets menu's 48, and each
// menu opens below its own tile, its left edge at the tile's.
TEST_F(StackGui, TileMenusOpenBelowTheirTilesWithRowsOfTheirHeight) {
    auto& panel = make();
    auto* tile = presetsOfAClip(panel);
    ASSERT_TRUE(tile);
    struct Case {
        Gtk::Widget* tile;
        // A function rather than a pointer, because the menu is asked for afresh after the click
        // and may not exist when the table is built.
        std::function<Gtk::Menu*()> menu;
        int row;
        const char* shot;
    } cases[] = {{panel.addTile(), [&] { return panel.addMenu(); }, kFxAddMenuRowHeight, "effect_add_menu"},
                 {tile, [&] { return tile->menu(); }, kPresetMenuRowHeight, "effect_chain_menu_open"}};
    for (const auto& c : cases) {
        t::clickCentre(*c.tile);
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return c.menu() && c.menu()->get_mapped(); })) << c.shot;
        settle();
        const auto look = menuLook(*c.menu());
        t::screenPixels(*c.menu()->get_toplevel(), c.shot);
        ASSERT_FALSE(look.rows.empty()) << c.shot;
        // Every entry is a row of the height, the rows and the dividers between categories
        // follow each other without a gap.
        for (std::size_t i = 0; i < look.rows.size(); ++i) {
            // Dividers are excused from the row height but still take part in the gap check below.
            if (!look.divider[i]) {
                EXPECT_EQ(look.rows[i].get_height(), c.row) << c.shot << " row " << i;
            }
            if (i > 0) {
                EXPECT_EQ(look.rows[i].get_y(), look.rows[i - 1].get_y() + look.rows[i - 1].get_height())
                    << c.shot << " row " << i;
            }
        }
        const auto [tx, ty] = screenOrigin(*c.tile);
        // The menu's corner is compared with the tile's lower left corner, with two pixels allowed
        // each way.
        EXPECT_NEAR(look.x, tx, 2) << c.shot;
        EXPECT_NEAR(look.y, ty + c.tile->get_allocated_height(), 2) << c.shot;
        t::key(layered.window(), GDK_KEY_Escape);
        // An open menu holds the pointer grab, so the next tile is clicked only once this one is
        // off the screen.
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return !c.menu()->get_mapped(); })) << c.shot;
        settle();
    }
}

// The name prompt, reached by real clicks, takes the focus at once and still shows its hint.
TEST_F(StackGui, ThePresetNamePromptShowsItsHintWhileEmpty) {
    auto& panel = make();
    auto* tile = presetsOfAClip(panel);
    ASSERT_TRUE(tile);
    t::clickCentre(*tile);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return tile->menu() && tile->menu()->get_mapped(); }));
    settle();
    auto* save = t::findByName(*tile->menu(), "fx-chain-save");
    ASSERT_TRUE(save);
    t::clickCentre(*save);
    // Declared outside the wait so that the entry found by the last look is still at hand
    // afterwards.
    Gtk::Entry* name = nullptr;
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        name = dynamic_cast<Gtk::Entry*>(shown(layered.window(), "fx-chain-name"));
        return name && name->has_focus();
    }));
    settle();
    // A placeholder that is set need not be drawn while the entry has focus, so the check is on
    // what is painted and not on the property.
    EXPECT_GT(t::textInkColumns(*name), 40);
    t::screenPixels(*name, "effect_chain_prompt_hint");
    // The keys go to the window and reach the entry only because it holds the focus. They arrive
    // through the main loop, hence the wait for the full word.
    t::typeText(layered.window(), "Warm");
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return name->get_text() == "Warm"; }));
    t::key(layered.window(), GDK_KEY_Escape);
    settle();
}

TEST_F(StackGui, PlaybackTicksTouchOnlyTheCardRowAndTheDialog) {
    // Another view beside the panel, which nothing of the effects may redraw.
    auto* other = Gtk::manage(new Gtk::DrawingArea());
    // A fixed size gives the area something to paint, so a needless redraw would be counted.
    other->set_size_request(200, 80);
    int otherDraws = 0;
    other->signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
        ++otherDraws;
        return false;
    });
    page.pack_end(*other, false, false);
    other->show();
    auto& panel = make();
    std::vector<const char*> twenty;
    // The kinds repeat in threes from Curves, so card 0 has a foot that follows the playhead and
    // effect 1 is a Grade whose amount can be keyed.
    for (int i = 0; i < 20; ++i) twenty.push_back(i % 3 == 0 ? "talvo.colour.curves" : i % 3 == 1 ? "talvo.colour.grade" : "talvo.spatial.blur");
    clipWith(twenty);
    timeline().addKeyframe("c", 1, "amount", 0, 0);
    // From 0 at local frame 0 to 1 at local frame 99, the amount at local frame n is n / 99.
    timeline().addKeyframe("c", 1, "amount", 99, 1);
    settle();
    auto dialog = showEffectOptionsDialog(*context, "c", 1);
    settle();
    auto* view = dynamic_cast<detail::EffectOptionsView*>(shown(layered.window(), "fx-options"));
    ASSERT_TRUE(view);
    // Taken once the panel and the dialog have settled, so their own construction is not counted.
    const int builds = panel.builds();

    // Widgets made after the first state: every widget that gets a parent.
    static int parented = 0;
    // The hook below is a plain function pointer and cannot capture, so what it records lives in
    // statics.
    static std::set<std::string> kinds;
    const guint signal = g_signal_lookup("parent-set", GTK_TYPE_WIDGET);
    // An emission hook sees the signal from every widget in the process, with the emitting widget
    // as the first value. Returning TRUE keeps the hook installed; FALSE would drop it after one
    // call.
    const gulong hook = g_signal_add_emission_hook(signal, 0, [](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
        ++parented;
        kinds.insert(G_OBJECT_TYPE_NAME(g_value_get_object(&values[0])));
        return TRUE;
    }, nullptr, nullptr);
    // Starts just before the clip. The counters are reset only after this seek, so whatever it
    // causes is not held against playback.
    seekTo(40);
    parented = 0;
    otherDraws = 0;
    auto* firstFoot = shown(*panel.cards()[0], "fx-card-foot");
    // 7 and 130 share no factor, so the frames run over all of 40 to 169 before repeating, and 300
    // turns go round more than twice. Both edges of the clip are therefore crossed many times.
    for (int i = 0; i < 300; ++i) {
        // Playing frames, with the playhead leaving and entering the clip now and then.
        const std::int64_t frame = 40 + (i * 7) % 130;
        // Queued before the seek that calls for it, with a new number on every turn.
        engine->sessions.back()->pictures.push_back(numberedPicture(std::uint32_t(i) + 1));
        auto seeking = holders->playback().seek(frame);
        ASSERT_TRUE(loop.runUntil([&] { return seeking.done(); }));
        loop.runUntilIdle();
        // The usual settling would repaint the whole window and spoil the count of the other
        // view's draws.
        drawWhatIsDue(layered.window());
        const bool inside = frame >= 50 && frame < 150;
        ASSERT_EQ(firstFoot->is_sensitive(), inside) << frame;
    }
    // The hook is process-wide and would go on counting in later tests.
    g_signal_remove_emission_hook(signal, hook);
    EXPECT_EQ(parented, 0) << "no widget made while playing: " << ::testing::PrintToString(kinds);
    EXPECT_EQ(panel.builds(), builds);
    EXPECT_EQ(otherDraws, 0);
    // Comparing pointers shows that the card's foot was updated in place and not replaced by an
    // equal one; the same goes for the dialog's view below.
    EXPECT_EQ(shown(*panel.cards()[0], "fx-card-foot"), firstFoot);
    EXPECT_EQ(dynamic_cast<detail::EffectOptionsView*>(shown(layered.window(), "fx-options")), view);
    // The dialog followed: the last frame, 53, is local frame 3 of the keyed amount.
    EXPECT_EQ(view->rows()[0]->label()->get_text(), "Amount  0.03");
}

}  // namespace
}  // namespace talvo::testing
