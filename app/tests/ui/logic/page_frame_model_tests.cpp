// Size classes, the navigation bar's geometry, the toolbar's trailing width and the sheet's height.
#include <gtest/gtest.h>

#include "ui/breakpoints.hpp"
#include "ui/widget/editor/shell/editor_bottom_bar_model.hpp"
#include "ui/widget/editor/shell/editor_panel_sheet_model.hpp"
#include "ui/widget/editor/shell/editor_toolbar_bar_model.hpp"

namespace {

using talvo::ui::Breakpoints;
using talvo::ui::EditorSize;
namespace ed = talvo::ui::widget::editor;

// One side below its limit is enough for compact. The limits themselves, 720 and 480, already
// count as regular.
TEST(Breakpoints, CompactBelow720WideOr480High) {
    struct Case {
        double w, h;
        EditorSize want;
    };
    for (auto c : {Case{719, 900, EditorSize::compact}, Case{720, 479, EditorSize::compact},
                   Case{720, 480, EditorSize::regular}, Case{1920, 1080, EditorSize::regular},
                   Case{0, 0, EditorSize::compact}})
        EXPECT_EQ(Breakpoints::sizeFor(c.w, c.h), c.want) << c.w << " x " << c.h;
}

TEST(BottomBar, CompactBelow960OfItsOwnWidth) {
    struct Case {
        double width;
        bool compact;
        double height, item;
    };
    // At 960 the strip is 5 × 74 = 370 wide and starts at (960 - 370) / 2 = 295. At 959 it is 5 ×
    // 48 = 240 and starts at 359.5.
    for (auto c : {Case{959, true, 36, 48}, Case{960, false, 56, 74}, Case{700, true, 36, 48}}) {
        auto m = ed::bottomBarMetrics(c.width);
        EXPECT_EQ(m.compact, c.compact) << c.width;
        EXPECT_EQ(m.labels, !c.compact) << c.width;
        EXPECT_EQ(m.height, c.height) << c.width;
        EXPECT_EQ(m.itemWidth, c.item) << c.width;
        EXPECT_EQ(m.stripWidth, 5 * c.item) << c.width;
        // The strip is centred between the word mark's half and the info half.
        EXPECT_DOUBLE_EQ(m.stripLeft * 2 + m.stripWidth, c.width) << c.width;
    }
    // Narrower than the strip: the halves shrink to nothing, never below.
    EXPECT_EQ(ed::bottomBarMetrics(100).sideWidth, 0);
}

TEST(BottomBar, ActiveRowByExactRoute) {
    struct Case {
        const char* path;
        std::optional<std::size_t> row;
    };
    // The path is compared whole and with its case: a trailing slash, a bare "/editor" or capitals
    // leave no row active.
    for (auto c : {Case{"/editor/media", 0}, Case{"/editor/edit", 1}, Case{"/editor/transcript", 2},
                   Case{"/editor/audio", 3}, Case{"/editor/deliver", 4}, Case{"/editor/audio/", std::nullopt},
                   Case{"/editor", std::nullopt}, Case{"/EDITOR/EDIT", std::nullopt}, Case{"", std::nullopt},
                   Case{"/settings", std::nullopt}})
        EXPECT_EQ(ed::activeNavRow(c.path), c.row) << c.path;
}

TEST(BottomBar, IndicatorRestsUnderTheActiveRowOrHides) {
    // The offset is the row times the item width, 3 × 74 = 222 or 3 × 48 = 144 when compact.
    EXPECT_EQ(ed::navIndicatorOffset(3, 74), 222);
    EXPECT_EQ(ed::navIndicatorOffset(3, 48), 144);
    // Without an active row the offset falls back to 0, which is the first row's place. The
    // opacity of 0 keeps the indicator from appearing there.
    EXPECT_EQ(ed::navIndicatorOffset(std::nullopt, 74), 0);
    EXPECT_EQ(ed::navIndicatorOpacity(1), 1);
    EXPECT_EQ(ed::navIndicatorOpacity(std::nullopt), 0);
    EXPECT_EQ(ed::navIndicatorLine(1), 0xFF5B8CFFu);
    EXPECT_EQ(ed::navIndicatorLine(3), 0xFF44A37Au);
    // The top byte is the alpha, so only full transparency is asked for and the colour bits are
    // left open.
    EXPECT_EQ(ed::navIndicatorLine(std::nullopt) >> 24, 0u);
    // Only the delivery row has a gradient icon.
    for (std::size_t i = 0; i < ed::kNavPages; ++i) EXPECT_EQ(ed::navSpecs()[i].gradientIcon, i == 4);
}

TEST(Toolbar, TrailingItemsGetTheInnerWidthLess268) {
    struct Case {
        double width, trailing;
    };
    // 16 px go to the bar's own padding and 268 to the rest: 1000 - 284 = 716. At 284 nothing is
    // left, and narrower bars stay at 0 instead of turning negative.
    for (auto c : {Case{1000, 716}, Case{200, 0}, Case{284, 0}, Case{285, 1}, Case{0, 0}})
        EXPECT_EQ(ed::toolbarTrailingWidth(c.width), c.trailing) << c.width;
}

TEST(PanelSheet, HeightIsTheFractionWithinItsBounds) {
    struct Case {
        double fraction, window, inset, want;
    };
    // The upper bound is the window less the inset and 48, and at most 4000: 1000 - 100 - 48 =
    // 852. The lower bound is 160, so 0.72 × 200 = 144 becomes 160. In the last row the upper
    // bound would be negative, and it has to be raised to 160 before clamping, as a clamp needs
    // its bounds in order.
    for (auto c : {Case{0.72, 1000, 0, 720}, Case{0.72, 200, 0, 160}, Case{1.0, 1000, 0, 952},
                   Case{1.0, 1000, 100, 852}, Case{0.72, 100000, 0, 4000}, Case{0.0, 1000, 0, 160},
                   // A top inset taller than the window: the upper bound never falls below 160.
                   Case{0.9, 300, 400, 160}})
        EXPECT_DOUBLE_EQ(ed::panelSheetHeight(c.fraction, c.window, c.inset), c.want)
            << c.fraction << " of " << c.window << " inset " << c.inset;
}

}  // namespace
