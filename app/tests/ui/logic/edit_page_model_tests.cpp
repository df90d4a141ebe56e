// The Edit page's layouts, its toolbar's lit rules and taps, and divider drags on the real layout
// holder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../state/state_fixture.hpp"
#include "pyrane/platform/preferences.hpp"
#include "ui/widget/editor/pages/edit_page_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using bloc::editor::AssetTab;
using bloc::editor::EditorLayoutState;

// The expected heights fit 0.42 of the workspace, raised to 140 but held to 0.55 of the workspace.
// For 400 that is 168; for 300, 126 becomes 140; for 200, 140 is cut to 110. Zero, negative and
// NaN heights give 0.
TEST(EditPage, CompactTimelineHeight) {
    struct Case {
        double workspace, timeline;
    };
    const Case cases[] = {
        {400, 168}, {200, 110},
        {254, 139.7}, {300, 140},  // 0.42 H under 140 is raised to 140
        {1000, 420}, {0, 0}, {-50, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(compactTimelineHeight(c.workspace), c.timeline, 1e-9) << c.workspace;
    // The two panes share the height with no gap for a divider: 400 - 168 leaves 232 for the
    // monitor.
    const CompactPanes p = compactPanes(400);
    EXPECT_DOUBLE_EQ(p.monitorHeight, 232);
    EXPECT_DOUBLE_EQ(p.timelineHeight, 168);
}

// Dividers are 5 thick. Across 1280 the bin ends at 260, the monitor runs from 265 to 1019, and
// the assistant starts at 1024 after its divider. Down 700 the timeline keeps its 320, its divider
// takes 5, and the upper row gets the remaining 375.
TEST(EditPage, RegularPanes) {
    EditorLayoutState layout;  // bin 260, assistant 256, timeline 320
    RegularPanes p = regularPanes(layout, 1280, 700);
    EXPECT_DOUBLE_EQ(p.bin.size, 260);
    EXPECT_DOUBLE_EQ(p.monitor.at, 265);
    ASSERT_TRUE(p.assistant && p.assistantDivider);
    EXPECT_DOUBLE_EQ(p.assistant->at, 1024);
    EXPECT_DOUBLE_EQ(p.assistant->size, 256);
    EXPECT_DOUBLE_EQ(p.assistantDivider->at, 1019);
    EXPECT_DOUBLE_EQ(p.monitor.size, 1280 - 260 - 5 - 5 - 256);
    EXPECT_DOUBLE_EQ(p.rowHeight, 375);
    EXPECT_DOUBLE_EQ(p.timelineDivider.at, 375);
    EXPECT_DOUBLE_EQ(p.timeline.at, 380);
    EXPECT_DOUBLE_EQ(p.timeline.size, 320);
    // Without the assistant its divider goes too and the monitor column takes the space.
    layout.aiVisible = false;
    p = regularPanes(layout, 1280, 700);
    EXPECT_FALSE(p.assistant);
    EXPECT_FALSE(p.assistantDivider);
    EXPECT_DOUBLE_EQ(p.monitor.size, 1280 - 265);
    // Too small a page squeezes the monitor and the row to nothing, never below.
    layout.aiVisible = true;
    // The bin keeps its width and the assistant gives way: 400 - 265 leaves it 135 instead of 256,
    // ending exactly at the page edge. In height the timeline's 320 is cut to the full 200, so not
    // even the divider has room.
    p = regularPanes(layout, 400, 200);
    EXPECT_DOUBLE_EQ(p.monitor.size, 0);
    EXPECT_DOUBLE_EQ(p.assistant->size, 400 - 265);
    EXPECT_DOUBLE_EQ(p.assistant->at + p.assistant->size, 400);
    EXPECT_DOUBLE_EQ(p.rowHeight, 0);
    EXPECT_DOUBLE_EQ(p.timeline.size, 200);
    EXPECT_DOUBLE_EQ(p.timelineDivider.size, 0);
}

// Runs every toolbar row through both layouts and three bin tabs. The panels are visible
// throughout that loop, so the unlit case of the assistant and the scopes is checked separately
// after it.
TEST(EditPage, ToolbarLitRulesAndTaps) {
    const auto& rows = editToolRows();
    EXPECT_EQ(rows[0].anchor, "edit.bin.media");
    EXPECT_TRUE(rows[5].dividerBefore);
    EXPECT_EQ(rows[8].labelKey, "ai_assistant");
    for (bool compact : {false, true}) {
        for (AssetTab tab : {AssetTab::media, AssetTab::effects, AssetTab::notes}) {
            const EditToolbarState s{.compact = compact, .tab = tab, .assistantVisible = true, .scopesVisible = true};
            for (const EditToolRow& r : rows) {
                SCOPED_TRACE(std::string(r.labelKey) + (compact ? " compact" : " regular"));
                const bool lit = editToolLit(r.tool, s);
                // A tool that stands for a bin tab has a value in binTabOf; for the others it is
                // empty, and they are told apart by the tool itself.
                if (binTabOf(r.tool)) {
                    EXPECT_EQ(lit, !compact && binTabOf(r.tool) == tab);  // compact: no tab is ever lit
                    EXPECT_EQ(editToolTap(r.tool, compact), compact ? EditToolTap::showBinSheet : EditToolTap::setBinTab);
                } else if (r.tool == EditTool::scopes) {
                    // Scopes stay lit in the compact layout too, unlike the tabs and the
                    // assistant, which open as sheets there.
                    EXPECT_TRUE(lit);
                } else if (r.tool == EditTool::assistant) {
                    EXPECT_EQ(lit, !compact);
                    EXPECT_EQ(editToolTap(r.tool, compact),
                              compact ? EditToolTap::showAssistantSheet : EditToolTap::toggleAssistant);
                } else {
                    // The remaining rows have no panel or tab whose state they could show, so they
                    // stay dark in both layouts.
                    EXPECT_FALSE(lit);
                }
            }
        }
    }
    EXPECT_FALSE(editToolLit(EditTool::assistant, {.assistantVisible = false}));
    EXPECT_FALSE(editToolLit(EditTool::scopes, {.scopesVisible = false}));
    EXPECT_EQ(editToolTap(EditTool::titles, true), EditToolTap::addTitle);
    EXPECT_EQ(editToolTap(EditTool::addMedia, false), EditToolTap::addMedia);
    EXPECT_EQ(editToolTap(EditTool::scopes, true), EditToolTap::toggleScopes);
    EXPECT_EQ(binSheetTitle(AssetTab::effects), "tab_effects");
    EXPECT_EQ(binSheetTitleKey(AssetTab::transitions), "tab_transitions");
}

// Gives each test a real layout holder over a preferences file in the test's home folder, so the
// limits checked are those of the holder itself.
class EditPageDividers : public StateTest {
protected:
    // The base comes first because the home folder and the loop are taken from it; the store must
    // be open before the holder is built on it.
    void SetUp() override {
        StateTest::SetUp();
        store = pyrane::platform::PreferencesStore::open(home / "prefs.json").value();
        layout = std::make_unique<bloc::editor::EditorLayoutCubit>(std::make_shared<platform::AppPreferences>(store), loop);
    }
    // The holder is closed and destroyed before the base teardown, since it was built with the
    // base's loop.
    void TearDown() override {
        layout->close();
        layout.reset();
        StateTest::TearDown();
    }
    std::shared_ptr<pyrane::platform::PreferencesStore> store;
    std::unique_ptr<bloc::editor::EditorLayoutCubit> layout;
};

// Drags are distances added to the current size, and what is stored is the clamped result. The bin
// goes from 260 by 500 to 760, held at 520; the next drag starts from that 520 and stops at 180.
TEST_F(EditPageDividers, DragsClampInTheHolder) {
    dragBinDivider(*layout, 500);
    EXPECT_EQ(layout->state().binWidth, 520);
    dragBinDivider(*layout, -5000);
    EXPECT_EQ(layout->state().binWidth, 180);
    // The timeline lies below its divider, so a negative distance makes it taller: 320 + 100 =
    // 420.
    dragTimelineDivider(*layout, -100);  // upwards
    EXPECT_EQ(layout->state().timelineHeight, 420);
    // The assistant lies to the right of its divider, so the sign turns here as well: 256 - 40 =
    // 216.
    dragAssistantDivider(*layout, 40);  // rightwards narrows it
    EXPECT_EQ(layout->state().aiWidth, 216);
}

}  // namespace
}  // namespace talvo::testing
