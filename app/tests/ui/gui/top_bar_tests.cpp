// The top bar inside the editor shell: its groups and centred title, wide and narrow, the menus
// built when they open (heights, plain labels, the states of that moment, "close, then run"),
// their anchors, and the window buttons over the window manager port.
#include <gtest/gtest.h>

#include "../support/shell_widget.hpp"
#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/delayed_tooltip.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"
#include "ui/widget/editor/shell/account_button.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using ui::widget::editor::TopBar;
using ui::widget::editor::TopMenu;
using ui::widget::editor::feature_search::FeatureAnchors;

// Each test gets the editor shell from ShellWidgetTest with its openDialog hook replaced, so
// choosing a menu item that opens a dialog leaves only a record here. The helpers go together:
// open() gives a mapped menu, item() finds a row in it by its label key, and choose() activates
// that row.
class TopBarWidget : public ShellWidgetTest {
protected:
    std::vector<std::string> dialogs;
    // Starts true, so expecting false also fails when the hook never ran.
    bool menuShownWhenRun = true;
    void configure(ui::view::EditorShellOptions& options) override {
        // The lambda asks for bar() when a dialog is requested, not when the hook is installed.
        options.hooks.openDialog = [this](ui::support::EditorContext&, std::string_view name) {
            dialogs.emplace_back(name);
            // With no menu or an unmapped one this gives false; only a menu still on screen gives
            // true.
            menuShownWhenRun = bar().openedMenu() && bar().openedMenu()->get_mapped();
        };
    }
    TopBar& bar() { return shell->scaffold().topBar(); }
    // openMenu() must set openedMenu() before it returns, because the wait reads it at once. The
    // three further pumps let sizes and positions settle before a test measures them. Menus are
    // built when they open, so take the menu and its items anew from each call instead of keeping
    // them from an earlier one.
    Gtk::Menu& open(TopMenu menu) {
        bar().openMenu(menu);
        EXPECT_TRUE(t::pumpUntil(*vl, [&] { return bar().openedMenu()->get_mapped(); }, 10s, 16ms));
        for (int i = 0; i < 3; ++i) t::pump();
        return *bar().openedMenu();
    }
    // Gives null when no widget has that name or the one found is not a menu item, so the key must
    // be that of a row in this very menu.
    Gtk::MenuItem* item(Gtk::Menu& menu, const std::string& key) {
        return dynamic_cast<Gtk::MenuItem*>(t::findByName(menu, "top-menu-" + key));
    }
    // What a click on an item does: the menu closes, then the item is activated.
    void choose(Gtk::Menu& menu, Gtk::MenuItem& entry) {
        // TRUE makes GTK deactivate the menu shell even for an item that would otherwise leave its
        // menu open.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu.gobj()), GTK_WIDGET(entry.gobj()), TRUE);
        t::pump();
    }
    // Bounds counted from the bar's own corner, so they compare directly with its width.
    Gdk::Rectangle in(Gtk::Widget& w) { return t::boundsIn(w, bar()); }
};

