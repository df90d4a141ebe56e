// The notes panel in the media bin's notes tab over real holders: typing saves once 400 ms after
// the last key, a tab switch saves at once, chips seek, and notes of another project replace an
// edit that was not yet saved.
#include <gtest/gtest.h>

#include "effect_gui_fixture.hpp"
#include "ui/widget/editor/bin/asset_browser.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel.hpp"
#include "ui/widget/editor/inspector/notes_panel_parts.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using namespace ui::editor;
using bloc::editor::AssetTab;

// Types into the notes panel and moves a virtual clock to see when the text reaches the project
// state. Text goes from the field to the project after a delay or when the panel goes away, and
// from the project back to the field when new notes are published. The helpers run the loop until
// idle without using up the save delay, so each test decides when it expires.
class NotesGui : public EffectGui {
protected:
    // The base set-up has to run first, because the hooks and the context used here are inherited
    // from it.
    void SetUp() override {
        EffectGui::SetUp();
        installEffectStackHooks(hooks);
        show(makeAssetBrowser(*context));
    }
    // Looked up afresh on each call and null while the panel is not shown, which is how a test
    // sees that a tab switch removed it.
    NotesPanel* notes() { return dynamic_cast<NotesPanel*>(shown(layered.window(), "notes-panel")); }
    // The reference holds until the tab is left; after coming back, call this again.
    NotesPanel& openTab() {
        assets().setTab(AssetTab::notes);
        settle();
        auto* panel = notes();
        EXPECT_TRUE(panel);
        return *panel;
    }
    // Publishes a changed copy of the whole state, so the other project fields keep their values.
    void setProjectNotes(std::string text) {
        auto s = holders->project().state();
        s.notes = std::move(text);
        holders->project().publish(s);
    }
    void type(NotesPanel& panel, const std::string& text) {
        panel.field().grab_focus();
        t::typeText(layered.window(), text);
        loop.runUntilIdle();
        t::pump();
    }
    std::string projectNotes() { return holders->project().state().notes; }
    std::string fieldText(NotesPanel& panel) { return panel.field().get_buffer()->get_text(); }
};

TEST_F(NotesGui, TypingSavesOnce400msAfterTheLastKey) {
    auto& panel = openTab();
    EXPECT_TRUE(shown(panel, "notes-hint"));
    type(panel, "ab");
    loop.advance(300ms);
    type(panel, "c");
    // "ab" was typed at 0 and "c" at 300 ms, so this reaches 699 ms. A delay counted from the
    // first key would have saved at 400; counted from the last it ends at 700.
    loop.advance(399ms);
    EXPECT_EQ(projectNotes(), "");
    loop.advance(1ms);
    EXPECT_EQ(projectNotes(), "abc");
    EXPECT_FALSE(shown(panel, "notes-hint"));
}

TEST_F(NotesGui, ATabSwitchSavesAtOnce) {
    auto& panel = openTab();
    type(panel, "x");
    assets().setTab(AssetTab::media);
    loop.runUntilIdle();
    t::pump();
    EXPECT_FALSE(notes());
    EXPECT_EQ(projectNotes(), "x") << "saved when the panel went away, not 400 ms later";
    auto& again = openTab();
    EXPECT_EQ(fieldText(again), "x");
}

TEST_F(NotesGui, ChipsShowTheTimesAndSeek) {
    setProjectNotes("Intro at 12:30, the end at 1:02:03.5; not 1:75 nor 10:20:30:40");
    auto& panel = openTab();
    ASSERT_TRUE(panel.chips().get_mapped());
    const auto& layout = panel.chips().layout();
    // 1:75 is out because its seconds exceed 59, and 10:20:30:40 because it has four fields.
    ASSERT_EQ(layout.stamps().size(), 2u);
    EXPECT_EQ(layout.stamps()[0].text, "12:30");
    EXPECT_EQ(layout.stamps()[1].text, "1:02:03.5");
    t::shoot(layered.window(), "notes_chips");
    const auto& second = layout.rects()[1];
    t::click(panel.chips(), second.x + second.w / 2, second.y + second.h / 2);
    loop.runUntilIdle();
    // Positions count frames, here 25 a second: 1:02:03.5 is 3723.5 s, or 93087.5 frames, rounded
    // up to 93088. The first chip's 12:30 is 750 s, or 18750 frames.
    EXPECT_EQ(holders->playback().state().position, 93088);
    const auto& first = layout.rects()[0];
    t::click(panel.chips(), first.x + first.w / 2, first.y + first.h / 2);
    loop.runUntilIdle();
    EXPECT_EQ(holders->playback().state().position, 18750);
    // Between the chips: nothing.
    t::click(panel.chips(), first.x + first.w + 3, first.y + 2);
    loop.runUntilIdle();
    EXPECT_EQ(holders->playback().state().position, 18750);
    // Empty notes: nothing below the field.
    panel.field().get_buffer()->set_text("");
    settle();
    EXPECT_FALSE(panel.chips().get_mapped());
}

TEST_F(NotesGui, NotesOfAnotherProjectWinOverAnUnsavedEdit) {
    setProjectNotes("project one");
    auto& panel = openTab();
    type(panel, " typed");
    setProjectNotes("project two");
    loop.runUntilIdle();
    t::pump();
    EXPECT_EQ(fieldText(panel), "project two");
    // Goes well past the 400 ms delay, and the tab switch then triggers the save on leaving.
    // Neither may write the old edit over project two.
    loop.advance(1s);
    assets().setTab(AssetTab::media);
    loop.runUntilIdle();
    EXPECT_EQ(projectNotes(), "project two");
}

}  // namespace
}  // namespace talvo::testing
