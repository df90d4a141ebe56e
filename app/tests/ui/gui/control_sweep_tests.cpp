// Every control of the editor shell clicked once through the X server, in a real top-level window on
// the desktop's default theme: each does what it names on the holders, a disabled one does nothing,
// and the pointer resting on it shows its tooltip. One table per area of the window.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/transcript_edit_cubit.hpp"
#include "pyrane/routing/router.hpp"
#include "tests/timeline/edit_fixture.hpp"
#include "tests/ui/support/page_shell.hpp"
#include "tests/ui/support/word_transcript.hpp"
#include "ui/widget/editor/pages/audio_page.hpp"
#include "ui/widget/editor/pages/deliver_page.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/pages/media_page.hpp"
#include "ui/widget/editor/pages/transcript_page.hpp"
#include "ui/widget/editor/timeline/composition_bar_model.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace bt = bloc::editor::timeline;
using edit_test::clipOf;

// One control: the shown widget of that name (the `index`-th of them), the tooltip the pointer
// resting on it shows (none when empty), and what its click does. A disabled control's `acted`
// holds before the click too: it is checked once the click has had every chance to act.
struct Row {
    std::string name;
    std::function<std::size_t()> index;
    std::string tooltip;
    std::function<bool()> acted;
    bool disabled = false;
    // The shown widget of this name holds the control, when set.
    std::string within = {};
};

std::size_t first() { return 0; }

class ControlSweep : public ChosenPageShellTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override {
        ChosenPageShellTest::configure(options);
        options.scaffold.exitProcess = [this] { exited = true; };
        options.hooks.openDialog = [this](ui::support::EditorContext&, std::string_view dialog) {
            dialogs.emplace_back(dialog);
        };
        options.hooks.showProjectSettingsDialog = [this](ui::support::EditorContext&) {
            dialogs.emplace_back("project_settings");
            return pyrane::core::Task<>::completed();
        };
        options.hooks.editTitle = [this](ui::support::EditorContext&, bt::TitleSpec) {
            dialogs.emplace_back("title");
            return pyrane::core::Task<std::optional<bt::TitleSpec>>::fromValue(std::nullopt);
        };
    }
    void TearDown() override {
        if (window) t::leave(window->window());
        ChosenPageShellTest::TearDown();
    }
    const bt::TimelineState& state() { return timeline().current(); }
    // A tooltip showing that text: the toolkit's own window or the editor's delayed popover.
    static bool tooltipShown(const std::string& text) {
        for (auto* top : Gtk::Window::list_toplevels()) {
            if (!top->get_mapped()) continue;
            const bool tipWindow = top->get_type_hint() == Gdk::WINDOW_TYPE_HINT_TOOLTIP;
            for (auto* label : t::findAll<Gtk::Label>(*top)) {
                if (!label->get_mapped() || label->get_text() != text) continue;
                if (tipWindow) return true;
                for (Gtk::Widget* up = label; up; up = up->get_parent())
                    if (GTK_IS_POPOVER(up->gobj())) return true;
            }
        }
        return false;
    }
    // The texts of the tooltips shown, for a failure's message.
    static std::string shownTips() {
        std::string out;
        for (auto* top : Gtk::Window::list_toplevels())
            if (top->get_mapped())
                for (auto* label : t::findAll<Gtk::Label>(*top)) {
                    if (!label->get_mapped()) continue;
                    bool tip = top->get_type_hint() == Gdk::WINDOW_TYPE_HINT_TOOLTIP;
                    for (Gtk::Widget* up = label; up && !tip; up = up->get_parent()) tip = GTK_IS_POPOVER(up->gobj());
                    if (tip) out += "\"" + label->get_text() + "\" ";
                }
        return out;
    }
    // Hovers, then clicks each row's control once, in order.
    void sweep(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            settle();
            std::vector<Gtk::Widget*> all;
            if (row.within.empty()) {
                all = shown(row.name);
            } else {
                const auto holders = shown(row.within);
                ASSERT_FALSE(holders.empty()) << row.within;
                for (auto* w : t::findAllByName(*holders[0], row.name))
                    if (w->get_mapped() && w->get_allocated_width() > 1) all.push_back(w);
            }
            const std::size_t i = row.index();
            ASSERT_LT(i, all.size()) << row.name;
            Gtk::Widget& w = *all[i];
            if (!row.tooltip.empty()) {
                // The pointer comes on and then rests, as a hand does, a pixel from where it came
                // in: the toolkit may have dropped the first motion's delay for the click before.
                t::enter(w);
                const auto tip = [&] { return tooltipShown(row.tooltip); };
                if (!t::pumpUntil(loop, tip, 3s, 16ms))
                    t::movePointer(w, w.get_allocated_width() / 2.0 + 1, w.get_allocated_height() / 2.0);
                EXPECT_TRUE(t::pumpUntil(loop, tip, 20s, 16ms))
                    << row.name << ": no tooltip \"" << row.tooltip << "\", shown: " << shownTips();
            }
            t::clickCentre(w);
            if (row.disabled) {
                settle();
                loop.advance(1s);
                settle();
                EXPECT_TRUE(row.acted()) << row.name << " (disabled) acted";
            } else {
                EXPECT_TRUE(t::pumpUntil(loop, row.acted, 20s, 16ms)) << row.name << " " << i << " did nothing";
            }
            t::leave(window->window());
        }
    }

    std::vector<std::string> dialogs;
    bool exited = false;
};

