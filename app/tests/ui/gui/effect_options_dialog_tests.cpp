// The effect options dialog in a real window over real holders: opened from a card, following the
// playhead, a drag on a value bar as one undo step, the diamond, choices, the palette, the file row
// and closing itself once its effect is gone.
#include <gtest/gtest.h>

#include "effect_gui_fixture.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/format_model.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_parts.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

// Shared set-up for the dialog tests. The clip "c" starts at timeline frame 50, so every local
// frame quoted below is the sought frame minus 50.
class OptionsGui : public EffectGui {
protected:
    // The clip with the grade effect, the playhead at local frame 30, the dialog open.
    detail::EffectOptionsView& open() {
        // 80 - 50 = 30, well inside the clip's local range 0 .. 99, so the rows open enabled and
        // the diamond has a frame other than 0 to key.
        seekTo(80);
        clipWith({"talvo.colour.grade"});
        // Kept in the fixture rather than in a local, so the task outlives open() and a test can
        // still wait on it.
        dialog = showEffectOptionsDialog(*context, "c", 0);
        settle();
        auto* view = dynamic_cast<detail::EffectOptionsView*>(shown(layered.window(), "fx-options"));
        EXPECT_TRUE(view);
        return *view;
    }
    // Looks a row up by parameter id, so tests do not depend on row order. An unknown id records a
    // failure and falls back to the first row to have a reference to return, which needs a
    // non-empty list.
    detail::OptionRowView& row(detail::EffectOptionsView& view, const std::string& id) {
        for (auto* r : view.rows())
            if (r->row().paramId == id) return *r;
        ADD_FAILURE() << id;
        return *view.rows().front();
    }
    // Reads the keyframes from the current clip on each call, so call it again after an edit
    // instead of holding the reference. Effect 0 must exist and have the parameter, since the
    // result of find is dereferenced directly.
    const be::Keyframes& keys(const std::string& id) { return *clip().effects[0].params.find(id); }
    pyrane::core::Task<> dialog;
};

TEST_F(OptionsGui, OpensFromTheCardAndFollowsThePlayhead) {
    // The panel is shown before the clip exists, so its card has to come from following the
    // timeline.
    auto& panel = show(new EffectStackPanel(*context));
    seekTo(80);
    clipWith({"talvo.colour.grade"});
    auto* options = shown(*panel.cards()[0], "fx-card-options");
    ASSERT_TRUE(options);
    t::clickCentre(*options);
    settle();
    auto* view = dynamic_cast<detail::EffectOptionsView*>(shown(layered.window(), "fx-options"));
    ASSERT_TRUE(view);
    // The body's width, and the scroll bar that stands beside it rather than over its values.
    EXPECT_GE(view->get_allocated_width(), kFxOptionsBodyWidth);
    EXPECT_LE(view->get_allocated_width(), kFxOptionsBodyWidth + 24);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(shown(layered.window(), "fx-options-title"))->get_text(), "Grade");
    ASSERT_EQ(view->rows().size(), 6u);
    EXPECT_FALSE(view->offClipNote()->get_mapped());
    EXPECT_EQ(row(*view, "amount").label()->get_text(), "Amount  0.50");
    EXPECT_EQ(row(*view, "level").label()->get_text(), "Level  10%");
    EXPECT_EQ(row(*view, "lut").file()->get_sensitive(), true);
    t::shoot(layered.window(), "effect_options");

    // Off the clip: the note, every row disabled, the bar inert; the values of the nearest frame.
    timeline().addKeyframe("c", 0, "amount", 0, 0.2);
    // Local frame 99 is timeline frame 149, the clip's last. Seeking to 400 lands beyond it, so
    // the label holds this key's 0.80 instead of extrapolating.
    timeline().addKeyframe("c", 0, "amount", 99, 0.8);
    seekTo(400);
    EXPECT_TRUE(view->offClipNote()->get_mapped());
    EXPECT_EQ(view->offClipNote()->get_text(), "Move the playhead onto the clip to edit parameters");
    EXPECT_EQ(row(*view, "amount").label()->get_text(), "Amount  0.80");
    EXPECT_FALSE(row(*view, "mode").choice()->get_sensitive());
    EXPECT_FALSE(row(*view, "lut").file()->get_sensitive());
    // Counted after the two keyframe edits, so the comparison below covers just the drag and the
    // diamond click made off the clip.
    const auto steps = timeline().undoDepth();
    t::drag(*row(*view, "level").bar(), 10, 8, 300, 8);
    t::clickCentre(*row(*view, "level").diamond());
    settle();
    EXPECT_EQ(timeline().undoDepth(), steps);
    // Local frame 10 lies between the two keys: 0.2 + 0.6 * 10 / 99 is about 0.261, shown as 0.26.
    seekTo(60);
    EXPECT_FALSE(view->offClipNote()->get_mapped());
    EXPECT_EQ(row(*view, "amount").label()->get_text(), "Amount  0.26");
    // Switched off: no note, rows disabled until the title's bypass switches it on again.
    t::clickCentre(*shown(layered.window(), "fx-options-bypass"));
    settle();
    EXPECT_FALSE(clip().effects[0].enabled);
    EXPECT_FALSE(view->offClipNote()->get_mapped());
    EXPECT_FALSE(row(*view, "mode").choice()->get_sensitive());
    t::clickCentre(*shown(layered.window(), "fx-options-bypass"));
    settle();
    EXPECT_TRUE(row(*view, "mode").choice()->get_sensitive());
}

