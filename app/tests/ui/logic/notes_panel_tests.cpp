// The notes editor over the real project holder on virtual time: the debounced save, the save when
// the panel goes away, notes brought by another project, and the chips' layout, hit test and seek.
#include <gtest/gtest.h>

#include "bloc/editor/note_timestamps.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "ui/widget/editor/inspector/notes_panel_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using namespace ui::editor;

// Time moves only when a test advances the loop, so the 400 ms delay can be checked exactly. The
// order of the fields matters: the project is built on the loop and the subscription on the
// project, and destruction runs the other way round.
class NotesModel : public ::testing::Test {
protected:
    // Lets the holder's listeners hear what it emitted, as the panel's subscription does.
    void deliver(NotesEditor& editor) {
        loop.runUntilIdle();
        // The editor has no subscription of its own here, so a test must call this to tell it that
        // the project changed.
        editor.projectChanged();
    }
    std::vector<std::string> setNotesCalls() {
        // Emissions may still be queued, so the loop runs dry before the list is read. The list
        // has one entry for each state heard, whichever field changed.
        loop.runUntilIdle();
        return notes;
    }
    pyrane::core::VirtualEventLoop loop;
    bloc::editor::ProjectCubit project{loop};
    std::vector<std::string> notes;
    pyrane::core::Subscription sub = project.listen([this](const auto& s) { notes.push_back(s.notes); });
    std::vector<std::string> shown;
    std::function<void(const std::string&)> show = [this](const std::string& t) { shown.push_back(t); };
};

TEST_F(NotesModel, OneSave400msAfterTheLastKey) {
    NotesEditor editor(project, loop, show);
    std::string text;
    for (char c : std::string("abc")) {
        text += c;
        editor.edited(text);
        // Keys fall at 0, 300 and 600 ms, and each starts the wait again. After the last advance
        // it is 900 ms, 300 ms past the last key, so nothing may be saved yet; the next 100 ms
        // complete the 400.
        loop.advance(300ms);
    }
    EXPECT_TRUE(setNotesCalls().empty());
    loop.advance(100ms);
    EXPECT_EQ(setNotesCalls(), std::vector<std::string>{"abc"});
    EXPECT_FALSE(editor.pending());
    loop.advance(2s);
    // A further two seconds bring no second save, so the timer runs once for each pause in typing.
    EXPECT_EQ(setNotesCalls().size(), 1u);
    EXPECT_TRUE(shown.empty());
}

TEST_F(NotesModel, GoingAwayHandsOverOnlyAPendingEdit) {
    {
        NotesEditor editor(project, loop, show);
        editor.edited("typed");
        loop.advance(100ms);
        // Disposing writes the pending text at once. The next line reads the project before the
        // loop has run again.
        editor.dispose();
        EXPECT_EQ(project.state().notes, "typed");
        // Goes well past the 400 ms of the edit, to show that its timer does not write a second
        // time after dispose.
        loop.advance(1s);
    }
    EXPECT_EQ(setNotesCalls(), std::vector<std::string>{"typed"});
    // Nothing typed: nothing written, even when the project's notes changed meanwhile.
    {
        // This editor is destroyed at the end of the block without an edit or a call to dispose,
        // and the destructor must not put back the notes it started with.
        NotesEditor editor(project, loop, show);
        auto s = project.state();
        s.notes = "from elsewhere";
        project.publish(s);
    }
    EXPECT_EQ(project.state().notes, "from elsewhere");
}

TEST_F(NotesModel, NotesOfAnotherProjectReplaceThePendingEdit) {
    auto s = project.state();
    s.notes = "old project";
    project.publish(s);
    NotesEditor editor(project, loop, show);
    EXPECT_EQ(editor.known(), "old project");
    editor.edited("old project, typed");
    // Another project opens before the save is due.
    s.notes = "new project";
    project.publish(s);
    // On hearing of the foreign notes the editor shows them and drops the pending edit, so the
    // timer has nothing left to write into the new project.
    deliver(editor);
    EXPECT_EQ(shown, std::vector<std::string>{"new project"});
    EXPECT_FALSE(editor.pending());
    loop.advance(1s);
    editor.dispose();
    EXPECT_EQ(project.state().notes, "new project");

    // The same when the other project arrives after the edit but before the panel heard of it.
    NotesEditor second(project, loop, show);
    second.edited("typed for the new project");
    s.notes = "third project";
    project.publish(s);
    // No notification has reached the editor, so it has to look at the project's present notes
    // when it is disposed. Writing the pending text would overwrite the third project's notes.
    second.dispose();  // before any listener ran
    EXPECT_EQ(project.state().notes, "third project");
    loop.advance(1s);
    EXPECT_EQ(project.state().notes, "third project");
}

