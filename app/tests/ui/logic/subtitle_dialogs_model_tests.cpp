// The subtitle style dialog's form and the cue editor's Apply over the real subtitle holders.
#include <gtest/gtest.h>

#include <cmath>

#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/dialogs/titles/cue_editor_dialog_model.hpp"
#include "ui/widget/editor/dialogs/titles/subtitle_style_dialog_model.hpp"

namespace talvo::testing {
namespace {

namespace editor = ui::editor;
using bloc::editor::SubtitleCue;
using bloc::editor::SubtitlePosition;
using bloc::editor::SubtitlesCubit;
using bloc::editor::SubtitleStyle;
using bloc::editor::SubtitleStyleCubit;

// Members are built in the order they stand and destroyed in reverse, so the loop is there before
// both holders and goes after them. Keep that order, or a holder would outlive the loop it was
// given.
class SubtitleDialogsTest : public ::testing::Test {
protected:
    static SubtitleCue cue(double start, double end, std::string text) {
        SubtitleCue c;
        c.start = start;
        c.end = end;
        c.text = std::move(text);
        return c;
    }
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    SubtitleStyleCubit styles{loop};
    SubtitlesCubit cues{loop};
};

TEST_F(SubtitleDialogsTest, YouTubePresetSavedAndCancelledPresetsChangeNothing) {
    {
        // The form works on a copy of the style, s, so dropping it without save leaves the
        // holder's style and history alone.
        editor::SubtitleStyleForm cancelled(styles);
        cancelled.choosePreset(1);  // then Cancel: nothing reaches the holder
    }
    EXPECT_EQ(styles.state(), SubtitleStyle{});
    EXPECT_FALSE(styles.canUndo());

    editor::SubtitleStyleForm form(styles);
    // Presets are chosen by index, so the name is asserted first: if the list were reordered, the
    // field checks below would test another preset.
    ASSERT_EQ(editor::subtitlePresets()[2].name, "YouTube");
    form.choosePreset(2);
    form.save(styles);
    const auto& s = styles.state();
    EXPECT_TRUE(s.bold);
    EXPECT_EQ(s.fontSize, 44);
    EXPECT_EQ(s.fontName, "Arial");
    EXPECT_TRUE(s.box);
    EXPECT_EQ(s.outlineColor, 0xFF000000u);
    EXPECT_EQ(s.position, SubtitlePosition::bottom);
    EXPECT_EQ(s.color, 0xFFFFFFFFu);
    EXPECT_FALSE(s.italic);
}

TEST_F(SubtitleDialogsTest, ValuesOutsideTheControlsAreKeptAndUnchangedSavesAddNoStep) {
    SubtitleStyle odd;
    odd.fontSize = 120;
    odd.fontName = "Liberation Serif";
    styles.set(odd);
    ASSERT_TRUE(styles.canUndo());
    // Going back and forth once leaves one undo step and nothing to redo, the state the end of the
    // test compares with.
    styles.undo();
    styles.redo();
    ASSERT_FALSE(styles.canRedo());
    editor::SubtitleStyleForm form(styles);
    // Only the slider handle is clamped, to 20 at the bottom and 100 at the top; form.s keeps 120,
    // and the font shown instead is for display as well.
    EXPECT_EQ(editor::subtitleSizeHandle(form.s.fontSize), 100);
    EXPECT_EQ(editor::subtitleSizeHandle(5), 20);
    EXPECT_EQ(editor::shownSubtitleFont(form.s.fontName), "Arial");
    EXPECT_EQ(editor::shownSubtitleFont("DejaVu Sans Mono"), "DejaVu Sans Mono");
    form.save(styles);
    EXPECT_EQ(styles.state().fontSize, 120);
    EXPECT_EQ(styles.state().fontName, "Liberation Serif");
    // Saving an unchanged style left the history as it was: one undo step, no redo.
    styles.undo();
    EXPECT_EQ(styles.state(), SubtitleStyle{});
    EXPECT_FALSE(styles.canUndo());
}

TEST_F(SubtitleDialogsTest, UndoShowsThePreviousStyleAtOnceAndDropsUnsavedChanges) {
    SubtitleStyle first;
    first.color = 0xFFFFEB3B;
    styles.set(first);
    editor::SubtitleStyleForm form(styles);
    form.s.italic = true;  // unsaved
    // The holder steps back and the form reloads s from it, which is what discards the italic flag
    // set above.
    form.undo(styles);
    EXPECT_EQ(form.s, SubtitleStyle{});
    form.redo(styles);
    EXPECT_EQ(form.s, first);
}

TEST_F(SubtitleDialogsTest, ApplyToAllKeepsTextsTimesAndFreePositions) {
    auto free = cue(4, 6, "placed");
    free.posX = 0.25;
    free.posY = 0.75;
    cues.setCues({cue(1, 2, "one"), free});
    editor::SubtitleStyleForm form(styles);
    form.choosePreset(1);  // "Kino"
    // Edits on top of the preset: applyToAll must send the working copy s, not the preset as it
    // was chosen.
    form.s.italic = true;
    form.s.position = SubtitlePosition::top;
    form.applyToAll(styles, cues);
    EXPECT_EQ(styles.state(), form.s);
    ASSERT_EQ(cues.cues().size(), 2u);
    for (const auto& c : cues.cues()) {
        EXPECT_EQ(c.fontName, "DejaVu Serif");
        EXPECT_EQ(c.fontSize, 56);
        EXPECT_TRUE(c.italic);
        // The placed cue takes the new position as well; its posX and posY, checked below, are
        // left in place beside it.
        EXPECT_EQ(c.position, SubtitlePosition::top);
    }
    EXPECT_EQ(cues.cues()[0].text, "one");
    EXPECT_EQ(cues.cues()[1].start, 4);
    EXPECT_EQ(cues.cues()[1].end, 6);
    EXPECT_EQ(cues.cues()[1].posX, 0.25);
    EXPECT_EQ(cues.cues()[1].posY, 0.75);
    EXPECT_TRUE(cues.canUndo());
}

TEST(CueTimeTest, ReadsTheWholeTrimmedTextAsAFiniteNumber) {
    struct Case {
        const char* text;
        std::optional<double> read;
    };
    // Surrounding whitespace is dropped, then everything left must be one finite decimal number. A
    // comma, a trailing unit, a second sign or a hex prefix makes the whole text unreadable
    // instead of giving the part before it; 1e400 is refused because it overflows a double.
    for (auto c : {Case{"abc", std::nullopt}, Case{"", std::nullopt}, Case{"  ", std::nullopt},
                   Case{"1,5", std::nullopt}, Case{"nan", std::nullopt}, Case{"inf", std::nullopt},
                   Case{"-infinity", std::nullopt}, Case{"1e400", std::nullopt}, Case{"+3", 3.0},
                   Case{" 3 ", 3.0}, Case{"\n2.5\t", 2.5}, Case{"-2", -2.0}, Case{"1e1", 10.0},
                   Case{"+-3", std::nullopt}, Case{"++3", std::nullopt}, Case{"3s", std::nullopt},
                   Case{"0x10", std::nullopt}}) {
        EXPECT_EQ(editor::parseCueTime(c.text), c.read) << '"' << c.text << '"';
    }
    struct Pair {
        const char *start, *end;
        double s, e;
    };
    // An unreadable start counts as 0 and an unreadable end as start + 1, so "nan" and "inf" give
    // 0 and 1. An end not after the start becomes start + 0.5: "4" and "2" give 4 and 4.5.
    // Negative times pass through.
    for (auto p : {Pair{"3", "3", 3, 3.5}, Pair{"5", "", 5, 6}, Pair{"1,5", "2", 0, 2}, Pair{"nan", "inf", 0, 1},
                   Pair{"1e400", "0.5", 0, 0.5}, Pair{"-2", "-3", -2, -1.5}, Pair{"4", "2", 4, 4.5}}) {
        const auto t = editor::cueTimes(p.start, p.end);
        EXPECT_EQ(t.start, p.s) << p.start << " " << p.end;
        EXPECT_EQ(t.end, p.e) << p.start << " " << p.end;
        EXPECT_TRUE(std::isfinite(t.start) && std::isfinite(t.end));
    }
}

TEST_F(SubtitleDialogsTest, CueApplyTrimsReSortsAndKeepsTheFreePositionUnlessAToggleWasPressed) {
    auto placed = cue(2, 3, "b");
    placed.posX = 0.1;
    placed.posY = 0.2;
    placed.fontName = "Liberation Mono";
    cues.setCues({cue(1, 2, "a"), placed, cue(5, 6, "c")});

    editor::CueEditorModel keep(cues.cues()[1]);
    EXPECT_EQ(keep.start, "2.00");
    EXPECT_EQ(keep.end, "3.00");
    EXPECT_TRUE(keep.showsFreeNote());
    // No position toggle is lit while the free position rules, and apply leaves posX and posY
    // alone as long as none is pressed.
    EXPECT_EQ(keep.activePosition(), std::nullopt);
    keep.text = "  \n edited \t\n";
    keep.color = 0xFFFF5252;
    keep.apply(cues, 1);
    EXPECT_EQ(cues.cues()[1].text, "edited");
    EXPECT_EQ(cues.cues()[1].posX, 0.1);
    EXPECT_EQ(cues.cues()[1].fontName, "Liberation Mono");

    editor::CueEditorModel moved(cues.cues()[1]);
    moved.pickPosition(SubtitlePosition::bottom);  // even the stored position drops the free one
    EXPECT_FALSE(moved.showsFreeNote());
    EXPECT_EQ(moved.activePosition(), SubtitlePosition::bottom);
    moved.start = "7";
    moved.end = "8";
    // The size is fractional here and a whole number in the cue: 41.6 is rounded to 42, not cut to
    // 41.
    moved.size = 41.6;
    moved.apply(cues, 1);
    // The cue is moved, not copied: the starts are now 1, 5 and 7, so index 1 belongs to "c".
    ASSERT_EQ(cues.cues().size(), 3u);
    EXPECT_EQ(cues.cues()[2].text, "edited");  // behind the cue at 5
    EXPECT_EQ(cues.cues()[2].start, 7);
    EXPECT_EQ(cues.cues()[2].posX, std::nullopt);
    EXPECT_EQ(cues.cues()[2].posY, std::nullopt);
    EXPECT_EQ(cues.cues()[2].fontSize, 42);

    // Opens only for an index in the list.
    EXPECT_FALSE(editor::cueEditorOpens(cues, -1));
    EXPECT_FALSE(editor::cueEditorOpens(cues, 3));
    EXPECT_TRUE(editor::cueEditorOpens(cues, 2));
    // A cue removed meanwhile: Apply on a stale index changes nothing.
    editor::CueEditorModel stale(cues.cues()[2]);
    // Two cues remain, so index 2, still meant by the open editor, now points past the end.
    cues.removeAt(2);
    const auto before = cues.cues();
    stale.apply(cues, 2);
    EXPECT_EQ(cues.cues(), before);
}

}  // namespace
}  // namespace talvo::testing
