// The automation lanes as real widgets under a virtual X server, on the real holders: double
// clicks, drags, a long press and right clicks synthesised on the canvas, each drag one undo step,
// and a shot of the three lanes for people to look at.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <memory>
#include <string>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "service/engine/catalog.hpp"
#include "tests/timeline/edit_fixture.hpp"
#include "tests/ui/support/gui.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using namespace talvo::ui::editor::timeline;
using edit_test::clipOf;
namespace ut = talvo::ui::testing;

namespace {

struct LanesGui : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    std::unique_ptr<TimelineCubit> timeline = std::make_unique<TimelineCubit>(nullptr, loop);
    std::unique_ptr<PlaybackCubit> playback = std::make_unique<PlaybackCubit>(nullptr, nullptr, loop);
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
    std::unique_ptr<Timeline> view;
    int mixNotes = 0;

    void SetUp() override {
        installEngineEffects(talvo::service::engine::EngineCatalog::fromJson(talvo::json::Json::parse(R"({"effects": [
          {"id": "talvo.test.fade", "name_key": "Fade", "params": [
            {"id": "opacity", "type": "scalar", "name_key": "Opacity", "default": 0.5, "min": 0, "max": 1, "animatable": true},
            {"id": "saturation", "type": "scalar", "name_key": "Saturation", "default": 1, "min": 0, "max": 2, "animatable": true}]}]})")));
        playback->emit(playback->state().copyWith({.frames = 25 * 60, .rate = 25}));
        TimelineHooks hooks;
        hooks.peaks = [](std::string) { return pyrane::core::Task<std::vector<double>>::fromValue({}); };
        hooks.trackMixChanged = [this] { ++mixNotes; };
        view = std::make_unique<Timeline>(TimelineDeps{*timeline, *playback, loop, std::move(hooks)}, 420);
        window->set_default_size(1200, 420);
        window->add(view->widget());
        window->show_all();
        ASSERT_TRUE(ut::pumpUntil(loop, [&] { return canvas().get_allocated_width() > 100 && canvas().get_mapped(); }));
        timeline->setZoom(100);
        TimelineClip video = clipOf("v", "v1", 1, 6);
        video.effects.push_back(ClipEffectInstance::fromDef(*effectDefById("talvo.test.fade")));
        TimelineClip audio = clipOf("a", "a1", 1, 6);
        audio.gainEnv = {{25, 1}};
        TimelineClip other = clipOf("b", "a2", 1, 6);
        other.gainEnv = {{0, 0.5}, {50, 1.6}, {100, 0.8}};
        std::vector<Ptr<TimelineClip>> clips{share(std::move(video)), share(std::move(audio)), share(std::move(other))};
        timeline->commit(makeList(std::move(clips)), {.clearSelection = true});
        timeline->forgetSnapshots();
        pump();
    }
    void TearDown() override {
        window->remove();
        view.reset();
        window.reset();
        pump();
        installEngineEffects({});
    }
    TracksArea& area() { return *view->parts().area; }
    TracksCanvas& canvas() { return area().canvas(); }
    void pump() {
        for (int round = 0; round < 4; ++round) {
            loop.runUntilIdle();
            ut::pump();
        }
    }
    double H() { return area().layout().rowHeight; }
    // Viewport-local x of a clip frame (clips start at 1 s) and y of a lane value in a row.
    double xOfFrame(double frame) { return (1 + frame / 25) * area().layout().pps - area().hOffset(); }
    double laneY(int row, double share) { return row * H() + 3 + 14 + share * (H() - 20) - area().vOffset(); }
};

}  // namespace

TEST_F(LanesGui, AnEnvelopeDotDoubleClickAddsAndADragIsOneStep) {
    // The point at frame 25, gain 1, lies at the lane's middle.
    ut::drag(canvas(), xOfFrame(25), laneY(2, 0.5), xOfFrame(25) + 100, laneY(2, 0.25), 6);
    pump();
    ASSERT_EQ(timeline->clip("a")->gainEnv.size(), 1u);
    EXPECT_DOUBLE_EQ(timeline->clip("a")->gainEnv[0][0], 50);
    EXPECT_NEAR(timeline->clip("a")->gainEnv[0][1], 1.5, 0.05);
    EXPECT_EQ(timeline->undoDepth(), 1u);
    EXPECT_FALSE(timeline->current().interacting);
    EXPECT_EQ(timeline->clip("a")->start, 1) << "the clip did not move";
    // A double click on empty lane adds a point and selects no other gesture.
    ut::doubleClick(canvas(), xOfFrame(100), laneY(2, 0.98));
    pump();
    ASSERT_EQ(timeline->clip("a")->gainEnv.size(), 2u);
    EXPECT_DOUBLE_EQ(timeline->clip("a")->gainEnv[1][0], 100);
    EXPECT_NEAR(timeline->clip("a")->gainEnv[1][1], 0, 0.05);
    EXPECT_EQ(timeline->undoDepth(), 2u);
    timeline->undo();
    timeline->undo();
    EXPECT_EQ(timeline->clip("a")->gainEnv, (Points{{25, 1}}));
}