// One window is narrowed step by step, 1280, 800, 560 and then 380 px. The long title set at the
// full width stays for all the later steps, so their order matters.
TEST_F(TopBarWidget, GroupsAtTheEdgesAndTheTitleCentredWideAndNarrow) {
    ASSERT_TRUE(find("top-bar"));
    EXPECT_EQ(bar().get_allocated_height(), 32);
    EXPECT_EQ(bar().get_allocated_width(), 1280);
    EXPECT_EQ(bar().title().get_text(), "Untitled");
    const auto title = in(bar().title());
    // The middle is that of the whole bar, 1280 / 2, not of the space left between the groups. An
    // odd title width puts its centre on a half pixel, which the tolerance allows.
    EXPECT_NEAR(title.get_x() + title.get_width() / 2.0, 640, 1);
    // Brand 12 px in, then File .. Help; the window buttons at the right edge, 40 px each.
    int x = 0;
    for (TopMenu m : ui::widget::editor::kTopMenus) {
        // Each title must start to the right of the one before, which checks the order of
        // kTopMenus on screen.
        const auto r = in(bar().menuTitle(m));
        EXPECT_GT(r.get_x(), x) << ui::widget::editor::menuAnchorId(m);
        x = r.get_x();
    }
    EXPECT_GE(in(bar().menuTitle(TopMenu::file)).get_x(), 12 + 20 + 8 + 16);
    const auto close = in(bar().closeButton());
    // At 40 px each the buttons start at 1160, 1200 and 1240, and the account button must start
    // left of 1160.
    EXPECT_EQ(close.get_x() + close.get_width(), 1280);
    EXPECT_EQ(close.get_width(), 40);
    EXPECT_EQ(in(bar().maximiseButton()).get_x(), 1280 - 80);
    EXPECT_EQ(in(bar().minimiseButton()).get_x(), 1280 - 120);
    EXPECT_LT(in(bar().accountButton()).get_x(), 1280 - 120);
    shot("top-bar-wide");

    // A long dirty title shrinks with an ellipsis between the groups.
    auto& active = shell->editorContext().holders.activeProject();
    // Saving gives the project its long name; the touch after it makes the project dirty, which
    // puts the bullet before the name. The wait compares four characters, not bytes: bullet, space
    // and two letters.
    active.saved("/films/" + std::string(300, 'n') + ".apv");
    active.touch();
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return bar().title().get_text().substr(0, 4) == "\u2022 nn"; }, 5s, 16ms));
    t::pump();
    EXPECT_LE(bar().title().get_allocated_width(), 360);
    shot("top-bar-long-title");
    window.resize(800, 800);
    for (int i = 0; i < 5; ++i) t::pump();
    // Below the 360 px cap but still over 100: at this width the title gives way without
    // vanishing.
    EXPECT_GT(bar().slots().places().title.width, 100);
    EXPECT_LT(bar().slots().places().title.width, 360);
    shot("top-bar-ellipsis");
    window.resize(560, 800);
    for (int i = 0; i < 5; ++i) t::pump();
    const auto places = bar().slots().places();
    EXPECT_EQ(in(bar().closeButton()).get_x() + 40, 560);
    // At 560 px the title may or may not find room. If it does, it must keep 12 px clear of both
    // groups.
    if (places.title.width > 0) {
        EXPECT_GE(places.title.x, places.left.width + 12);
        EXPECT_LE(places.title.x + places.title.width, places.right.x - 12);
    }
    shot("top-bar-narrow");
    window.resize(380, 800);
    for (int i = 0; i < 5; ++i) t::pump();
    // With no room the title gets no width and is also hidden as a child, so nothing of it is
    // drawn over the groups.
    EXPECT_EQ(bar().slots().places().title.width, 0);
    EXPECT_FALSE(bar().title().get_child_visible());
    shot("top-bar-no-room");
    // The menus that do not fit are reached by scrolling the left group.
    auto* left = dynamic_cast<Gtk::ScrolledWindow*>(find("top-bar-left"));
    ASSERT_TRUE(left);
    // Starting from zero, any offset found after the wheel events comes from them.
    EXPECT_DOUBLE_EQ(left->get_hadjustment()->get_value(), 0);
    for (int i = 0; i < 10; ++i) t::wheel(*left, 50, 15, 0, 1);
    for (int i = 0; i < 3; ++i) t::pump();
    EXPECT_GT(left->get_hadjustment()->get_value(), 0);
    shot("top-bar-no-room-scrolled");
}

TEST_F(TopBarWidget, EachMenuOpensUnderItsTitleWithPlainLabelsOf36Px) {
    for (TopMenu m : ui::widget::editor::kTopMenus) {
        auto& menu = open(m);
        SCOPED_TRACE(ui::widget::editor::menuAnchorId(m));
        // Directly under its title.
        int mx = 0, my = 0, bx = 0, by = 0;
        // The menu has a window of its own, so both places are compared in screen coordinates. The
        // title's allocation is counted from its GDK window, hence the sum of window origin and
        // allocation.
        menu.get_toplevel()->get_window()->get_origin(mx, my);
        bar().menuTitle(m).get_window()->get_origin(bx, by);
        const auto title = bar().menuTitle(m).get_allocation();
        EXPECT_NEAR(my, by + title.get_y() + title.get_height(), 2);
        EXPECT_NEAR(mx, bx + title.get_x(), 2);
        int items = 0;
        for (auto* child : menu.get_children()) {
            // Dividers have no label and are not held to the 36 px; the count below leaves them
            // out of the model's rows too.
            if (dynamic_cast<Gtk::SeparatorMenuItem*>(child)) continue;
            ++items;
            EXPECT_EQ(child->get_allocated_height(), 36);
            for (auto* label : t::findAll<Gtk::Label>(*child)) {
                // Without mnemonics and markup, characters such as _ or & in a translated label
                // appear as they are.
                EXPECT_FALSE(label->get_use_underline());
                EXPECT_FALSE(label->get_use_markup());
            }
        }
        EXPECT_EQ(items, int(std::count_if(ui::widget::editor::menuRows(m).begin(), ui::widget::editor::menuRows(m).end(),
                                           [](const auto& r) { return !r.divider; })));
        t::shoot(menu, std::string("menu-") + ui::widget::editor::menuLabelKey(m));
        menu.popdown();
        t::pump();
    }
    auto& file = open(TopMenu::file);
    auto* save = item(file, "project_save_as");
    ASSERT_TRUE(save);
    auto labels = t::findAll<Gtk::Label>(*save);
    // The assertion guards the index below: the row holds two labels, and the second carries the
    // text.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1]->get_text(), pyrane::platform::tr("project_save_as"));
}

