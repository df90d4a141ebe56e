// The top bar's menus over real holders: which items may be chosen at the moment a menu opens,
// what they run, the zoom steps and the paste time; the slots' layout and the project title.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "bloc/editor/playback_cubit.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/shell/top_bar_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::widget::editor;
using C = MenuCommand;

// The result points into the vector passed in, so it is good only while that vector lives and is
// not changed; a temporary list may be searched when the item is read in the same expression. A
// key with no row gives nullptr, and the tests dereference the result directly, so the keys they
// pass have to exist in that menu.
const MenuItemView* itemOf(const std::vector<MenuItemView>& items, const std::string& key) {
    for (const auto& i : items)
        if (i.labelKey == key) return &i;
    return nullptr;
}

TEST(TopBarMenus, EnabledRulesOfTheEditMenu) {
    // These keys follow the selection. Paste Effects is stricter than the rest, since it also
    // needs something on the effects clipboard.
    const char* selectionItems[] = {"menu_delete_clip", "menu_ripple_delete", "menu_cut", "menu_copy",
                                    "menu_duplicate", "menu_copy_effects", "menu_paste_effects"};
    struct Case {
        const char* name;
        MenuStates states;
        bool selectionItems, paste, pasteEffects;
    };
    // The second case separates the two paste rules: with both clipboards filled and nothing
    // selected, Paste holds but Paste Effects does not. The last case is the only one with a
    // selection and an effects clipboard together, so it alone enables Paste Effects.
    const Case cases[] = {
        {"nothing", {}, false, false, false},
        {"both clipboards, no selection", {.clipClipboard = true, .effectsClipboard = true}, false, true, false},
        {"selection only", {.selection = true}, true, false, false},
        {"selection and clips", {.selection = true, .clipClipboard = true}, true, true, false},
        {"selection and effects", {.selection = true, .effectsClipboard = true}, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop walks the real rows instead of a list of expected keys, so an item added to the
        // Edit menu ends in ADD_FAILURE until its rule is covered here.
        for (const MenuRow& row : menuRows(TopMenu::edit)) {
            if (row.divider) continue;
            const std::string key = row.labelKey;
            const bool enabled = ruleHolds(row.rule, c.states);
            // Paste and Paste Effects are matched first because each has its own expected column.
            // No case sets anything for undo or redo, so both must come out disabled whatever the
            // selection and clipboards are.
            if (key == "menu_paste") EXPECT_EQ(enabled, c.paste);
            else if (key == "menu_paste_effects") EXPECT_EQ(enabled, c.pasteEffects);
            else if (key == "menu_undo" || key == "menu_redo") EXPECT_FALSE(enabled) << key;
            else if (std::find(std::begin(selectionItems), std::end(selectionItems), key) != std::end(selectionItems))
                EXPECT_EQ(enabled, c.selectionItems) << key;
            else ADD_FAILURE() << "unexpected item " << key;
        }
    }
    // The other menus are always enabled.
    for (TopMenu menu : {TopMenu::file, TopMenu::tools, TopMenu::view, TopMenu::help})
        for (const MenuRow& row : menuRows(menu)) EXPECT_TRUE(row.divider || row.rule == MenuRule::always) << row.labelKey;
}

TEST(TopBarMenus, EveryItemHasAnIconAndAnchorsAreUnique) {
    std::set<std::string> anchors;
    int items = 0;
    for (TopMenu menu : kTopMenus) {
        EXPECT_TRUE(std::string(menuAnchorId(menu)).starts_with("menu."));
        for (const MenuRow& row : menuRows(menu)) {
            if (row.divider) continue;
            ++items;
            EXPECT_NE(row.icon, 0u) << row.labelKey;
            // This tests the first character of the anchor, so an item without one carries an
            // empty string and still counts in items. insert().second is false for a repeated
            // anchor, and the message then names it.
            if (*row.anchorId) {
                EXPECT_TRUE(anchors.insert(row.anchorId).second) << row.anchorId;
            }
        }
    }
    // Dividers were skipped above, so the sum counts items only: 11 + 10 + 9 + 3 + 2 = 35, which
    // leaves 33 distinct anchors. A new item changes this sum, and one without an anchor changes
    // the 2 below as well.
    EXPECT_EQ(items, 14 - 3 + 13 - 3 + 11 - 2 + 4 - 1 + 2);
    // Add Media and Export are the two items the catalogue does not name.
    EXPECT_EQ(anchors.size(), std::size_t(items - 2));
}

TEST(TopBarMenus, PasteGoesToThePlayheadAt25FramesWithoutAUsableRate) {
    struct Case {
        double rate;
        double seconds;
    };
    // With the playhead at frame 50 the fallback gives 50 / 25 = 2 s, while the usable rate of 50
    // gives 1 s, so the two paths cannot be confused. Infinity needs its own case: dividing by it
    // would quietly give 0 s instead of the fallback.
    const Case cases[] = {{0, 2.0}, {-30, 2.0}, {std::numeric_limits<double>::quiet_NaN(), 2.0},
                          {std::numeric_limits<double>::infinity(), 2.0}, {50, 1.0}};
    for (const auto& c : cases) {
        bloc::editor::PlaybackState s;
        s.position = 50;
        s.rate = c.rate;
        EXPECT_DOUBLE_EQ(pasteTime(s), c.seconds) << c.rate;
    }
}

TEST(TopBarLayout, CentredWhileItFitsElseClearOfBothGroups) {
    // Each expected SlotPlace is an x position followed by a width, in the same unit as the bar's
    // width.
    struct Case {
        const char* name;
        double width, left, title, right;
        SlotPlace expectLeft, expectTitle, expectRight;
    };
    // The right group is placed first against the right edge, the left group gets what remains,
    // and the title lives between them with 12 on each side. In the second case centring would
    // give x = 400, but the left group ends at 500, so the title starts at 512. In the third it
    // must end by 500 - 12 = 488, so it starts at 288. In the fourth the room is 412 to 588, which
    // cuts 360 down to 176. In the last, the right group takes the whole 200 and the left group
    // drops to 0.
    const Case cases[] = {
        {"wide: centred in the whole bar", 1280, 400, 100, 300, {0, 400}, {590, 100}, {980, 300}},
        {"pushed right by a long left group", 1000, 500, 200, 200, {0, 500}, {512, 200}, {800, 200}},
        {"pushed left by a long right group", 1000, 100, 200, 500, {0, 100}, {288, 200}, {500, 500}},
        {"shrinks to the room between the groups", 900, 400, 360, 300, {0, 400}, {412, 176}, {600, 300}},
        {"capped at 360", 2000, 100, 900, 100, {0, 100}, {820, 360}, {1900, 100}},
        {"no room: width 0", 700, 400, 200, 300, {0, 400}, {412, 0}, {400, 300}},
        {"narrower than the right group", 200, 400, 200, 300, {0, 0}, {12, 0}, {0, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = TopBarLayout::place(c.width, c.left, c.title, c.right);
        EXPECT_EQ(p.left, c.expectLeft);
        EXPECT_EQ(p.title, c.expectTitle);
        EXPECT_EQ(p.right, c.expectRight);
        // Never over either group while it has a width.
        if (p.title.width > 0) {
            EXPECT_GE(p.title.x, p.left.width + 12);
            EXPECT_LE(p.title.x + p.title.width, p.right.x - 12);
        }
    }
    EXPECT_FALSE(TopBarLayout::shouldRelayout());
}

TEST(TopBarTitle, NameDotAndUntitled) {
    EnglishTexts english;
    EXPECT_EQ(projectTitle({}), "Untitled");
    EXPECT_EQ(projectTitle({.dirty = true}), "\u2022 Untitled");
    // The title is the file name without its directory and extension, and unsaved changes put a
    // bullet and a space in front of it.
    EXPECT_EQ(projectTitle({.activePath = "/films/trip.apv", .dirty = false}), "trip");
    EXPECT_EQ(projectTitle({.activePath = "/films/trip.apv", .dirty = true}), "\u2022 trip");
    // Outside text stays text: markup and mnemonics are shown as typed, bad bytes replaced.
    EXPECT_EQ(projectTitle({.activePath = "/x/<b>&_a<i>.apv"}), "<b>&_a<i>");
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and the dot after it cannot continue
    // one. Only that single byte is replaced, so the dot still marks where the extension begins.
    EXPECT_EQ(projectTitle({.activePath = "/x/caf\xE9.apv"}), "caf\uFFFD");
}

// Runs menu commands against the real holders, with the project and tool actions replaced by
// recorders. The commands object is a local of each test, so it is gone before the list its
// callbacks write to.
class TopBarCommandsTest : public ShellTest {
protected:
    // Names are appended in the order the actions ran, so comparing the whole vector checks order
    // and count as well as content.
    std::vector<std::string> ran;
    // Only these three actions are set; the rest stay unset, which the test of disabled items
    // relies on. The callbacks capture the fixture, so the returned actions must not outlive it.
    // openTool copies the dialog name into a string because the view need not stay valid after the
    // call.
    TopBarActions recording() {
        TopBarActions a;
        a.openProject = [this] { ran.push_back("open"); };
        a.saveProject = [this] { ran.push_back("save"); };
        a.openTool = [this](std::string_view dialog) { ran.push_back(std::string(dialog)); };
        return a;
    }
    // The tests count on the new title being selected afterwards, since they copy it without
    // selecting anything. settle() comes last so that the holders have caught up before a test
    // reads them.
    void addTitle(double at) {
        bloc::editor::timeline::TitleSpec spec;
        spec.text = "Hello";
        timeline().addTitleClip(spec, at);
        settle();
    }
};

TEST_F(TopBarCommandsTest, ItemsAreBuiltFromTheStatesOfTheMomentTheMenuOpens) {
    TopBarCommands commands(*holders, recording());
    auto edit = commands.itemsOf(TopMenu::edit);
    for (const char* key : {"menu_undo", "menu_redo", "menu_delete_clip", "menu_ripple_delete", "menu_cut", "menu_copy",
                            "menu_paste", "menu_duplicate", "menu_copy_effects", "menu_paste_effects"})
        EXPECT_FALSE(itemOf(edit, key)->enabled) << key;
    // Adding the title creates an undo step and a selection, but puts nothing on the clipboard, so
    // Copy becomes available while Paste does not.
    addTitle(1);
    // A list from itemsOf keeps the enabled flags of the moment it was built, so it has to be
    // fetched again after each change.
    edit = commands.itemsOf(TopMenu::edit);
    EXPECT_TRUE(itemOf(edit, "menu_undo")->enabled);
    EXPECT_TRUE(itemOf(edit, "menu_copy")->enabled);
    EXPECT_FALSE(itemOf(edit, "menu_paste")->enabled);
    commands.run(C::copy);
    settle();
    EXPECT_TRUE(itemOf(commands.itemsOf(TopMenu::edit), "menu_paste")->enabled);
    // Right after an undo Redo may be chosen: the menu reads the state again.
    commands.run(C::undo);
    settle();
    edit = commands.itemsOf(TopMenu::edit);
    EXPECT_TRUE(itemOf(edit, "menu_redo")->enabled);
    // The undo took the title away and its selection with it, so there is nothing left to delete.
    EXPECT_FALSE(itemOf(edit, "menu_delete_clip")->enabled);
    // The clip clipboard outlives the selection.
    EXPECT_TRUE(itemOf(edit, "menu_paste")->enabled);
    EXPECT_FALSE(itemOf(edit, "menu_paste_effects")->enabled);
    commands.run(C::redo);
    settle();
    // The earlier copy only filled the clipboard, so redo brings back one clip and not two.
    EXPECT_EQ(timeline().current().clips->size(), 1u);
}

TEST_F(TopBarCommandsTest, PasteWithoutARateLandsAtFramePer25) {
    TopBarCommands commands(*holders, recording());
    // The title starts at 7 s, away from the playhead, so the pasted copy and the original can be
    // told apart by their start.
    addTitle(7);
    commands.run(C::copy);
    // The playhead is at frame 0 and the rate unknown: the copy goes to 0 s.
    ASSERT_LE(holders->playback().state().rate, 0);
    commands.run(C::paste);
    settle();
    const auto& clips = *timeline().current().clips;
    ASSERT_EQ(clips.size(), 2u);
    // Taking the smaller and the larger start keeps the check independent of the order in which
    // the timeline holds the two clips.
    EXPECT_DOUBLE_EQ(std::min(clips[0]->start, clips[1]->start), 0);
    EXPECT_DOUBLE_EQ(std::max(clips[0]->start, clips[1]->start), 7);
}

TEST_F(TopBarCommandsTest, ZoomStepsAreFourPixelsClampedByTheHolder) {
    TopBarCommands commands(*holders, recording());
    struct Case {
        double from;
        MenuCommand step;
        double to;
    };
    // The holder keeps the zoom between 1 and 300. From 3 a step out would reach -1 and stops at
    // 1, from 298 a step in would reach 302 and stops at 300, and from 300 it stays put; the two
    // cases at 10 show the plain step of 4.
    const Case cases[] = {{3, C::zoomOut, 1}, {298, C::zoomIn, 300}, {10, C::zoomIn, 14}, {10, C::zoomOut, 6},
                          {300, C::zoomIn, 300}};
    for (const auto& c : cases) {
        // Each case sets its own starting zoom, so the steps do not add up from one case to the
        // next.
        timeline().setZoom(c.from);
        commands.run(c.step);
        EXPECT_DOUBLE_EQ(timeline().current().pixelsPerSecond, c.to) << c.from;
    }
}

TEST_F(TopBarCommandsTest, UnsetActionsDisableTheirItemsAndSetOnesRun) {
    TopBarCommands commands(*holders, recording());
    const auto file = commands.itemsOf(TopMenu::file);
    EXPECT_TRUE(itemOf(file, "project_open")->enabled);
    EXPECT_TRUE(itemOf(file, "project_save")->enabled);
    for (const char* key : {"project_new", "project_recent", "project_save_as", "subs_import", "subs_export", "export"})
        EXPECT_FALSE(itemOf(file, key)->enabled) << key;
    // None of the Help actions is set by recording(), so its items are off, while the Tools items
    // are on because they share the one openTool callback.
    for (const auto& item : commands.itemsOf(TopMenu::help)) EXPECT_FALSE(item.enabled) << item.labelKey;
    for (const auto& item : commands.itemsOf(TopMenu::tools)) EXPECT_TRUE(item.divider || item.enabled) << item.labelKey;
    commands.run(C::openProject);
    commands.run(C::saveProject);
    // The tool commands go through openTool, so what is recorded is the name of the dialog each
    // one asks for.
    commands.run(C::scenes);
    commands.run(C::subtitleStyle);
    commands.run(C::newProject);  // unset: nothing
    EXPECT_EQ(ran, (std::vector<std::string>{"open", "save", "scene_split", "subtitle_style"}));
    // Fit to Window hands the preview back to fit.
    holders->playback().setPreviewZoom(2.0);
    commands.run(C::fitPreview);
    // Fit is stored as the absence of a zoom, so the command must empty the optional; writing 1.0
    // would still be a fixed zoom.
    EXPECT_FALSE(holders->playback().state().previewZoom.has_value());
}

}  // namespace
}  // namespace talvo::testing
