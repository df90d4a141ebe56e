// The preview monitor and the Edit page as real widgets: which part redraws for which playback
// change, the volume bar under the pointer, the row's width rule, the page's dividers with their
// limits and stored sizes, the assistant's toggle and the compact layout's sheets, and the title
// editor opened from the page's toolbar.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <cstring>
#include <map>

#include "../logic/inspector_fixture.hpp"
#include "../logic/shell_fixture.hpp"
#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/page_shell.hpp"
#include "tests/ui/support/pictures.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/bin/asset_browser.hpp"
#include "ui/widget/editor/bin/asset_browser_parts.hpp"
#include "ui/widget/editor/audio/audio_mixer.hpp"
#include "ui/widget/editor/bin/bin_organise.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel.hpp"
#include "ui/widget/editor/inspector/effects_panel.hpp"
#include "ui/widget/editor/shell/editor_panel_sheet.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialogs.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/shell/pane_splitter.hpp"
#include "ui/widget/editor/monitor/scopes_panel.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"
#include "ui/widget/editor/monitor/video_preview_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace eng = service::engine;
using bloc::editor::PictureSize;
using bloc::editor::PlaybackState;
using ui::editor::EditPage;
using ui::editor::EditTool;
using ui::editor::VideoPreview;

eng::Picture solid(int w, int h, std::uint32_t argb) { return t::solidPicture(w, h, argb); }

struct MonitorFixture : StateTest {
    std::unique_ptr<bloc::editor::PlaybackCubit> playback;
    std::unique_ptr<bloc::editor::EditorLayoutCubit> layout;
    std::unique_ptr<t::TestWindow> window;
    std::unique_ptr<VideoPreview> monitor;

    void open(int width = 960, int height = 540) {
        playback = std::make_unique<bloc::editor::PlaybackCubit>(nullptr, nullptr, loop);
        layout = std::make_unique<bloc::editor::EditorLayoutCubit>(nullptr, loop);
        playback->emit(playback->state().copyWith({.frames = 250, .rate = 25}));
        loop.runUntilIdle();
        window = std::make_unique<t::TestWindow>(width, height);
        monitor = std::make_unique<VideoPreview>(ui::editor::MonitorDeps{*playback, *layout, loop, {}});
        window->setChild(*monitor);
        window->present();
        settle();
    }
    void TearDown() override {
        if (window) window->window().remove();
        monitor.reset();
        window.reset();
        if (playback) playback->close();
        if (layout) layout->close();
        t::pump();
        StateTest::TearDown();
    }
    // Lets the holders' notifications and the toolkit's drawing run.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            loop.runUntilIdle();
            t::pump();
            g_usleep(2000);
        }
    }
    void emit(PlaybackState::Changes c) {
        playback->emit(playback->state().copyWith(c));
        settle();
    }
    struct Draws {
        int picture, timecode, badge, label, controls, buttons, volume;
    };
    Draws draws() {
        auto& tr = monitor->transport();
        return {monitor->pictureArea().redraws(), tr.timecode().redraws(),      monitor->badge().redraws(),
                monitor->topLabel().redraws(),    monitor->topControls().redraws(), tr.buttons().redraws(),
                tr.volume().redraws()};
    }
};