// The timeline's toolbar, zoom icons and slider, every track-header switch, the track name and the
// add-track row, with a clip on V1 and A1.
TEST_F(ControlSweep, TimelineToolbarZoomAndTrackHeaders) {
    place({clipOf("v", "v1", 0, 8), clipOf("a", "a1", 0, 8)});
    // Tall enough for every row and the add-track row below them.
    shell->editorContext().holders.layout().resizeTimeline(400);
    settle();
    const auto& s = [&]() -> const bt::TimelineState& { return state(); };
    // Found when the row is clicked: earlier rows add and remove tracks.
    const auto among = [&](const std::string& id, std::optional<bt::TrackKind> kind) {
        return [&, id, kind] { return edit_test::headerIndexAmong(s(), id, kind); };
    };
    const auto count = [&] { return s().tracks->size(); };
    const std::size_t tracks = count();
    const double zoom = s().pixelsPerSecond;
    const double height = s().trackHeight;
    const std::vector<Row> rows = {
        {"menu_redo", first, "Redo", [&] { return !s().canRedo && count() == tracks; }, true},
        {"zone_clear", first, "Clear zone", [&] { return !s().zoneIn && !s().zoneOut; }, true},
        {"zone_lift", first, "Lift zone (leave gap)", [&] { return s().clips->size() == 2; }, true},
        {"guide_prev", first, "", [&] { return s().guides->empty(); }, true},
        {"tip_razor", first, "Razor (split)", [&] { return s().tool == bt::TimelineTool::razor; }},
        {"tip_select", first, "Select / Move", [&] { return s().tool == bt::TimelineTool::select; }},
        {"mode_overwrite", first, "Overwrite mode (clip overwrites neighbours)",
         [&] { return s().editMode == bt::EditMode::overwrite; }},
        {"mode_insert", first, "Insert mode (ripples the track)", [&] { return s().editMode == bt::EditMode::insert; }},
        {"mode_normal", first, "Normal mode (no overwrite)", [&] { return s().editMode == bt::EditMode::normal; }},
        {"zone_in", first, "Set zone in (I)", [&] { return s().zoneIn.has_value(); }},
        {"zone_clear", first, "Clear zone", [&] { return !s().zoneIn && !s().zoneOut; }},
        {"guide_toggle", first, "", [&] { return s().guides->size() == 1; }},
        {"track_height_larger", first, "Taller tracks", [&] { return s().trackHeight == height + 12; }},
        {"track_height_smaller", first, "Shorter tracks", [&] { return s().trackHeight == height; }},
        {"zoom_plus", first, "", [&] { return std::abs(s().pixelsPerSecond - zoom * 1.4) < 1e-9; }},
        {"zoom_minus", first, "", [&] { return std::abs(s().pixelsPerSecond - zoom) < 1e-9; }},
        {"track_add_video", first, "Add video track", [&] { return count() == tracks + 1 && (*s().tracks)[0]->label == "V3"; }},
        {"menu_undo", first, "Undo", [&] { return count() == tracks; }},
        // The add-track row under the headers.
        {"track_add_video", [] { return std::size_t{1}; }, "", [&] { return count() == tracks + 1; }},
        {"track_add_audio", [] { return std::size_t{1}; }, "", [&] { return count() == tracks + 2 && s().tracks->back()->label == "A3"; }},
        {"track_visibility", among("v1", bt::TrackKind::video), "Show / hide track", [&] { return s().trackById("v1")->hidden; }},
        {"track_mute", among("a1", bt::TrackKind::audio), "Mute / unmute track", [&] { return s().trackById("a1")->muted; }},
        {"track_lock", among("v2", std::nullopt), "Lock / unlock track", [&] { return s().isLocked("v2"); }},
        {"track_name", among("v1", std::nullopt), "Set as active track (insert target)",
         [&] { return s().activeTrackId == std::optional<std::string>("v1"); }},
        {"track_pan_lane", among("a1", bt::TrackKind::audio), "Pan automation lane (timeline)",
         [&] { return page->timelineView().parts().area->panLanes().contains("a1"); }},
        {"track_remove", among("a2", std::nullopt), "Remove track", [&] { return !s().trackById("a2"); }},
    };
    sweep(rows);
    // The slider's far right is the zoom range's top.
    auto sliders = shown("zoom_slider");
    ASSERT_EQ(sliders.size(), 1u);
    t::click(*sliders[0], sliders[0]->get_allocated_width() - 1, sliders[0]->get_allocated_height() / 2.0);
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return s().pixelsPerSecond > 250; }, 20s, 16ms)) << s().pixelsPerSecond;
    // The blend switch opens its menu at the pointer; Escape closes it with nothing chosen.
    const auto menuShown = [] {
        for (auto* w : Gtk::Window::list_toplevels())
            for (auto* m : t::findAll<Gtk::Menu>(*w))
                if (m->get_name() == "blend-menu" && m->get_mapped()) return true;
        return false;
    };
    auto blends = shown("blend_mode");
    ASSERT_FALSE(blends.empty());
    t::clickCentre(*blends[0]);
    EXPECT_TRUE(t::pumpUntil(loop, menuShown, 20s, 16ms));
    t::key(window->window(), GDK_KEY_Escape);
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return !menuShown(); }, 20s, 16ms));
    t::shoot(shell->widget(), "control-sweep-timeline");
}