TEST_F(TopBarWidget, EditItemsFollowTheStatesOfTheMomentItOpens) {
    auto& timeline = shell->editorContext().holders.timeline();
    auto* edit = &open(TopMenu::edit);
    // A new project has no history, no selection and nothing copied, so all ten items are off.
    for (const char* key : {"menu_undo", "menu_redo", "menu_delete_clip", "menu_ripple_delete", "menu_cut", "menu_copy",
                            "menu_paste", "menu_duplicate", "menu_copy_effects", "menu_paste_effects"})
        EXPECT_FALSE(item(*edit, key)->get_sensitive()) << key;
    t::shoot(*edit, "menu-edit-nothing-selected");
    edit->popdown();
    bloc::editor::timeline::TitleSpec spec;
    spec.text = "Hello";
    timeline.addTitleClip(spec, 1.0);
    // This works on the title just added, which is selected on being placed. Copying a clip
    // enables Paste but not Paste Effects, as the checks below show.
    timeline.copySelected();
    t::pumpUntil(*vl, [&] { return timeline.current().canUndo; }, 5s, 16ms);
    edit = &open(TopMenu::edit);
    EXPECT_TRUE(item(*edit, "menu_cut")->get_sensitive());
    EXPECT_TRUE(item(*edit, "menu_paste")->get_sensitive());
    EXPECT_FALSE(item(*edit, "menu_paste_effects")->get_sensitive());
    EXPECT_FALSE(item(*edit, "menu_redo")->get_sensitive());
    t::shoot(*edit, "menu-edit-selection");
    // Undo from the menu, then the menu opened again offers Redo.
    choose(*edit, *item(*edit, "menu_undo"));
    EXPECT_FALSE(bar().openedMenu()->get_mapped());
    t::pumpUntil(*vl, [&] { return timeline.current().canRedo; }, 5s, 16ms);
    edit = &open(TopMenu::edit);
    EXPECT_TRUE(item(*edit, "menu_redo")->get_sensitive());
    // Undo took away the only clip, so nothing is left to delete.
    EXPECT_FALSE(item(*edit, "menu_delete_clip")->get_sensitive());
    choose(*edit, *item(*edit, "menu_redo"));
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return timeline.current().clips->size() == 1; }, 5s, 16ms));
}

TEST_F(TopBarWidget, AnItemRunsAfterItsMenuHasClosed) {
    auto& tools = open(TopMenu::tools);
    choose(tools, *item(tools, "scene_title"));
    // The item's label key and the dialog it opens have different names.
    EXPECT_EQ(dialogs, std::vector<std::string>{"scene_split"});
    EXPECT_FALSE(menuShownWhenRun);
    // Zoom In adds 4 px a second.
    auto& timeline = shell->editorContext().holders.timeline();
    // Close to the upper limit on purpose: 298 + 4 would be 302, and the zoom stops at 300.
    timeline.setZoom(298);
    auto& view = open(TopMenu::view);
    choose(view, *item(view, "menu_zoom_in"));
    EXPECT_DOUBLE_EQ(timeline.current().pixelsPerSecond, 300);
    // The editor's own actions stand behind Help's items.
    auto& help = open(TopMenu::help);
    EXPECT_TRUE(item(help, "menu_about")->get_sensitive());
    EXPECT_TRUE(item(help, "menu_shortcuts")->get_sensitive());
}