TEST_F(MonitorFixture, PositionAndPictureRedrawOnlyThePictureTimecodeAndBadge) {
    open();
    emit({.isPlaying = true, .position = 10, .picture = solid(64, 36, 0xFF3060C0), .size = PictureSize{1920, 1080}});
    t::shoot(*monitor, "monitor-playing");
    const Draws before = draws();
    // Playing: every 40 ms a new frame and a new picture, nothing else changes.
    for (int i = 1; i <= 12; ++i) {
        loop.advance(40ms);
        emit({.position = 10 + i, .picture = solid(64, 36, 0xFF3060C0 + static_cast<std::uint32_t>(i))});
    }
    const Draws after = draws();
    EXPECT_EQ(after.picture - before.picture, 12);
    EXPECT_EQ(after.timecode - before.timecode, 12);
    EXPECT_GT(after.badge, before.badge) << "the measured rate appeared";
    EXPECT_EQ(after.label, before.label);
    EXPECT_EQ(after.controls, before.controls);
    EXPECT_EQ(after.buttons, before.buttons);
    EXPECT_EQ(after.volume, before.volume);
    EXPECT_EQ(monitor->badge().text(), "25.0 fps");
    // The picture drawn is the playback holder's own pixels.
    ASSERT_TRUE(monitor->pictureSurface());
    EXPECT_EQ(monitor->pictureSurface()->get_data(), playback->state().picture->pixels.get());

    // A volume change redraws the volume control alone; a pause the buttons and the badge.
    emit({.volume = 0.3});
    const Draws vol = draws();
    EXPECT_GT(vol.volume, after.volume);
    EXPECT_EQ(vol.picture, after.picture);
    EXPECT_EQ(vol.timecode, after.timecode);
    emit({.isPlaying = false});
    const Draws paused = draws();
    EXPECT_GT(paused.buttons, vol.buttons);
    EXPECT_GT(paused.badge, vol.badge);
    EXPECT_EQ(paused.picture, vol.picture);
    EXPECT_EQ(monitor->badge().text(), "25 fps");
    t::shoot(*monitor, "monitor-paused");
}

TEST_F(MonitorFixture, VolumeBarPressAndDragsPastItsEnds) {
    open();
    emit({.muted = true});
    auto& vol = monitor->transport().volume();
    const auto bar = monitor->transport().volumeBar();
    t::shoot(*monitor, "monitor-muted");
    t::click(vol, bar.x + bar.width / 2, bar.y + 2);
    settle();
    EXPECT_DOUBLE_EQ(playback->state().volume, 0.5);
    EXPECT_FALSE(playback->state().muted);
    // Outside the 4-px bar nothing happens.
    t::click(vol, bar.x + bar.width / 4, bar.y - 6);
    settle();
    EXPECT_DOUBLE_EQ(playback->state().volume, 0.5);
    t::drag(vol, bar.x + 10, bar.y + 2, bar.x + bar.width + 300, bar.y + 2);
    settle();
    EXPECT_DOUBLE_EQ(playback->state().volume, 1.0);
    t::drag(vol, bar.x + 10, bar.y + 2, bar.x - 500, bar.y + 2);
    settle();
    EXPECT_DOUBLE_EQ(playback->state().volume, 0.0);
    // The speaker toggles the mute.
    t::click(vol, bar.x - 16, bar.y + 2);
    settle();
    EXPECT_TRUE(playback->state().muted);
}

TEST_F(MonitorFixture, TheVolumeControlNeedsARowOf400) {
    open(399, 300);
    EXPECT_TRUE(t::waitUntil([&] { return !monitor->transport().volumeShown(); }, 5000ms));
    t::shoot(*monitor, "monitor-399");
    window->resize(400, 300);
    EXPECT_TRUE(t::waitUntil([&] { return monitor->transport().volumeShown(); }, 5000ms));
    t::shoot(*monitor, "monitor-400");
}

TEST_F(MonitorFixture, ZoomChooserMarksFitAndChoosesAZoom) {
    open();
    emit({.picture = solid(64, 36, 0xFF20A040), .size = PictureSize{1920, 1080}});
    auto& controls = monitor->topControls();
    const auto c = ui::editor::topBarControls(controls.get_allocated_width());
    t::click(controls, c.zoomX + 10, 16);
    settle();
    ASSERT_TRUE(monitor->openMenu());
    auto* fit = t::findAs<Gtk::MenuItem>(*monitor->openMenu(), "monitor-choice-Fit");
    ASSERT_TRUE(fit);
    EXPECT_TRUE(fit->get_child()->get_style_context()->has_class("current"));
    t::findAs<Gtk::MenuItem>(*monitor->openMenu(), "monitor-choice-50%")->activate();
    settle();
    EXPECT_EQ(playback->state().previewZoom, 0.5);
    EXPECT_EQ(ui::editor::zoomLabel(playback->state().previewZoom), "50%");
    t::shoot(*monitor, "monitor-zoom-50");
    monitor->openMenu()->popdown();
    settle();
    // The scopes toggle flips the layout holder's flag.
    t::click(controls, c.scopesX + 8, 16);
    settle();
    EXPECT_TRUE(layout->state().scopesVisible);
}

