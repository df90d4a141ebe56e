// What lies over and under the monitor, over the shell's real holders. The source bar: hidden
// without a source, the range bar only when wide, trims by its handles that keep 0.1 s apart, no
// seeking while the source is not previewed, and Insert placing the range on the timeline. The
// subtitle overlay: the cue under the playhead, dragged as one undo step.
#include <gtest/gtest.h>

#include "../support/shell_widget.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/monitor/source_bar.hpp"
#include "ui/widget/editor/monitor/subtitle_overlay.hpp"
#include "bloc/editor/subtitles.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

class SourceBarGui : public ShellWidgetTest {
protected:
    ui::support::EditorHolders& holders() { return shell->editorContext().holders; }
    bool settle(const std::function<bool()>& done) { return t::pumpUntil(*vl, done, 60s, 16ms); }
};

TEST_F(SourceBarGui, WideAndNarrowTrimsAndInsert) {
    t::TestWindow host(640, 60);
    auto* bar = Gtk::manage(new ui::editor::SourceBar(shell->editorContext()));
    bar->set_valign(Gtk::ALIGN_START);
    host.setChild(*bar);
    host.present();
    t::pump();
    EXPECT_FALSE(bar->get_visible());

    auto& source = holders().source();
    source.setSource("/m/interview-take-4.mov", "interview-take-4.mov", 5, false, false);
    ASSERT_TRUE(settle([&] { return bar->get_visible() && bar->get_allocated_width() == 640; }));
    ASSERT_TRUE(settle([&] { return bar->times().get_text() == "00:00.0 \u2013 00:05.0"; }));
    EXPECT_EQ(bar->get_allocated_height(), 44);
    EXPECT_TRUE(bar->wide());
    EXPECT_TRUE(bar->rangeBar().get_visible());
    EXPECT_EQ(bar->label().get_allocated_width(), 120);
    t::shoot(*bar, "source-bar-wide");

    auto& range = bar->rangeBar();
    const double w = range.get_allocated_width();
    // The in handle dragged far past the out handle stops 0.1 s before it.
    t::drag(range, 0, 22, w + 200, 22);
    ASSERT_TRUE(settle([&] { return source.state()->inPoint > 4.8; }));
    EXPECT_NEAR(source.state()->inPoint, 4.9, 1e-9);
    source.setIn(1);
    // The out handle dragged past the end stops at the duration.
    t::drag(range, w, 22, w + 300, 22);
    t::pump();
    EXPECT_DOUBLE_EQ(source.state()->outPoint, 5);
    source.setOut(3);
    // Not previewed: a press away from the handles seeks nothing.
    const auto position = holders().playback().state().position;
    t::click(range, w * 0.4, 22);
    t::pump();
    EXPECT_EQ(holders().playback().state().position, position);
    ASSERT_TRUE(settle([&] { return bar->times().get_text() == "00:01.0 \u2013 00:03.0"; }));

    auto before = holders().timeline().state()->clips->size();
    auto* insert = t::findByName(*bar, "source-insert");
    ASSERT_TRUE(insert);
    t::clickCentre(*insert);
    ASSERT_TRUE(settle([&] { return holders().timeline().state()->clips->size() == before + 1; }));
    EXPECT_DOUBLE_EQ(holders().timeline().state()->clips->back()->duration, 2);
    EXPECT_DOUBLE_EQ(holders().timeline().state()->clips->back()->sourceStart, 1);

    // 419 px inside: no range bar, and the label takes the free room.
    host.resize(419, 60);
    ASSERT_TRUE(settle([&] { return !bar->wide() && !bar->rangeBar().get_visible(); }));
    for (int i = 0; i < 4; ++i) t::pump();
    EXPECT_GT(bar->label().get_allocated_width(), 120);
    t::shoot(*bar, "source-bar-narrow");
    host.resize(420, 60);
    ASSERT_TRUE(settle([&] { return bar->wide(); }));

    t::clickCentre(*t::findByName(*bar, "source-close"));
    ASSERT_TRUE(settle([&] { return !bar->get_visible(); }));
    EXPECT_FALSE(source.state());
}

TEST_F(SourceBarGui, SubtitleDragIsOneUndoStepAndPressesBesideTheCuePassThrough) {
    t::TestWindow host(640, 400);
    auto* overlay = Gtk::manage(new ui::editor::SubtitleOverlay(shell->editorContext()));
    host.setChild(*overlay);
    host.present();
    auto& subtitles = holders().subtitles();
    bloc::editor::SubtitleCue cue;
    cue.start = 0;
    cue.end = 10;
    cue.text = "Drag me <b>&";
    subtitles.setCues({cue});
    ASSERT_TRUE(settle([&] { return overlay->shownCue() == std::optional<std::size_t>(0); }));
    for (int i = 0; i < 3; ++i) t::pump();
    const auto before = subtitles.cues();
    // From the box's centre at (0.5, 0.88) up by a quarter of the height.
    t::drag(*overlay, 320, 352, 320, 252);
    ASSERT_TRUE(settle([&] { return !overlay->dragging() && subtitles.cues()[0].posY.has_value(); }));
    ASSERT_TRUE(subtitles.cues()[0].posX);
    EXPECT_NEAR(*subtitles.cues()[0].posX, 0.5, 1e-9);
    EXPECT_NEAR(*subtitles.cues()[0].posY, 0.63, 1e-9);
    t::shoot(*overlay, "subtitle-overlay-dragged");
    subtitles.undo();
    EXPECT_EQ(subtitles.cues(), before);
    // A press beside the cue is not the overlay's.
    t::drag(*overlay, 40, 40, 40, 200);
    t::pump();
    EXPECT_EQ(subtitles.cues(), before);
}

}  // namespace
}  // namespace talvo::testing
