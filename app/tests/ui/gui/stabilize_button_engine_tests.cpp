// The stabilise button over the engine library: a generated shaky clip is analysed ("Analyzing…",
// then "Analyzed ✓"), the result is committed as one engine undo step, and Undo takes it out.
#include <gtest/gtest.h>

#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "service/engine/project_session.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"
#include "ui/widget/editor/inspector/stabilize_button.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

// Takes a clip from import to a committed stabilisation and back over the engine, with ffmpeg
// making the shaky source. The timeline holder adds the clip and the effect, the effect stack
// panel shows the effect as a card, and the button at the card's foot starts the analysis. The
// session's undo depth, read just before the press, is the measure: one more once the result is
// in, the same again after Undo.
class StabiliseOverEngine : public ShellWidgetTest {
protected:
    bool overEngine() const override { return true; }
    ui::support::EditorContext& context() { return shell->editorContext(); }
};

TEST_F(StabiliseOverEngine, AnalysesCommitsOnceAndUndoes) {
    // testsrc2 through a crop whose corner jumps every frame: camera shake.
    const fs::path shaky = root / "shaky.mp4";
    // The crop leaves 352 - 320 = 32 px spare across and 288 - 256 = 32 px down; 16 ± 12 keeps its
    // corner between 4 and 28, inside the picture. The two axes swing at different rates, so the
    // shake is not along one line. 2 s at 25 frames a second give 50 frames.
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -vf "
               "\"crop=w=320:h=256:x='16+12*sin(n*1.9)':y='16+12*cos(n*2.7)'\" -t 2 -pix_fmt yuv420p -c:v libx264 "
               "-preset ultrafast " + shellQuoted("file:" + shaky.string()));
    ASSERT_TRUE(fs::exists(shaky));
    auto& timeline = context().holders.timeline();
    auto adding = timeline.addMediaClip("shaky", shaky.string(), false, 2);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }, 60s));
    ASSERT_FALSE(timeline.current().clips->empty());
    const std::string clipId = timeline.current().clips->front()->id;
    ASSERT_TRUE(timeline.sourceOf(shaky.string()));
    auto def = bloc::editor::effectDefById("talvo.geometry.stabilise");
    ASSERT_TRUE(def) << "the engine's catalogue has the stabiliser";
    timeline.select(clipId);
    timeline.addEffect(clipId, *def);
    auto seeking = context().holders.playback().seek(10);
    t::pumpAlongsideEngine(*vl, [&] { return seeking.done(); }, 30s);

    t::TestWindow side(640, 140);
    auto* panel = Gtk::manage(new ui::editor::EffectStackPanel(context()));
    side.setChild(*panel);
    side.present();
    // The wait's result is not checked: on a timeout the assertion below fails and names the
    // number of cards.
    t::pumpAlongsideEngine(*vl, [&] { return panel->cards().size() == 1; }, 30s);
    ASSERT_EQ(panel->cards().size(), 1u);
    auto* button = dynamic_cast<ui::editor::StabilizeButton*>(panel->cards()[0]->foot());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->label().get_text(), "Analyze stabilization");
    ASSERT_TRUE(button->is_sensitive());
    auto session = context().services.projectSession();
    ASSERT_TRUE(session);
    // Read after the clip and the effect went in, so their own undo steps are not counted.
    const auto before = session->undoDepth();

    t::clickCentre(*button);
    t::pump();
    EXPECT_EQ(button->label().get_text(), "Analyzing…");
    t::shoot(side.window(), "stabilise_analyzing");
    // Waits for the end of "building", not for "ready": a failed analysis stops the wait at once
    // and the next check names its state.
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return button->model().state() != "building"; }, 180s));
    EXPECT_EQ(button->model().state(), "ready");
    t::pump();
    // The commit may have rebuilt the card: the state is read from the engine again.
    auto* now = dynamic_cast<ui::editor::StabilizeButton*>(panel->cards()[0]->foot());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->label().get_text(), "Analyzed ✓");
    EXPECT_EQ(session->undoDepth(), before + 1);
    t::shoot(side.window(), "stabilise_analyzed");

    // One step back reaches only the analysis, since the effect was added before the depth was
    // read.
    timeline.undo();
    t::pumpAlongsideEngine(*vl, [&] { return session->undoDepth() == before; }, 30s);
    EXPECT_EQ(session->undoDepth(), before);
    EXPECT_EQ(timeline.current().clips->front()->effects.size(), 1u) << "the effect stays; the analysis went";
}

}  // namespace
}  // namespace talvo::testing