// The Edit page in the editor shell, over real holders without the engine.
class EditPageShell : public PageShellTest {
protected:
    Gtk::Widget* makePage(ui::support::EditorContext& context) override {
        page = Gtk::manage(new EditPage(context));
        return page;
    }
    void configure(ui::view::EditorShellOptions& options) override {
        ui::editor::installTitleDialogHooks(options.hooks);
        if (realBin) {
            // The program's bin with its header views and the panels of its tabs.
            ui::editor::installMediaBinHook(options.hooks);
            ui::editor::installBinOrganiseHooks(options.hooks);
            ui::editor::installInspectorHooks(options.hooks);
            ui::editor::installMixerHooks(options.hooks);
            ui::editor::installEffectStackHooks(options.hooks);
        } else {
            // A text field stands in for the bin, so typing can be tried.
            options.hooks.mediaBin = [this](ui::support::EditorContext&) -> Gtk::Widget* {
                field = Gtk::manage(new Gtk::Entry());
                field->set_name("bin-field");
                return field;
            };
        }
    }
    auto& layoutState() { return shell->editorContext().holders.layout().state(); }

    EditPage* page = nullptr;
    Gtk::Entry* field = nullptr;
    bool realBin = false;
};

TEST_F(EditPageShell, RegularLayoutAndTheBinDividerLimits) {
    EXPECT_EQ(page->layout(), ui::EditorSize::regular);
    ASSERT_TRUE(page->bin());
    EXPECT_TRUE(page->assistant());
    EXPECT_EQ(page->bin()->get_allocated_width(), 260);
    t::shoot(shell->widget(), "edit-page-regular");
    auto& divider = page->binDivider();
    t::drag(divider, 2, 100, 502, 100);
    settle();
    EXPECT_EQ(layoutState().binWidth, 520);
    EXPECT_TRUE(t::waitUntil([&] { return page->bin()->get_allocated_width() == 520; }, 5000ms));
    t::drag(divider, 2, 100, -2000, 100);
    settle();
    EXPECT_EQ(layoutState().binWidth, 180);
    EXPECT_TRUE(t::waitUntil([&] { return page->bin()->get_allocated_width() == 180; }, 5000ms));
    t::shoot(shell->widget(), "edit-page-narrow-bin");
}

TEST_F(EditPageShell, TheTimelineDividerHeightIsKeptByANewShell) {
    // The timeline shows at the layout's height (its rows scroll inside).
    Gtk::Widget* shown = t::findByName(*page, "edit-timeline");
    ASSERT_TRUE(shown);
    const int before = shown->get_allocated_height();
    EXPECT_EQ(layoutState().timelineHeight, 320);
    EXPECT_EQ(before, 320);
    t::drag(page->timelineDivider(), 100, 2, 100, -98);
    settle();
    EXPECT_EQ(layoutState().timelineHeight, 420);
    EXPECT_TRUE(t::waitUntil([&] { return shown->get_allocated_height() == 420; }, 5000ms))
        << before << " then " << shown->get_allocated_height();
    t::shoot(shell->widget(), "edit-page-tall-timeline");
    // Stored 400 ms after the last change; a new shell restores it.
    loop.advance(500ms);
    settle();
    tearDown();
    build();
    EXPECT_EQ(layoutState().timelineHeight, 420);
}

// The bin's column is exactly the layout's bin width, however wide its content would like to be.
TEST_F(EditPageShell, TheBinColumnIsExactlyTheLayoutsWidth) {
    auto* column = t::findByName(*page, "edit-bin-column");
    ASSERT_TRUE(column);
    field->set_width_chars(80);  // a content far wider than any bin width
    auto& layout = shell->editorContext().holders.layout();
    for (const double want : {180.0, 260.0, 520.0}) {
        layout.resizeBinWidth(want - layoutState().binWidth);
        settle();
        ASSERT_EQ(layoutState().binWidth, want);
        EXPECT_TRUE(t::waitUntil([&] { return column->get_allocated_width() == int(want); }, 5000ms))
            << want << ": " << column->get_allocated_width();
    }
}