// The top bar's menus, search disc, "Sign in" and window buttons, and the page bar's pages and gear.
TEST_F(ControlSweep, TopBarAndPageBar) {
    // Unsaved work, so the close button asks instead of closing.
    shell->editorContext().holders.assets().addMedia("/media/a.webm");
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return shell->editorContext().holders.activeProject().state().dirty; }, 10s, 16ms));
    const auto menuOpen = [&](const std::string& name) {
        return [&, name] {
            auto* menu = shell->scaffold().topBar().openedMenu();
            return menu && menu->get_mapped() && menu->get_name() == name;
        };
    };
    const auto called = [&](const std::string& call) {
        return [&, call] { return std::ranges::count(windowManager->calls, call) == 1; };
    };
    const auto opened = [&](const std::string& dialog) {
        return [&, dialog] { return std::ranges::count(dialogs, dialog) == 1; };
    };
    const auto at = [&](const std::string& location) { return [&, location] { return router->location() == location; }; };
    const auto closeAsked = [&] { return !shown("close-discard").empty(); };
    std::vector<Row> rows;
    for (const char* menu : {"file", "edit", "tools", "view", "help"})
        rows.push_back({std::string("top-bar-menu.") + menu, first, "", menuOpen(std::string("top-menu-nav_") + menu)});
    rows.push_back({"feature-search-bar", first, "Find a feature (Ctrl+K)", [&] { return !shown("feature-search-field").empty(); }});
    rows.push_back({"account-button", first, "", opened("sign_in")});
    rows.push_back({"top-bar-minimise", first, "Minimize", called("minimise")});
    rows.push_back({"top-bar-maximise", first, "Maximize", [&] { return windowManager->maximised; }});
    rows.push_back({"top-bar-close", first, "Close", closeAsked});
    for (const char* pageName : {"media", "transcript", "audio", "deliver", "edit"})
        rows.push_back({std::string("nav-") + pageName, first, "", at(std::string("/editor/") + pageName)});
    rows.push_back({"project-settings", first, "Project settings", opened("project_settings")});
    for (auto& row : rows) {
        sweep({row});
        // What the click opened goes again, so the next control is in reach.
        if (row.name.starts_with("top-bar-menu.")) {
            shell->scaffold().topBar().openedMenu()->popdown();
        } else if (row.name == "feature-search-bar" || row.name == "top-bar-close") {
            t::key(window->window(), GDK_KEY_Escape);
        }
        settle();
    }
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return !closeAsked(); }, 10s, 16ms));
    EXPECT_FALSE(exited);
    EXPECT_TRUE(shell->editorContext().holders.activeProject().state().dirty);
}