TEST_F(TopBarWidget, MenuAnchorsRevealTheirMenusAndItemsAreAnchored) {
    auto& anchors = FeatureAnchors::instance();
    // The menu anchors are bound while every menu is still closed. Item anchors are looked up only
    // after their menu has opened.
    for (TopMenu m : ui::widget::editor::kTopMenus) EXPECT_TRUE(anchors.isBound(ui::widget::editor::menuAnchorId(m)));
    anchors.reveal("menu.tools");
    // Unlike in open(), the menu may not exist yet right after reveal(), so the null check comes
    // first.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return bar().openedMenu() && bar().openedMenu()->get_mapped(); }, 5s, 16ms));
    EXPECT_EQ(bar().openedMenu()->get_name(), "top-menu-nav_tools");
    for (int i = 0; i < 3; ++i) t::pump();
    EXPECT_TRUE(anchors.isBound("tools.transcribe"));
    EXPECT_TRUE(anchors.rectOf("tools.subsStyle").has_value());
    bar().openedMenu()->popdown();
    open(TopMenu::file);
    EXPECT_TRUE(anchors.rectOf("file.saveAs").has_value());
}

TEST_F(TopBarWidget, WindowButtonsGoThroughTheWindowManager) {
    auto* maximise = &bar().maximiseButton();
    auto tooltipText = [&] {
        // Only a mapped label counts, so an empty string means that no tooltip is showing.
        for (auto* l : t::findAllByName(*maximise->get_toplevel(), "delayed-tooltip-text"))
            if (l->get_mapped()) return std::string(static_cast<Gtk::Label*>(l)->get_text());
        return std::string();
    };
    EXPECT_FALSE(bar().maximised());
    t::clickCentre(*maximise);
    t::pump();
    EXPECT_TRUE(windowManager->maximised);
    EXPECT_TRUE(bar().maximised());
    // Restore shows after 600 ms of hover.
    t::enter(*maximise);
    t::pump();
    // 550 ms is still short of the delay; the next 100 make 650 and pass it.
    vl->advance(550ms);
    t::pump();
    EXPECT_EQ(tooltipText(), "");
    vl->advance(100ms);
    t::pumpUntil(*vl, [&] { return !tooltipText().empty(); }, 5s);
    EXPECT_EQ(tooltipText(), pyrane::platform::tr("window_restore"));
    t::leave(*maximise);
    t::clickCentre(*maximise);
    EXPECT_FALSE(windowManager->maximised);
    EXPECT_FALSE(bar().maximised());
    // Maximised by other means: the button follows the window manager's events.
    windowManager->maximise();
    // Read without a pump: the bar must take the change over within the window manager's call.
    EXPECT_TRUE(bar().maximised());
    windowManager->unmaximise();
    EXPECT_FALSE(bar().maximised());

    t::clickCentre(bar().minimiseButton());
    EXPECT_NE(std::find(windowManager->calls.begin(), windowManager->calls.end(), "minimise"), windowManager->calls.end());

    // The close button turns red while hovered.
    t::enter(bar().closeButton());
    t::pump();
    // A point near the corner shows the button's background, away from its middle.
    auto pixels = t::snapshot(bar().closeButton());
    EXPECT_LT(t::colourDistance(t::pixelAt(pixels, 3, 3), ui::widget::editor::kCloseHover), 8);
    t::leave(bar().closeButton());

    // A press on the title (or any free part of the strip) moves the window; one on a menu does not.
    // The brand lies in the left strip's scrolling viewport, over the bar's own input window.
    for (const char* part : {"top-bar-title", "top-bar-logo", "app-wordmark"}) {
        // Emptied for each part, so a single entry afterwards belongs to this press alone.
        windowManager->calls.clear();
        auto* at = t::findByName(bar(), part);
        ASSERT_TRUE(at) << part;
        t::press(*at, 5, 5);
        t::release(*at, 5, 5);
        ASSERT_EQ(windowManager->calls.size(), 1u) << part;
        EXPECT_TRUE(windowManager->calls[0].starts_with("move 1 ")) << part << ": " << windowManager->calls[0];
    }
    t::press(bar().menuTitle(TopMenu::view), 5, 5);
    t::release(bar().menuTitle(TopMenu::view), 5, 5);
    // The log was not cleared, so the one entry is still the wordmark's move and the menu title
    // added none.
    EXPECT_EQ(windowManager->calls.size(), 1u);
    // The press may have opened View, and an open menu would take the click on the close button.
    if (bar().openedMenu()) bar().openedMenu()->popdown();

    // Close runs the editor's close handling: a clean project exits.
    t::clickCentre(bar().closeButton());
    // The two logs differ: the exit is noted in the fixture's own calls, the request to close in
    // the window manager's.
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return std::find(calls.begin(), calls.end(), "exit") != calls.end(); }, 10s, 16ms));
    EXPECT_NE(std::find(windowManager->calls.begin(), windowManager->calls.end(), "close request"), windowManager->calls.end());
}

}  // namespace
}  // namespace talvo::testing