// A real drag moves each divider by the pointer's movement since the previous update, within the
// pane's limits: a drag on past a limit and back starts again from the limit.
TEST_F(EditPageShell, DividersFollowARealDragExactly) {
    ASSERT_TRUE(page->assistantDivider());
    struct Case {
        const char* what;
        std::function<Gtk::Widget&()> divider;
        double dx, dy;
        std::function<double()> size;
        double want;
    };
    const auto timeline = [&]() -> Gtk::Widget& { return page->timelineDivider(); };
    const auto bin = [&]() -> Gtk::Widget& { return page->binDivider(); };
    const auto assistant = [&]() -> Gtk::Widget& { return *page->assistantDivider(); };
    const auto height = [&] { return layoutState().timelineHeight; };
    const auto binWidth = [&] { return layoutState().binWidth; };
    const auto aiWidth = [&] { return layoutState().aiWidth; };
    const Case cases[] = {
        {"timeline 200 up", timeline, 0, -200, height, 520},
        {"timeline 150 down", timeline, 0, 150, height, 370},
        {"bin 200 right", bin, 200, 0, binWidth, 460},
        {"bin 400 left, held at the minimum", bin, -400, 0, binWidth, 180},
        {"bin 80 right from the minimum", bin, 80, 0, binWidth, 260},
        {"assistant 100 left", assistant, -100, 0, aiWidth, 356},
    };
    for (const auto& c : cases) {
        Gtk::Widget& divider = c.divider();
        const bool vertical = c.dx != 0;
        t::drag(divider, vertical ? 2 : 100, vertical ? 100 : 2, (vertical ? 2 : 100) + c.dx, (vertical ? 100 : 2) + c.dy);
        settle();
        EXPECT_NEAR(c.size(), c.want, 0.5) << c.what;
        EXPECT_FALSE(static_cast<ui::widget::editor::PaneSplitter&>(divider).dragging()) << c.what;
    }
}

TEST_F(EditPageShell, HidingTheAssistantRemovesItsPanelAndDivider) {
    ASSERT_TRUE(page->assistant());
    ASSERT_TRUE(page->assistantDivider());
    const int monitorBefore = page->monitor().get_allocated_width();
    t::clickCentre(page->toolButton(EditTool::assistant));
    settle();
    EXPECT_FALSE(layoutState().aiVisible);
    EXPECT_FALSE(page->assistant());
    EXPECT_FALSE(page->assistantDivider());
    EXPECT_TRUE(t::waitUntil([&] { return page->monitor().get_allocated_width() > monitorBefore + 200; }, 5000ms));
    EXPECT_FALSE(page->toolButton(EditTool::assistant).active());
    t::shoot(shell->widget(), "edit-page-no-assistant");
}

TEST_F(EditPageShell, CompactLayoutLightsNoTabAndOpensTheBinInASheet) {
    tearDown();
    build(700, 460);
    EXPECT_TRUE(t::waitUntil([&] { return page->layout() == ui::EditorSize::compact; }, 5000ms));
    settle();
    EXPECT_FALSE(page->bin());
    for (EditTool tool : {EditTool::media, EditTool::effects, EditTool::audio, EditTool::transitions, EditTool::notes})
        EXPECT_FALSE(page->toolButton(tool).active());
    t::shoot(shell->widget(), "edit-page-compact");
    t::clickCentre(page->toolButton(EditTool::effects));
    settle();
    EXPECT_EQ(shell->editorContext().holders.assets().state().tab, bloc::editor::AssetTab::effects);
    EXPECT_TRUE(shell->editorContext().modals.capturesKeys());
    bool titled = false;
    for (auto* label : t::findAll<Gtk::Label>(window->window()))
        titled = titled || (label->get_mapped() && label->get_text() == "Effects" && !label->is_ancestor(*page));
    EXPECT_TRUE(titled);
    t::shoot(shell->widget(), "edit-page-compact-effects-sheet");
}