// The Edit page's toolbar: the bin's tabs, a title, media, the scopes and the assistant.
TEST_F(ControlSweep, EditPageToolbar) {
    auto& layout = shell->editorContext().holders.layout();
    auto& assets = shell->editorContext().holders.assets();
    const auto tab = [&](bloc::editor::AssetTab want) { return [&, want] { return assets.state().tab == want; }; };
    const bool scopes = layout.state().scopesVisible, assistant = layout.state().aiVisible;
    using bloc::editor::AssetTab;
    sweep({
        {"edit-tool-tab_effects", first, "", tab(AssetTab::effects)},
        {"edit-tool-tab_audio", first, "", tab(AssetTab::audio)},
        {"edit-tool-tab_transitions", first, "", tab(AssetTab::transitions)},
        {"edit-tool-tab_notes", first, "", tab(AssetTab::notes)},
        {"edit-tool-tab_media", first, "", tab(AssetTab::media)},
        {"edit-tool-toolbar_titles", first, "", [&] { return std::ranges::count(dialogs, "title") == 1; }},
        {"edit-tool-add_media", first, "", [&] { return picker->opens.size() == 1; }},
        {"edit-tool-toolbar_scopes", first, "", [&] { return layout.state().scopesVisible != scopes; }},
        {"edit-tool-ai_assistant", first, "", [&] { return layout.state().aiVisible != assistant; }},
    });
}

