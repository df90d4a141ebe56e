// The transitions panel in the Edit page's bin over the real engine: a family card dragged with the
// real pointer onto a clip of the timeline becomes a composition in the engine's document, one
// undo step that Undo takes out again.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <signal.h>
#include <unistd.h>

#include "../logic/inspector_fixture.hpp"
#include "../support/engine_edit_page.hpp"
#include "bloc/editor/assets_cubit.hpp"
#include "service/engine/editor_engine.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/bin/asset_browser.hpp"
#include "ui/widget/editor/inspector/effects_panel.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/inspector/transitions_panel_parts.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace bt = bloc::editor::timeline;

// Both statics are set on the first call and kept for the process, so the media is generated once
// however many clips ask for it. The folder comes first because making the file uses it.
const std::string& generatedClip() {
    static const fs::path dir = talvo::ui::testing::runFolder("transitions-media");
    static const std::string file = [] {
        fs::create_directories(dir);
        return ui::testing::makeMediaFixture(dir, "take.webm", {.seconds = 4, .sound = false}).string();
    }();
    return file;
}

// V2 over V1: "top" overlaps "base" from 1 s to 2 s.
project::ProjectSnapshot overlappingCopy() {
    project::ProjectSnapshot s;
    std::vector<bt::Ptr<bt::TimelineTrack>> tracks;
    // The upper track is first in the list, which the test relies on when it takes the front track
    // as V2.
    for (const char* id : {"v2", "v1"}) {
        bt::TimelineTrack v;
        v.id = id;
        // The comparison goes through std::string, as two char pointers would compare by address
        // and not by text.
        v.label = id == std::string("v2") ? "V2" : "V1";
        v.kind = bt::TrackKind::video;
        tracks.push_back(bt::share(v));
    }
    s.tracks = bt::makeList(std::move(tracks));
    // The clips take 2 s of the 4-s media, so "top" runs from 1 s to 3 s and "base" from 0 s to 2
    // s.
    auto clip = [](const char* id, const char* track, double start) {
        bt::TimelineClip c;
        c.id = id;
        c.trackId = track;
        c.label = id;
        c.start = start;
        c.duration = 2;
        c.path = generatedClip();
        return bt::share(c);
    };
    s.clips = bt::makeList<bt::TimelineClip>({clip("top", "v2", 1), clip("base", "v1", 0)});
    return s;
}

// The base fixture opens the Edit page on the snapshot returned here, and the hooks put the real
// media bin and inspector widgets into it.
class TransitionsEngine : public EngineEditPageTest {
protected:
    project::ProjectSnapshot recoveryCopy() override { return overlappingCopy(); }
    void installHooks(ui::support::EditorHooks& hooks) override {
        ui::editor::installMediaBinHook(hooks);
        ui::editor::installInspectorHooks(hooks);
    }
    bloc::editor::TimelineCubit& timeline() { return shell->editorContext().holders.timeline(); }
    // Gives the first widget of the type that is mapped, passing over hidden ones, or null when
    // there is none yet, so callers ask again while pumping.
    template <class W>
    W* shown() {
        for (auto* w : t::findAll<W>(window.window()))
            if (w->get_mapped()) return w;
        return nullptr;
    }
};

TEST_F(TransitionsEngine, ACardDroppedOnAClipBecomesAnEngineCompositionThatUndoTakesOut) {
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return timeline().current().clips->size() == 2; }, 60s));
    shell->editorContext().holders.assets().setTab(bloc::editor::AssetTab::transitions);
    ui::editor::TransitionsPanel* panel = nullptr;
    ui::editor::timeline::TracksArea* area = nullptr;
    // Both widgets are looked up anew in each round, since the panel appears some time after the
    // tab changes. The widths make sure that they have been laid out before positions are read.
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        panel = shown<ui::editor::TransitionsPanel>();
        area = shown<ui::editor::timeline::TracksArea>();
        return panel && area && panel->cards().get_allocated_width() > 100 && area->canvas().get_allocated_width() > 300;
    }, 30s));
    auto& canvas = area->canvas();
    int px = 0, py = 0, cx = 0, cy = 0;
    // The real pointer moves in screen coordinates, so the origins of both windows are needed to
    // shift the card and the drop point.
    panel->cards().get_window()->get_origin(px, py);
    canvas.get_window()->get_origin(cx, cy);
    const auto card = panel->cards().boxes()[5];  // clock
    const double rowHeight = area->layout().rowHeight, pps = area->layout().pps;
    // At 2.5 s there is only "top", as "base" ends at 2 s, and half a row down is the middle of
    // the first track. With 100 pixels a second and no scroll, x is 250.
    const int dropX = static_cast<int>(2.5 * pps - area->hOffset()), dropY = static_cast<int>(rowHeight / 2);
    const int fx = px + static_cast<int>(card.x + 30), fy = py + static_cast<int>(card.y + 20);
    const std::string script = pointerDragScript(fx, fy, cx + dropX, cy + dropY);
    const bool couldUndo = timeline().current().canUndo;
    Glib::Pid pointer = 0;
    // The pointer is moved by a separate process that is not waited for, because this thread has
    // to keep handling the events of the drag.
    Glib::spawn_async("", std::vector<std::string>{"sh", "-c", script}, Glib::SPAWN_SEARCH_PATH,
                      Glib::SlotSpawnChildSetup(), &pointer);
    // The outcome is stored and asserted later, so the pointer process is ended even when the drop
    // failed.
    const bool applied = t::pumpAlongsideEngine(*vl, [&] { return !timeline().current().compositions->empty(); }, 60s);
    ::kill(pointer, SIGTERM);
    ASSERT_TRUE(applied);
    const auto& comp = *timeline().current().compositions->front();
    EXPECT_EQ(comp.type, bt::ClipTransitionType::clock);
    EXPECT_EQ(comp.trackId, timeline().current().tracks->front()->id);  // V2, the row it was dropped on
    EXPECT_TRUE(timeline().current().canUndo);
    t::pump();
    t::shoot(shell->widget(), "transitions_engine_dropped");
    timeline().undo();
    EXPECT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return timeline().current().compositions->empty(); }, 30s));
    // After a single undo the flag is back to its value from before the drop, so the drop left no
    // further step behind.
    EXPECT_EQ(timeline().current().canUndo, couldUndo);
}

}  // namespace
}  // namespace talvo::testing