// In a compact window the toolbar keeps every label whole in one row, and a wheel turn over the
// row brings the last button into reach.
TEST_F(EditPageShell, TheCompactToolbarKeepsItsLabelsWholeAndScrollsByTheWheel) {
    tearDown();
    build(700, 800);
    EXPECT_TRUE(t::waitUntil([&] { return page->layout() == ui::EditorSize::compact; }, 5000ms));
    settle();
    for (EditTool tool : {EditTool::media, EditTool::effects, EditTool::audio, EditTool::transitions, EditTool::notes,
                          EditTool::titles, EditTool::addMedia, EditTool::scopes, EditTool::assistant})
        for (auto* label : t::findAll<Gtk::Label>(page->toolButton(tool)))
            EXPECT_FALSE(label->get_layout()->is_ellipsized()) << label->get_text();
    t::shoot(shell->widget(), "edit-page-compact-toolbar");
    auto* toolbar = t::findByName(*page, "editor-toolbar");
    ASSERT_TRUE(toolbar);
    Gtk::Widget& last = page->toolButton(EditTool::assistant);
    const auto inReach = [&] {
        const auto r = t::boundsIn(last, *toolbar);
        return r.get_x() >= 0 && r.get_x() + r.get_width() <= toolbar->get_allocated_width();
    };
    for (int turn = 0; turn < 30 && !inReach(); ++turn) {
        t::wheel(*toolbar, 60, toolbar->get_allocated_height() / 2.0, 0, 1);
        settle();
    }
    EXPECT_TRUE(inReach());
}

TEST_F(EditPageShell, ShortcutsOnTheWindowRepeatsTextFieldsAndModals) {
    auto& holders = shell->editorContext().holders;
    auto& playback = holders.playback();
    // Long enough that the repeats of a held key, however late the test reads them, stay far from
    // the end.
    constexpr std::int64_t frames = 1000;
    playback.emit(playback.state().copyWith({.frames = frames, .rate = 25}));
    settle();
    Gtk::Window& w = window->window();
    // A focused toolbar button does not take Space or the arrows.
    page->toolButton(EditTool::effects).set_can_focus(true);
    page->toolButton(EditTool::effects).grab_focus();
    t::key(w, GDK_KEY_Right);
    settle();
    EXPECT_EQ(playback.state().position, 1);
    // Held: the press steps once more, and each repeat the X server makes of the held key steps
    // on, as Right acts on repeats.
    EXPECT_TRUE(t::holdKeyUntil(w, GDK_KEY_Right, [&] {
        loop.runUntilIdle();
        return playback.state().position >= 4;
    })) << "held Right reached " << playback.state().position;
    settle();
    const std::int64_t held = playback.state().position;
    t::key(w, GDK_KEY_space);
    settle();
    EXPECT_EQ(playback.state().position, held) << "no repeat after the release";
    EXPECT_EQ(holders.assets().state().tab, bloc::editor::AssetTab::media) << "the focused button was not pressed";
    t::key(w, GDK_KEY_Right, GDK_SHIFT_MASK);
    settle();
    EXPECT_EQ(playback.state().position, held + 10);
    t::key(w, GDK_KEY_G, GDK_SHIFT_MASK);
    settle();
    ASSERT_EQ(holders.timeline().state()->guides->size(), 1u);
    EXPECT_NEAR((*holders.timeline().state()->guides)[0]->position, static_cast<double>(held + 10) / 25, 1e-9);
    t::key(w, GDK_KEY_End);
    settle();
    EXPECT_EQ(playback.state().position, frames - 1);

    // Typing in a text field: letters and Space go to the field.
    ASSERT_TRUE(field);
    field->grab_focus();
    t::typeText(w, "g ");
    settle();
    EXPECT_EQ(field->get_text(), "g ");
    EXPECT_EQ(holders.timeline().state()->guides->size(), 1u);
    t::key(w, GDK_KEY_Home);
    settle();
    EXPECT_EQ(playback.state().position, frames - 1);

    // While a sheet holds the keyboard no shortcut fires.
    page->toolButton(EditTool::effects).set_can_focus(true);
    page->toolButton(EditTool::effects).grab_focus();
    auto sheet = ui::widget::editor::showEditorPanelSheet(
        shell->editorContext(), "Sheet", [](double) { return Gtk::manage(new Gtk::Label("in the sheet")); });
    settle();
    ASSERT_TRUE(shell->editorContext().modals.capturesKeys());
    t::key(w, GDK_KEY_Home);
    settle();
    EXPECT_EQ(playback.state().position, frames - 1);
    // A tap beside the sheet closes it; the keys are the editor's again.
    t::click(shell->widget(), 10, 60);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return sheet.done(); }, 10s, 16ms));
    settle();
    EXPECT_EQ(w.get_focus(), &page->toolButton(EditTool::effects));
    t::key(w, GDK_KEY_Home);
    settle();
    EXPECT_EQ(playback.state().position, 0) << shell->editorContext().modals.capturesKeys() << " focus "
                                            << (w.get_focus() ? std::string(w.get_focus()->get_name()) : "none");
}