// The composition bar's painted controls: the add button over a clip with one below it, then the
// bar's grip and its type menu.
TEST_F(ControlSweep, CompositionAddButtonGripAndTypeMenu) {
    namespace tl = ui::editor::timeline;
    place({clipOf("top", "v2", 2, 4), clipOf("low", "v1", 0, 20)});
    timeline().setZoom(50);
    settle();
    auto& area = *page->timelineView().parts().area;
    auto& canvas = area.canvas();
    const auto local = [&](const tl::Rect& box, double dx) {
        return std::pair{box.x - area.hOffset() + dx, box.y - area.vOffset() + box.h / 2};
    };
    const auto buttons = tl::addButtons(timeline(), area.index(), area.layout(), 0, 5000);
    ASSERT_EQ(buttons.size(), 1u);
    const auto [ax, ay] = local(buttons[0].box, buttons[0].box.w / 2);
    t::leave(canvas);
    t::movePointer(canvas, ax, ay);
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return tooltipShown("Add a transition to the clip on the track below"); }, 20s, 16ms))
        << shownTips();
    t::click(canvas, ax, ay);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return state().compositions->size() == 1; }, 20s, 16ms));
    t::leave(canvas);
    settle();
    // The grip at the bar's free edge stretches it by a second, as one step.
    const auto bars = tl::compositionBars(state(), area.index(), area.layout(), 0, 5000);
    ASSERT_EQ(bars.size(), 1u);
    const double length = state().compositions->front()->duration;
    const std::size_t depth = timeline().undoDepth();
    const auto [gx, gy] = local(bars[0].box, bars[0].box.w - 4);
    t::drag(canvas, gx, gy, gx + 50, gy);
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return std::abs(state().compositions->front()->duration - (length + 1)) < 0.03; }, 20s, 16ms))
        << state().compositions->front()->duration;
    EXPECT_EQ(timeline().undoDepth(), depth + 1);
    // A secondary click on the body opens the type menu; Escape closes it with nothing chosen.
    const auto menuShown = [] {
        for (auto* w : Gtk::Window::list_toplevels())
            for (auto* m : t::findAll<Gtk::Menu>(*w))
                if (m->get_name() == "composition-type-menu" && m->get_mapped()) return true;
        return false;
    };
    const auto [mx, my] = local(tl::compositionBars(state(), area.index(), area.layout(), 0, 5000)[0].box, 10);
    t::rightClick(canvas, mx, my);
    EXPECT_TRUE(t::pumpUntil(loop, menuShown, 20s, 16ms));
    t::shoot(shell->widget(), "control-sweep-composition");
    t::key(window->window(), GDK_KEY_Escape);
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return !menuShown(); }, 20s, 16ms));
    EXPECT_EQ(state().compositions->size(), 1u);
}

// The Media and Audio pages' toolbars.
TEST_F(ControlSweep, MediaAndAudioPageToolbars) {
    rebuild([](ui::support::EditorContext& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::MediaPage(c)); });
    sweep({{"media-tool-add_media", first, "", [&] { return picker->opens.size() == 1; }}});
    rebuild([](ui::support::EditorContext& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::AudioPage(c)); });
    const std::size_t tracks = state().tracks->size();
    sweep({{"audio-add-track", first, "",
            [&] { return state().tracks->size() == tracks + 1 && state().tracks->back()->label == "A3"; }}});
}

// Both subtitle headers: the lane's while the timeline has no subtitle track, and the subtitle
// track's once the toolbar has added one.
TEST_F(ControlSweep, SubtitleHeaders) {
    shell->editorContext().holders.layout().resizeTimeline(400);
    settle();
    auto& cues = shell->editorContext().holders.subtitles();
    const auto cueCount = [&](std::size_t n) { return [&, n] { return cues.cues().size() == n; }; };
    const auto subtitleTrack = [&] { return timeline().current().subtitleTrack(); };
    const std::string lane = "subtitle_header", track = "subtitle_track_header";
    sweep({
        {"menu_undo", first, "Undo", cueCount(0), true, lane},
        {"menu_redo", first, "Redo", cueCount(0), true, lane},
        {"subs_add", first, "", cueCount(1), false, lane},
        {"menu_undo", first, "Undo", cueCount(0), false, lane},
        {"menu_redo", first, "Redo", cueCount(1), false, lane},
        {"subs_style", first, "Default subtitle style",
         [&] { return std::ranges::count(dialogs, "subtitle_style") == 1; }, false, lane},
    });
    // The delete button shows only with cues chosen.
    EXPECT_TRUE(shown("subs_delete_selected").empty());
    shell->editorContext().holders.cueSelection().toggle(0);
    sweep({
        {"subs_delete_selected", first, "Delete selected cues", cueCount(0), false, lane},
        {"track_add_subtitle", first, "Add subtitle track", [&] { return subtitleTrack() != nullptr; }},
        // One subtitle track at the most.
        {"track_add_subtitle", first, "Add subtitle track",
         [&] { return std::ranges::count_if(*timeline().current().tracks,
                                            [](const auto& tr) { return tr->kind == bt::TrackKind::subtitle; }) == 1; },
         true},
        {"menu_undo", first, "Undo", cueCount(1), false, track},
        {"menu_redo", first, "Redo", cueCount(0), false, track},
        {"track_visibility", first, "Show / hide track", [&] { return subtitleTrack() && subtitleTrack()->hidden; }, false, track},
        {"track_lock", first, "Lock / unlock track",
         [&] { return subtitleTrack() && timeline().current().isLocked(subtitleTrack()->id); }, false, track},
        {"track_remove", first, "Remove track", [&] { return !subtitleTrack(); }, false, track},
    });
    EXPECT_FALSE(shown(lane).empty()) << "the lane's header is back";
    t::shoot(shell->widget(), "control-sweep-subtitles");
}

