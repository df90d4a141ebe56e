// Title generation's state over a real timeline holder: suggestions, the radio marks, where the
// title goes and what Add adds.
#include <gtest/gtest.h>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/dialogs/titles/title_gen_dialog_model.hpp"

namespace talvo::testing {
namespace {

namespace editor = ui::editor;
using bloc::editor::TranscriptSegment;

TranscriptSegment segment(double start, double end, std::string text) {
    TranscriptSegment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    return s;
}

// "Mountains" and "rivers" come back in both segments, and the model has suggestions to offer for
// them; "a b c" below yields none.
std::vector<TranscriptSegment> talk() {
    return {segment(0, 3, "Mountains and rivers of the mountains"), segment(3, 6, "Rivers carry water from mountains")};
}

// The loop must outlive the timeline made on it, so it is declared first and destroyed last.
class TitleGenModelTest : public ::testing::Test {
protected:
    // Last titled clip in list order, or null if there is none. The pointer is borrowed from the
    // current state, so fetch it again after each add.
    const bloc::editor::TimelineClip* lastTitle() {
        const bloc::editor::TimelineClip* found = nullptr;
        for (const auto& c : *timeline.current().clips)
            if (c->title) found = c.get();
        return found;
    }
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    bloc::editor::TimelineCubit timeline{nullptr, loop};
};

TEST_F(TitleGenModelTest, WhatTheDialogShows) {
    EXPECT_EQ(editor::TitleGenModel({}, 0).shows(), editor::TitleGenShows::empty);
    EXPECT_EQ(editor::TitleGenModel({segment(0, 1, "a b c")}, 0).shows(), editor::TitleGenShows::none);
    editor::TitleGenModel model(talk(), 0);
    ASSERT_EQ(model.shows(), editor::TitleGenShows::choosing);
    ASSERT_FALSE(model.suggestions().empty());
    // The first suggestion is filled in at opening. A mark only means that the text equals that
    // suggestion, so typing something else clears them all.
    EXPECT_EQ(model.text, model.suggestions()[0]);
    EXPECT_TRUE(model.marked(0));
    model.text = "Something else";
    for (std::size_t i = 0; i < model.suggestions().size(); ++i) EXPECT_FALSE(model.marked(i));
    model.text = model.suggestions().back();
    EXPECT_TRUE(model.marked(model.suggestions().size() - 1));
    for (const char* blank : {"", "   ", " \t\n"}) {
        model.text = blank;
        EXPECT_FALSE(model.canAdd()) << '"' << blank << '"';
    }
}

TEST_F(TitleGenModelTest, AddsTheDefaultLookAtThePlayheadTakenAtOpeningOrAfterTheLastClip) {
    bloc::editor::PlaybackState playing;
    playing.position = 250;
    playing.rate = 0;  // no rate yet: 25 frames a second
    editor::TitleGenModel model(talk(), editor::playheadSeconds(playing));
    // 250 frames / 25 = 10 s, kept by the model from its construction on.
    EXPECT_EQ(model.playhead(), 10);
    playing.position = 1000;  // the playhead moves meanwhile: the title still goes where it was
    model.text = "  Rivers  ";
    model.add(timeline);
    EXPECT_TRUE(model.added);
    EXPECT_EQ(model.shows(), editor::TitleGenShows::done);
    auto* title = lastTitle();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->start, 10);
    // The blanks around "Rivers" are trimmed before the title is built.
    EXPECT_EQ(*title->title, editor::defaultTitle("Rivers"));
    EXPECT_EQ(title->title->fontSize, 80);
    EXPECT_EQ(title->title->outline, 2);
    EXPECT_EQ(title->title->shadowColor, 0x96000000u);

    editor::TitleGenModel after(talk(), 3);
    // The model's own playhead of 3 is ignored on this path; the start comes from the end of the
    // last clip, 10 + 4 = 14.
    after.atPlayhead = false;
    after.text = "Second";
    after.add(timeline);
    title = lastTitle();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title->text, "Second");
    EXPECT_EQ(title->start, 14);  // after the 4 s title at 10

    editor::TitleGenModel blank(talk(), 0);
    blank.text = "  ";
    const auto count = timeline.current().clips->size();
    // add checks for blank text itself, so calling it without asking canAdd first still adds no
    // clip and leaves added false.
    blank.add(timeline);
    EXPECT_FALSE(blank.added);
    EXPECT_EQ(timeline.current().clips->size(), count);
}

}  // namespace
}  // namespace talvo::testing