// The title editor opened from the toolbar keeps its text through a press beside it, and while it
// is open the editor's shortcuts (Delete, Space) edit the text instead of the timeline or playback.
TEST_F(EditPageShell, TheTitleEditorKeepsItsTextAndTheKeysThroughAPressBesideIt) {
    auto& holders = shell->editorContext().holders;
    auto& playback = holders.playback();
    playback.emit(playback.state().copyWith({.frames = 1000, .rate = 25}));
    auto& timeline = holders.timeline();
    timeline.addTitleClip({.text = "Kept"}, 0);
    settle();
    ASSERT_EQ(timeline.state()->clips->size(), 1u);
    const std::string kept = (*timeline.state()->clips)[0]->id;
    ASSERT_EQ(timeline.state()->selectedId, kept);
    Gtk::Window& w = window->window();

    t::clickCentre(page->toolButton(EditTool::titles));
    Gtk::TextView* text = nullptr;
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        for (auto* found : t::findAllByName(w, "title-text"))
            if (found->get_mapped() && found->get_allocated_width() > 1) text = dynamic_cast<Gtk::TextView*>(found);
        return text != nullptr;
    }, 60s, 16ms)) << "the editor opens";
    t::clickCentre(*text);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return text->has_focus(); }, 60s, 16ms));
    // The default text is replaced by what is typed over all of it.
    t::key(w, GDK_KEY_a, GDK_CONTROL_MASK);
    t::typeText(w, "Hello");
    settle();
    ASSERT_EQ(text->get_buffer()->get_text(), "Hello");

    // A press on the timeline beside the dialog: the editor stays, text and focus unchanged.
    Gtk::Widget& tracks = page->timelineView().widget();
    const auto card = t::boundsIn(*text, w);
    const auto beside = t::boundsIn(tracks, w);
    ASSERT_LT(beside.get_x() + 20, card.get_x()) << "the press must land beside the dialog";
    t::click(tracks, 20, tracks.get_allocated_height() / 2.0);
    settle();
    ASSERT_TRUE(text->get_mapped()) << "the editor is still open";
    EXPECT_EQ(text->get_buffer()->get_text(), "Hello");
    EXPECT_TRUE(text->has_focus());
    EXPECT_TRUE(shell->editorContext().modals.capturesKeys());

    // Home, Delete and Space edit the text; no clip goes and playback does not start.
    t::key(w, GDK_KEY_Home);
    t::key(w, GDK_KEY_Delete);
    t::key(w, GDK_KEY_space);
    settle();
    EXPECT_EQ(text->get_buffer()->get_text(), " ello");
    ASSERT_EQ(timeline.state()->clips->size(), 1u);
    EXPECT_EQ((*timeline.state()->clips)[0]->id, kept);
    EXPECT_FALSE(playback.state().isPlaying);

    // Apply still adds the title with the typed text.
    t::clickCentre(*t::findByName(w, "title-apply"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return timeline.state()->clips->size() == 2; }, 60s, 16ms));
    settle();
    const auto& added = *timeline.state()->clips->back();
    ASSERT_TRUE(added.title);
    EXPECT_EQ(added.title->text, " ello");
    EXPECT_FALSE(shell->editorContext().modals.capturesKeys());
}