// The Transcript page's toolbar: Cut and Restore all do nothing until words are chosen or cut,
// then cut them and bring them back; the review button shows and hides the review panel.
TEST_F(ControlSweep, TranscriptPageToolbar) {
    ui::editor::TranscriptPage* transcript = nullptr;
    rebuild([&transcript](ui::support::EditorContext& c) -> Gtk::Widget* {
        return transcript = Gtk::manage(new ui::editor::TranscriptPage(c));
    });
    auto& h = shell->editorContext().holders;
    auto c = clipOf("talk", timeline().current().tracks->front()->id, 0, 10);
    c.path = "/media/talk.mp4";
    place({c});
    h.mediaTranscripts().put(t::wordTranscript("/media/talk.mp4", 20, 0.5));
    settle();
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return h.transcriptEdit().state()->flat->size() == 20; }, 20s, 16ms));
    const auto cuts = [&] { return timeline().current().transcriptEdits->size(); };
    sweep({
        {"transcript-cut", first, "", [&] { return cuts() == 0; }, true},
        {"transcript-restore", first, "", [&] { return cuts() == 0; }, true},
    });
    h.transcriptEdit().selectWord(2);
    h.transcriptEdit().extendSelectionTo(4);
    settle();
    sweep({
        {"transcript-cut", first, "", [&] { return cuts() > 0 && h.transcriptEdit().hasEdits(); }},
        {"transcript-restore", first, "", [&] { return !h.transcriptEdit().hasEdits(); }},
        {"transcript-review", first, "", [&] { return transcript->reviewShown(); }},
        {"transcript-review", first, "", [&] { return !transcript->reviewShown(); }},
    });
}

// The Deliver page's render queue: a job's remove button, Clear finished, and Render all, which
// does nothing while no job waits and starts the waiting one otherwise.
TEST_F(ControlSweep, DeliverPageQueue) {
    rebuild([](ui::support::EditorContext& c) -> Gtk::Widget* { return Gtk::manage(new ui::editor::DeliverPage(c)); });
    auto& queue = shell->editorContext().holders.renderQueue();
    using project::RenderJobStatus;
    const auto job = [&](const std::string& label, RenderJobStatus status) {
        project::RenderQueueEntry e;
        e.id = queue.newJobId();
        e.label = label;
        e.output = "/tmp/" + label;
        e.status = status;
        return e;
    };
    queue.restore({job("done.webm", RenderJobStatus::done), job("failed.webm", RenderJobStatus::failed),
                   job("again.webm", RenderJobStatus::done)});
    settle();
    const auto jobs = [&] { return queue.state().jobs.size(); };
    sweep({
        {"queue-render-all", first, "", [&] { return !queue.state().running && jobs() == 3; }, true},
        {"job-remove", first, "Remove from queue", [&] { return jobs() == 2 && queue.state().jobs[0].label == "failed.webm"; }},
        {"queue-clear-finished", first, "", [&] { return jobs() == 0; }},
    });
    queue.restore({job("waiting.webm", RenderJobStatus::pending)});
    settle();
    sweep({{"queue-render-all", first, "",
            [&] { return queue.state().running || (jobs() == 1 && queue.state().jobs[0].status != RenderJobStatus::pending); }}});
    t::shoot(shell->widget(), "control-sweep-deliver");
}

}  // namespace
}  // namespace talvo::testing