TEST_F(OptionsGui, ADragIsOneUndoStepAndTheEngineSeesItAtTheEnd) {
    auto& view = open();
    auto& level = row(view, "level");
    const double w = level.bar()->get_allocated_width();
    ASSERT_GT(w, 100);
    const auto steps = timeline().undoDepth();
    // The press at half the width and the release at three quarters both change the value, yet
    // they must collapse into a single undo step.
    t::drag(*level.bar(), w / 2, 8, w * 0.75, 8, 12);
    settle();
    EXPECT_FALSE(timeline().current().interacting);
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    // The value is read at frame 0 though the playhead is at local 30: a parameter without
    // animation is changed at its base key, not given a new one. Three quarters of the bar gives
    // about 50, so the fill is a fraction of the parameter's range and not the percentage shown.
    EXPECT_NEAR(keys("level").valueAt(0), 50, 1);
    // The expected text is built from the stored value because whole pixels may put it slightly
    // off 50.
    EXPECT_EQ(level.label()->get_text(), "Level  " + ui::support::fixed(keys("level").valueAt(0), 0) + "%");
    EXPECT_NEAR(level.bar()->fill(), 0.75, 0.01);
    timeline().undo();
    settle();
    EXPECT_DOUBLE_EQ(keys("level").valueAt(0), 10);
    EXPECT_EQ(level.label()->get_text(), "Level  10%");
    // A tap is one step too; an empty range writes its minimum.
    t::click(*row(view, "flat").bar(), w * 0.8, 8);
    settle();
    // The tap at 0.8 of the width cannot matter when minimum and maximum are equal: the value
    // stays 3 and the fill is 0.
    EXPECT_DOUBLE_EQ(keys("flat").valueAt(0), 3);
    EXPECT_EQ(row(view, "flat").bar()->fill(), 0);
}

TEST_F(OptionsGui, TheDiamondKeysFrame30AndTheCardShowsTheMark) {
    auto& panel = show(new EffectStackPanel(*context));
    auto& view = open();
    EXPECT_FALSE(shown(*panel.cards()[0], "fx-card-animated"));
    EXPECT_FALSE(row(view, "level").diamond()->keyed());
    // Keying stores the value already in force at the playhead, so the picture does not change:
    // the base key {0, 10} gains {30, 10}. The second key is what makes the card show its animated
    // mark.
    t::clickCentre(*row(view, "level").diamond());
    settle();
    std::vector<std::pair<std::int32_t, double>> got;
    for (const auto& k : keys("level").keys()) got.emplace_back(k.frame, k.value);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, double>>{{0, 10}, {30, 10}}));
    EXPECT_TRUE(row(view, "level").diamond()->keyed());
    EXPECT_TRUE(shown(*panel.cards()[0], "fx-card-animated"));
}