// The program's bin in the Edit page.
class EditPageScopes : public EditPageShell {
protected:
    void configure(ui::view::EditorShellOptions& options) override {
        EditPageShell::configure(options);
        ui::editor::installScopesHooks(options.hooks);
    }
};

// With the source and multicam bars open under a low picture, the scopes, opened and switched to
// their tallest mode by real clicks, stay inside the picture area, off the transport and the bars.
TEST_F(EditPageScopes, TheScopesStayInsideThePictureAboveTheBars) {
    auto& holders = shell->editorContext().holders;
    holders.source().setSource("/m/interview-take-4.mov", "interview-take-4.mov", 5, false, false);
    holders.multicam().addAngle({"/m/wide.mov", "Wide shot", 1, false});
    settle();
    auto& monitor = page->monitor();
    auto& window = shell->widget();
    auto& controls = monitor.topControls();
    const auto c = ui::editor::topBarControls(controls.get_allocated_width());
    t::click(controls, c.scopesX + 8, 16);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return monitor.scopes() && monitor.scopes()->get_mapped(); }, 20s, 16ms));
    settle();
    auto inside = [&](const char* what) {
        const auto scopes = t::boundsIn(*monitor.scopes(), window);
        const auto picture = t::boundsIn(monitor.pictureArea(), window);
        EXPECT_GE(scopes.get_y(), picture.get_y()) << what;
        EXPECT_GE(scopes.get_x(), picture.get_x()) << what;
        EXPECT_LE(scopes.get_y() + scopes.get_height(), picture.get_y() + picture.get_height()) << what;
        EXPECT_LE(scopes.get_x() + scopes.get_width(), picture.get_x() + picture.get_width()) << what;
        EXPECT_EQ(picture.get_x() + picture.get_width() - (scopes.get_x() + scopes.get_width()),
                  int(ui::editor::kScopesInset)) << what;
        EXPECT_EQ(scopes.get_y() - picture.get_y(), int(ui::editor::kScopesInset)) << what;
        for (const char* bar : {"source-bar", "multicam-bar"})
            if (auto* w = t::findByName(window, bar); w && w->get_mapped()) {
                const auto b = t::boundsIn(*w, window);
                EXPECT_LE(scopes.get_y() + scopes.get_height(), b.get_y()) << what << " over " << bar;
            }
        return scopes;
    };
    const auto histogram = inside("histogram");
    t::shoot(window, "edit-page-scopes-over-bars");
    // The vectorscope tab, clicked where the panel draws it: the square area is the tallest.
    auto* panel = dynamic_cast<ui::editor::ScopesPanel*>(monitor.scopes());
    ASSERT_TRUE(panel);
    const auto tab = ui::editor::scopesLayout(ui::editor::ScopeMode::vectorscope).tabs[3];
    t::click(*panel, tab.x + tab.w / 2, tab.y + tab.h / 2);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return panel->driver().poll().mode() == ui::editor::ScopeMode::vectorscope; }, 20s, 16ms));
    settle();
    const auto vector = inside("vectorscope");
    EXPECT_GE(vector.get_height(), histogram.get_height());
    t::shoot(window, "edit-page-vectorscope-over-bars");
}

class EditPageBin : public EditPageShell {
protected:
    void SetUp() override {
        realBin = true;
        EditPageShell::SetUp();
    }
};