TEST_F(NotesModel, ItsOwnSavesComingBackChangeNothing) {
    NotesEditor editor(project, loop, show);
    editor.edited("a");
    loop.advance(400ms);
    editor.edited("ab");
    loop.advance(400ms);
    // Both saves are done before the editor is told of a change. It must recognise the text as its
    // own, or it would show it again under the user's cursor.
    deliver(editor);  // hears "a" and then "ab": both its own
    EXPECT_TRUE(shown.empty());
    editor.edited("abc");
    // The project still holds "ab" while "abc" waits. This notification brings nothing new, so the
    // pending edit has to stay.
    deliver(editor);
    EXPECT_TRUE(editor.pending());
    loop.advance(400ms);
    EXPECT_EQ(project.state().notes, "abc");
}

TEST(NoteChips, SeekFramesAndWhatCountsAsATime) {
    // At 25 frames a second, 12:30 is 750 s or frame 18750. 1:02:03.5 is 3723.5 s, and 93087.5
    // rounds up to 93088. A comma works as a decimal mark too: 5.5 s gives 137.5 and so 138.
    const struct {
        std::string text;
        std::vector<std::int64_t> frames;
    } cases[] = {{"Intro 12:30, then 1:02:03.5 ends", {18750, 93088}},
                 {"1:75 is not a time", {}},
                 {"10:20:30:40", {}},
                 {"", {}},
                 {"at 0:05,5 and 00:00", {138, 0}}};
    for (const auto& c : cases) {
        std::vector<std::int64_t> frames;
        for (const auto& t : bloc::editor::parseNoteTimestamps(c.text)) frames.push_back(chipFrame(t.seconds, 25));
        EXPECT_EQ(frames, c.frames) << c.text;
    }
    EXPECT_EQ(chipFrame(2, 0), 50) << "no rate counts as 25";
    EXPECT_EQ(chipFrame(1.5, 30), 45);
}

TEST(NoteChips, LayoutWrapsAndHitsOnlyChips) {
    std::vector<bloc::editor::NoteTimestamp> stamps;
    // Each label has four characters, which at 7 px a character gives the 28 px in the sum below.
    for (int i = 0; i < 7; ++i) stamps.push_back({double(i), "1:0" + std::to_string(i)});
    ChipLayout layout;
    layout.layout(stamps, 200, 7);
    // Each chip: 7 + 12 + 4 + 4×7 + 7 = 58 px; three a row in 200 px.
    ASSERT_EQ(layout.rects().size(), 7u);
    EXPECT_DOUBLE_EQ(layout.rects()[0].w, 58);
    // 58 px of chip and a gap of 6. Three chips take 3 × 58 + 2 × 6 = 186 px; a fourth would need
    // 250, so it wraps and starts again at x 0.
    EXPECT_DOUBLE_EQ(layout.rects()[1].x, 64);
    EXPECT_DOUBLE_EQ(layout.rects()[3].x, 0);
    // One row of 22 px and a gap of 6 put the second row at 28.
    EXPECT_DOUBLE_EQ(layout.rects()[3].y, 28);
    EXPECT_DOUBLE_EQ(layout.height(), 3 * 22 + 2 * 6);
    // x 70 lies in the second column, which starts at 64, and y 30 in the second row: 3 + 1 = chip
    // 4.
    EXPECT_EQ(layout.hit(70, 30), std::optional<std::size_t>(4));
    EXPECT_EQ(layout.hit(61, 5), std::nullopt) << "the gap between chips";
    EXPECT_EQ(layout.hit(5, 24), std::nullopt) << "the gap between rows";
    // The third row starts at 56 and holds only chip 6, which ends at x 58.
    EXPECT_EQ(layout.hit(150, 60), std::nullopt) << "past the last chip";
    // The span from 30 to 40 touches just the second row, chips 3 to 5. The end of the pair is one
    // past the last.
    EXPECT_EQ(layout.visible(30, 40), (std::pair<std::size_t, std::size_t>{3, 6}));
    layout.layout({}, 200, 7);
    EXPECT_EQ(layout.height(), 0);
}

TEST(NoteChips, ManyTimestampsStayLinear) {
    std::string text;
    // Seconds are padded to two digits, so the texts run from 1:00 to 1:59 and each is a valid
    // time.
    for (int i = 0; i < 100000; ++i) text += "1:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + " ";
    auto stamps = bloc::editor::parseNoteTimestamps(text);
    ASSERT_EQ(stamps.size(), 100000u);
    ChipLayout layout;
    layout.layout(std::move(stamps), 300, 7);
    auto [from, to] = layout.visible(layout.height() - 50, layout.height());
    // 300 px hold four chips a row, so the last 50 px cover only a few rows. The range must stay
    // that small and not grow with the 100000 chips.
    EXPECT_LT(to - from, 20u);
    EXPECT_EQ(to, 100000u);
    EXPECT_EQ(layout.hit(layout.rects().back().x + 1, layout.rects().back().y + 1), std::optional<std::size_t>(99999));
}

}  // namespace
}  // namespace talvo::testing