TEST_F(OptionsGui, ChoicesShowTheStoredItemAndWriteAtFrameZero) {
    auto& view = open();
    timeline().setEffectParam("c", 0, "mode", 7);
    settle();
    auto* combo = row(view, "mode").choice();
    // The stored value 7 selects row 2, so the combo matches items by their value and not by their
    // position.
    EXPECT_EQ(combo->get_active_row_number(), 2);
    EXPECT_EQ(combo->get_active_text(), "Linear");
    // Read after the setEffectParam call above, so the one extra step belongs to the combo.
    const auto steps = timeline().undoDepth();
    combo->set_active(1);
    settle();
    EXPECT_DOUBLE_EQ(keys("mode").valueAt(0), 1);
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
}

TEST_F(OptionsGui, ThePaletteAndTheFileRowWriteTheirChoice) {
    auto& view = open();
    t::clickCentre(*row(view, "tint").swatch());
    settle();
    auto* palette = shown(layered.window(), "fx-palette");
    ASSERT_TRUE(palette);
    auto swatches = t::findAll<detail::Swatch>(*palette);
    ASSERT_EQ(swatches.size(), kFxPalette.size());
    // The palette stacks on the options dialog, making two modals. Picking a swatch must take away
    // the palette alone, back to depth 1.
    EXPECT_EQ(layered.modals().depth(), 2u);
    t::shoot(layered.window(), "effect_options_palette");
    t::clickCentre(*swatches[4]);
    settle();
    EXPECT_EQ(clip().effects[0].colors.find("tint") ? *clip().effects[0].colors.find("tint") : 0u, kFxPalette[4]);
    EXPECT_EQ(layered.modals().depth(), 1u);
    EXPECT_EQ(row(view, "tint").swatch()->colour(), kFxPalette[4]);

    // The answers are used in order: the first click gets a cancelled picker, the second a path.
    // Its upper-case extension is the kind the doubled patterns below let through.
    files.answers = {std::nullopt, std::string("/luts/Warm.CUBE")};
    t::clickCentre(*row(view, "lut").file());
    settle();
    ASSERT_EQ(files.opens.size(), 1u);
    EXPECT_EQ(files.opens[0].filter.extensions, (std::vector<std::string>{"cube", "3dl"}));
    EXPECT_EQ(ui::support::filterPatterns(files.opens[0].filter.extensions),
              (std::vector<std::string>{"*.cube", "*.CUBE", "*.3dl", "*.3DL"}));
    EXPECT_FALSE(clip().effects[0].files.find("lut")) << "a cancelled picker changes nothing";
    t::clickCentre(*row(view, "lut").file());
    settle();
    EXPECT_EQ(*clip().effects[0].files.find("lut"), "/luts/Warm.CUBE");
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(t::findByName(*row(view, "lut").file(), "fx-file-name"))->get_text(), "Warm.CUBE");
}

TEST_F(OptionsGui, ClosesItselfOnceItsEffectIsGone) {
    seekTo(80);
    // open() is not used here because clipWith forgets the undo snapshots after adding its
    // effects. Adding the effect afterwards leaves a step that undo can take back, which removes
    // the effect under the open dialog.
    clipWith({});
    timeline().addEffect("c", testDef("talvo.colour.grade"));
    settle();
    dialog = showEffectOptionsDialog(*context, "c", 0);
    settle();
    ASSERT_TRUE(shown(layered.window(), "fx-options"));
    timeline().undo();
    t::pumpUntil(loop, [&] { return dialog.done(); });
    EXPECT_TRUE(dialog.done());
    EXPECT_EQ(layered.modals().depth(), 0u);
    // The close button closes it as well.
    timeline().redo();
    // Redo has put the effect back at index 0, so a fresh dialog can open on it; the earlier task
    // has already finished.
    dialog = showEffectOptionsDialog(*context, "c", 0);
    settle();
    t::clickCentre(*shown(layered.window(), "fx-options-close"));
    t::pumpUntil(loop, [&] { return dialog.done(); });
    EXPECT_EQ(layered.modals().depth(), 0u);
}

}  // namespace
}  // namespace talvo::testing