// At the narrowest, the usual and the widest bin, every tab's content, with a clip or a composition
// selected, is exactly the bin's width: the media grid lays its tiles out to it, a panel wider than
// that scrolls to its controls, and the monitor beside it stays where it is from tab to tab.
TEST_F(EditPageBin, EveryTabKeepsTheBinsWidth) {
    using bloc::editor::AssetTab;
    auto& layout = shell->editorContext().holders.layout();
    auto& assets = shell->editorContext().holders.assets();
    auto& timeline = shell->editorContext().holders.timeline();
    std::vector<bloc::editor::MediaItem> items;
    for (const char* id : {"interview_take_one_long_name", "b", "c", "d", "e"}) {
        bloc::editor::MediaItem m;
        m.id = id;
        m.name = std::string(id) + ".mp4";
        m.path = "/media/" + m.name;
        m.duration = "00:04";
        items.push_back(m);
    }
    assets.restore(items, {bloc::editor::BinFolder{"f", "A folder with a rather long name"}});
    auto laying = restoreLayout(timeline, {inspectorClip("over", "v2", 3, 4), inspectorClip("under", "v1", 0, 5),
                                           inspectorClip("sound", "a1", 0, 5)},
                                {compositionOf("wipe", "v2", 3, 1, bt::ClipTransitionType::wipeDown)});
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return laying.done(); }));
    auto* monitor = t::findByName(*page, "edit-monitor-column");
    ASSERT_TRUE(monitor);
    std::map<int, int> monitorAt;  // bin width -> the monitor column's left edge
    for (const auto tab : {AssetTab::media, AssetTab::effects, AssetTab::audio, AssetTab::transitions, AssetTab::notes}) {
        if (tab == AssetTab::transitions)
            timeline.selectComposition("wipe");
        else
            timeline.select(std::string(tab == AssetTab::audio ? "sound" : "over"));
        assets.setTab(tab);
        for (const int want : {180, 260, 520}) {
            layout.resizeBinWidth(want - layoutState().binWidth);
            settle();
            auto* bin = dynamic_cast<ui::editor::AssetBrowser*>(page->bin());
            ASSERT_TRUE(bin);
            EXPECT_TRUE(t::waitUntil([&] { return bin->get_allocated_width() == want; }, 5000ms))
                << "tab " << int(tab) << " at " << want << ": " << bin->get_allocated_width();
            if (tab == AssetTab::media) {
                EXPECT_LE(bin->grid().get_allocated_width(), want);
                EXPECT_GT(bin->grid().get_allocated_width(), want - 30);
                // The tiles wrap: each lies within the grid, and more than one row holds them at 180.
                double bottom = 0;
                for (const auto& tile : bin->grid().layout().tiles()) {
                    EXPECT_LE(tile.rect.x + tile.rect.w, bin->grid().get_allocated_width()) << want;
                    bottom = std::max(bottom, tile.rect.y);
                }
                if (want == 180) EXPECT_GT(bottom, 0);
            }
            // A panel's controls beyond its width are reached by scrolling it.
            for (auto* scroller : t::findAll<Gtk::ScrolledWindow>(*bin)) {
                if (!scroller->get_mapped() || !scroller->get_child()) continue;
                bool nested = false;  // inside a scrolled panel, whose own scrolling reaches it
                for (auto* up = scroller->get_parent(); up && up != bin; up = up->get_parent())
                    nested = nested || dynamic_cast<Gtk::ScrolledWindow*>(up);
                if (nested) continue;
                const int content = scroller->get_child()->get_allocated_width();
                EXPECT_LE(scroller->get_allocated_width(), want) << scroller->get_name();
                if (content > scroller->get_allocated_width()) {
                    EXPECT_GE(scroller->get_hadjustment()->get_upper(), content) << scroller->get_name();
                }
            }
            const int x = t::boundsIn(*monitor, shell->widget()).get_x();
            if (!monitorAt.contains(want)) monitorAt[want] = x;
            EXPECT_EQ(x, monitorAt[want]) << "tab " << int(tab) << " at " << want;
            if (want == 180) t::shoot(shell->widget(), "edit-page-bin-180-tab-" + std::to_string(int(tab)));
        }
    }
}

}  // namespace
}  // namespace talvo::testing
