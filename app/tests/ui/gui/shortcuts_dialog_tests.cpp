// The Help menu's shortcut list: 17 fixed rows, keys in the accent colour in their column, and the
// ways it closes.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include "../support/shell_widget.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/shortcuts_dialog.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

class ShortcutsDialog : public ShellWidgetTest {
protected:
    std::vector<std::string> texts(Gtk::Widget& root, const std::string& name) {
        std::vector<std::string> out;
        for (auto* w : t::findAllByName(root, name)) out.push_back(dynamic_cast<Gtk::Label*>(w)->get_text());
        return out;
    }
};

TEST_F(ShortcutsDialog, ListsSeventeenShortcutsAndCloses) {
    auto showing = ui::editor::showShortcutsDialog(shell->editorContext());
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("shortcut-rows") != nullptr; }, 10s, 16ms));
    auto& rows = *find("shortcut-rows");
    // The rows exist before they are laid out: on a loaded machine the layout comes some rounds later.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] {
        const auto cells = t::findAllByName(rows, "shortcut-description");
        return !cells.empty() && cells.back()->get_mapped() && t::boundsIn(*cells.back(), rows).get_x() > 0;
    }, 60s, 16ms));
    EXPECT_EQ(t::findAllByName(rows, "shortcut-row").size(), 17u);
    const auto keys = texts(rows, "shortcut-keys");
    const auto descriptions = texts(rows, "shortcut-description");
    ASSERT_EQ(keys.size(), 17u);
    EXPECT_EQ(keys.front(), "Space");
    EXPECT_EQ(descriptions.front(), "Play / Pause");
    EXPECT_EQ(keys[1], "← / →");
    EXPECT_EQ(descriptions[1], "Step ∓1 frame");
    EXPECT_EQ(keys[13], "Ctrl + Shift + C / Ctrl + Shift + V");
    EXPECT_EQ(keys.back(), "Ctrl + S");
    EXPECT_EQ(descriptions.back(), "Save project (to current file)");
    auto* title = dynamic_cast<Gtk::Label*>(find("dialog-title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->get_text(), "Keyboard Shortcuts");
    // Every description starts in the same column, 190 px after its keys.
    const auto keyCells = t::findAllByName(rows, "shortcut-keys");
    const auto descriptionCells = t::findAllByName(rows, "shortcut-description");
    for (std::size_t i = 0; i < keyCells.size(); ++i) {
        EXPECT_EQ(t::boundsIn(*descriptionCells[i], rows).get_x() - t::boundsIn(*keyCells[i], rows).get_x(), 190) << i;
    }
    // The keys are drawn in the accent blue, as its tint for small text.
    auto pixels = t::snapshot(*keyCells[0]);
    int accent = 0;
    for (int y = 0; y < pixels->get_height(); ++y)
        for (int x = 0; x < pixels->get_width(); ++x)
            if (t::colourDistance(t::pixelAt(pixels, x, y), ui::support::theme::selectionBlueText) < 40) ++accent;
    EXPECT_GT(accent, 5);
    shot("shortcuts-dialog");
    t::clickCentre(*placed("shortcuts-close"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return showing.done(); }, 10s, 16ms));
    EXPECT_FALSE(find("shortcut-rows"));

    // It is dismissible: Escape closes it too.
    auto again = ui::editor::showShortcutsDialog(shell->editorContext());
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("shortcut-rows") != nullptr; }, 10s, 16ms));
    t::key(window.window(), GDK_KEY_Escape);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return again.done(); }, 10s, 16ms));
}

}  // namespace
}  // namespace talvo::testing