TEST_F(LanesGui, KeyframeDotsDragClickAndLongPressThePicker) {
    // A double click adds a keyframe to the opacity lane; dragging it is one step.
    const double y = laneY(1, 0.25);
    ut::doubleClick(canvas(), xOfFrame(50), y);
    pump();
    const auto keys = [&] { return timeline->clip("v")->effects[0].params.find("opacity")->keys(); };
    ASSERT_EQ(keys().size(), 2u);
    EXPECT_EQ(keys()[1].frame, 50);
    EXPECT_NEAR(keys()[1].value, 0.75, 0.03);
    ut::drag(canvas(), xOfFrame(50), y, xOfFrame(75), y, 6);
    pump();
    ASSERT_EQ(keys().size(), 2u);
    EXPECT_EQ(keys()[1].frame, 75);
    EXPECT_EQ(timeline->undoDepth(), 2u);
    EXPECT_EQ(timeline->clip("v")->start, 1) << "the clip did not move";
    // A click on it makes it smooth.
    ut::click(canvas(), xOfFrame(75), y);
    pump();
    EXPECT_EQ(keys()[1].interp, KeyInterp::smooth);
    // A long press opens the picker; its bezier entry sets the interpolation.
    ut::press(canvas(), xOfFrame(75), y);
    GList* menus = nullptr;
    ASSERT_TRUE(ut::pumpUntil(
        loop, [&] { return (menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(canvas().gobj()))) != nullptr; },
        std::chrono::seconds(20), std::chrono::milliseconds(100)));
    ut::release(canvas(), xOfFrame(75), y);
    pump();
    EXPECT_EQ(keys()[1].interp, KeyInterp::smooth) << "the long press did not also cycle";
    auto* menu = Glib::wrap(GTK_MENU(g_list_last(menus)->data));
    auto* bezier = ut::findAs<Gtk::MenuItem>(*menu, "i:3");
    auto* paste = ut::findAs<Gtk::MenuItem>(*menu, "paste");
    ASSERT_TRUE(bezier && paste);
    EXPECT_FALSE(paste->get_sensitive()) << "nothing copied yet";
    // The release that ended the long press left the menu open at the pointer; a real click chooses.
    EXPECT_TRUE(menu->get_mapped());
    ut::clickCentre(*bezier);
    pump();
    EXPECT_EQ(keys()[1].interp, KeyInterp::bezier);
    menu->popdown();
    pump();
}

TEST_F(LanesGui, ThePanLaneTakesTheRowsDoubleClicksDragsAndRightClicks) {
    area().panLanes().insert("a1");
    area().relayout();
    pump();
    // A double click over the clip adds a track point, not a clip point.
    ut::doubleClick(canvas(), 400 - area().hOffset(), 2 * H() + 5);
    pump();
    const auto pan = [&] { return timeline->current().trackById("a1")->panEnv; };
    EXPECT_EQ(pan(), (Points{{100, -1}}));
    EXPECT_EQ(timeline->clip("a")->gainEnv.size(), 1u);
    // Dragging the point is one step; the clip beneath stays where it is.
    const auto depth = timeline->undoDepth();
    ut::drag(canvas(), 400 - area().hOffset(), 2 * H() + 5, 200 - area().hOffset(), 2 * H() + H() / 2, 6);
    pump();
    EXPECT_EQ(pan(), (Points{{50, 0}}));
    EXPECT_EQ(timeline->undoDepth(), depth + 1);
    EXPECT_EQ(timeline->clip("a")->start, 1);
    // A drag from empty lane moves nothing: not the clip, not a point, no step.
    ut::drag(canvas(), 500 - area().hOffset(), 2 * H() + 40, 700 - area().hOffset(), 2 * H() + 40, 6);
    pump();
    EXPECT_EQ(timeline->clip("a")->start, 1);
    EXPECT_EQ(timeline->undoDepth(), depth + 1);
    // A single click still reaches the clip: selected.
    ut::click(canvas(), 500 - area().hOffset(), 2 * H() + 40);
    ASSERT_TRUE(ut::pumpUntil(loop, [&] { return timeline->current().selectedId == "a"; }, std::chrono::seconds(20),
                              std::chrono::milliseconds(100)));
    EXPECT_EQ(mixNotes, 2) << "the add and the drag";
    ut::shoot(canvas(), "lanes");
    ut::rightClick(canvas(), 200 - area().hOffset(), 2 * H() + H() / 2);
    pump();
    EXPECT_TRUE(pan().empty());
    EXPECT_EQ(mixNotes, 3);
}
