// The export dialog as a widget inside the editor shell, opened through the editor's hook, over
// the real render queue with a scripted runner: the form, typing an output, rendering, done.
#include <gtest/gtest.h>

#include "../support/shell_widget.hpp"
#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/view/editor_scaffold.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/shell/editor_bottom_bar.hpp"
#include "ui/widget/editor/dialogs/export/export_dialog.hpp"
#include "ui/widget/editor/dialogs/export/project_settings_dialog.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "service/platform/app_preferences.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/small_stores.hpp"
#include <gdk/gdkkeysyms.h>

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using pyrane::core::Completer;

// Drives the export form, its presets and the project settings through clicks, keys and widget
// names, as a user would meet them in the shell's window. configure puts the opener, the
// preferences and the dialog hooks into the options, and the tests then open dialogs through those
// hooks, the bottom bar or a panel set as the shell's child. Where a test needs the render queue,
// it sets a scripted runner before the form is opened, so no media is encoded. Dialogs, stores and
// jobs finish on later turns of the loop, so each step waits for a visible result before the next
// one acts on it.
class ExportWidget : public ShellWidgetTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override {
        auto opener = std::make_unique<RecordingSystemOpener>();
        // The plain pointer is taken before the move, which leaves opener null. The options own
        // the object from then on, so openerSeen may be read only while that owner lives.
        openerSeen = opener.get();
        options.opener = std::move(opener);
        auto store = pyrane::platform::PreferencesStore::open(root / "preferences.json");
        // A failed ASSERT returns from configure alone, so the preferences and both hooks below
        // would stay unset.
        ASSERT_TRUE(store.has_value());
        options.holders.preferences = std::make_shared<platform::AppPreferences>(*store);
        ui::editor::installExportHooks(options.hooks);
        ui::editor::installProjectSettingsHook(options.hooks);
    }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    bloc::editor::TimelineCubit& timeline() { return context().holders.timeline(); }
    // One clip of 2 s on the first track, as a restored project would hold it.
    void restoreOneClip() {
        namespace tl = bloc::editor::timeline;
        tl::TimelineClip clip;
        clip.id = "c1";
        // The clip has to name a track that is restored along with it, so its id comes from the
        // same default tracks that are passed to restore below.
        clip.trackId = (*tl::defaultTracks())[0]->id;
        clip.duration = 2;
        clip.path = (root / "clip.mp4").string();
        // The runner is scripted: an empty file stands for the clip's media, which only has to be there.
        writeFile(*clip.path, "");
        auto restoring = timeline().restore(
            tl::defaultTracks(),
            std::make_shared<const std::vector<tl::Ptr<tl::TimelineClip>>>(
                std::vector<tl::Ptr<tl::TimelineClip>>{std::make_shared<const tl::TimelineClip>(clip)}),
            tl::emptyList<tl::Guide>(), tl::emptyList<tl::TimelineComposition>(), tl::emptyList<tl::RangeMarker>());
        // The restore finishes on the loop. Callers look at the clips right after this helper, so
        // it returns only once the task is done.
        ASSERT_TRUE(t::pumpUntil(loop, [&] { return restoring.done(); }, 10s, 16ms));
    }
    RecordingSystemOpener* openerSeen = nullptr;
};

TEST_F(ExportWidget, StartRendersOneJobAndFollowsItToDone) {
    auto& queue = context().holders.renderQueue();
    // Empty until the runner is called, so has_value() tells that the queue has started the job.
    // The completer then keeps that job open until the test ends it, which leaves time to look at
    // the rendering stage.
    std::optional<Completer<bool>> render;
    bloc::editor::RenderQueueCubit::Progress progress;
    // The runner holds render and progress by reference, so both locals must outlive any job the
    // queue starts with it.
    queue.setRunner([&](project::RenderQueueEntry, bloc::editor::RenderQueueCubit::Progress report) {
        render.emplace(loop);
        progress = std::move(report);
        return render->task();
    });

    // An empty timeline: only the note and Close.
    auto emptyDialog = context().hooks.showExportDialog(context());
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-close") != nullptr; }, 10s, 16ms));
    shot("export_empty");
    t::clickCentre(*find("export-close"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return emptyDialog.done(); }, 10s, 16ms));

    restoreOneClip();
    // The form with Start needs something to export, so without a placed clip the rest of the test
    // has nothing to work on.
    if (timeline().current().clips->empty()) GTEST_SKIP() << "the timeline places no clip without an engine";

    auto dialog = context().hooks.showExportDialog(context());
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-start") != nullptr; }, 10s, 16ms));
    auto* output = dynamic_cast<Gtk::Entry*>(find("export-output"));
    ASSERT_NE(output, nullptr);
    // The default output: the videos folder (the home folder here) and the project's name.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return !output->get_text().empty(); }, 10s, 16ms));
    // The space in the project's name becomes an underscore: "Talvo Project" gives
    // Talvo_Project.mp4.
    EXPECT_EQ(output->get_text(), home.string() + "/Talvo_Project.mp4");
    shot("export_config");

    // An empty output has no file to write to, so Start must go insensitive; the pump lets the
    // form react to the change before it is read.
    output->set_text("");
    t::pump();
    EXPECT_FALSE(find("export-start")->get_sensitive());
    std::string target = (root / "out.webm").string();
    output->set_text(target);
    t::pump();
    ASSERT_TRUE(find("export-start")->get_sensitive());
    t::clickCentre(*find("export-start"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return render.has_value(); }, 10s, 16ms));
    // Progress is reported as a fraction of one, so 0.5 has to read as 50% in the dialog.
    progress(0.5);
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        auto* percent = dynamic_cast<Gtk::Label*>(find("export-percent"));
        // The label may not be there on the first rounds, while the form is still giving way to
        // the rendering view, hence the null check before its text.
        return percent && percent->get_text() == "50%";
    }, 10s, 16ms));
    shot("export_rendering");
    // Stops the test here if the count is wrong, because the next check indexes jobs[0].
    ASSERT_EQ(queue.state().jobs.size(), 1u);
    // Another container's extension gives way to the chosen format's.
    EXPECT_EQ(queue.state().jobs[0].output, (root / "out.mp4").string());

    // Ends the runner's task with success, and only then can the dialog move on to the done view
    // with its reveal button.
    render->complete(true);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-reveal") != nullptr; }, 10s, 16ms));
    shot("export_done");
    t::clickCentre(*find("export-reveal"));
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return !openerSeen->opened.empty(); }, 5s, 16ms));
    // Reveal opens the folder that holds the file, not the file itself: for out.mp4 in root, the
    // one opened path is root.
    EXPECT_EQ(openerSeen->opened, (std::vector<std::string>{root.string()}));
    t::clickCentre(*find("export-close"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return dialog.done(); }, 10s, 16ms));
}

TEST_F(ExportWidget, AUserPresetIsSavedUnderAPromptedNameAndDeletedAgain) {
    // No job is started in this test. The runner is there so that the queue can render, and it
    // would answer with a task that has already finished.
    context().holders.renderQueue().setRunner([](project::RenderQueueEntry, bloc::editor::RenderQueueCubit::Progress) {
        return pyrane::core::Task<bool>::fromValue(true);
    });
    restoreOneClip();
    if (timeline().current().clips->empty()) GTEST_SKIP() << "the timeline places no clip without an engine";
    const fs::path stored = project::AppDataDir::fileNow(project::kExportPresetsFile);
    auto dialog = context().hooks.showExportDialog(context());
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-preset-save") != nullptr; }, 10s, 16ms));
    ASSERT_TRUE(find("export-preset"));
    EXPECT_EQ(dynamic_cast<Gtk::ComboBoxText*>(find("export-preset"))->get_active_text(), "Custom");
    // The delete button exists only while a user's preset is chosen, so later steps use its
    // presence to tell which kind is active.
    EXPECT_EQ(find("export-preset-delete"), nullptr);

    // Cancelling the prompt saves nothing.
    auto combo = [&] { return dynamic_cast<Gtk::ComboBoxText*>(find("export-preset")); };
    t::clickCentre(*placed("export-preset-save"));
    ASSERT_TRUE(placed("preset-name"));
    shot("export_preset_prompt");
    // The prompt must hold the focus, since the Return sent further down goes to the window and
    // reaches the field only through it.
    EXPECT_TRUE(find("preset-name")->has_focus());
    t::clickCentre(*placed("preset-cancel"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("preset-name") == nullptr; }, 10s, 16ms));
    EXPECT_EQ(combo()->get_active_text(), "Custom");

    // Enter in the field saves under its name, shown as written (no markup).
    t::clickCentre(*placed("export-preset-save"));
    ASSERT_TRUE(placed("preset-name"));
    dynamic_cast<Gtk::Entry*>(find("preset-name"))->set_text("<i>Mine</i>");
    t::key(window.window(), GDK_KEY_Return);
    ASSERT_TRUE(t::pumpUntil(loop, [&] {
        // Both are needed: the prompt going away also happens on Cancel, while the delete button
        // shows that the new preset was saved and chosen.
        return find("preset-name") == nullptr && find("export-preset-delete") != nullptr;
    }, 10s, 16ms));
    EXPECT_EQ(combo()->get_active_text(), "★ <i>Mine</i>");
    // The file may be written after the form has changed, so it gets a wait of its own.
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return fs::exists(stored); }, 10s, 16ms));
    shot("export_user_preset");

    // A built-in cannot be deleted; the user's own can, and the store's file goes with the last one.
    combo()->set_active(3);
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return find("export-preset-delete") == nullptr; }, 5s, 16ms));
    // Rows count from zero: row 3 was a built-in, and row 5 is the preset just saved, so choosing
    // it brings the delete button back.
    combo()->set_active(5);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-preset-delete") != nullptr; }, 5s, 16ms));
    t::clickCentre(*placed("export-preset-delete"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-preset-delete") == nullptr; }, 5s, 16ms));
    // Deleting the chosen preset leaves the form on Custom, not on a neighbouring row.
    EXPECT_EQ(combo()->get_active_text(), "Custom");
    EXPECT_TRUE(t::pumpUntil(loop, [&] { return !fs::exists(stored); }, 10s, 16ms));
    t::clickCentre(*placed("export-cancel"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return dialog.done(); }, 10s, 16ms));
}

TEST_F(ExportWidget, ThePanelHasNoButtonsWithoutAnEngineAndTheFormOnceTheQueueCanRender) {
    auto* bare = ui::editor::ExportPanel(context());
    shell->setChild(bare);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-view") != nullptr; }, 10s, 16ms));
    shot("export_panel_no_engine");
    EXPECT_EQ(find("export-close"), nullptr);
    EXPECT_EQ(find("export-start"), nullptr);

    context().holders.renderQueue().setRunner([](project::RenderQueueEntry, bloc::editor::RenderQueueCubit::Progress) {
        return pyrane::core::Task<bool>::fromValue(true);
    });
    // Rebuilt each time the page shows it: an empty timeline still offers nothing to export.
    auto* panel = ui::editor::ExportPanel(context());
    shell->setChild(panel);
    // Compared with the new panel itself, because the earlier one had the same name and a check
    // for not null could pass on it.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("export-view") == panel; }, 10s, 16ms));
    shot("export_panel_empty");
    EXPECT_EQ(find("export-start"), nullptr);
    // Puts the fixture's own page back as the shell's child in place of the panel.
    shell->setChild(&page);
    t::pump();
}

TEST_F(ExportWidget, ProjectSettingsApplyThePreviewQualityAtOnceAndTheRestOnSave) {
    auto& project = context().holders.project();
    auto start = project.state();
    // The dialog shows neither this size nor this rate as it stands: 2560×1440 comes up as
    // 3840×2160, and 48/1 as 23.976. That makes it visible below whether a save wrote the
    // project's old values or the ones on show.
    start.width = 2560;
    start.height = 1440;
    start.fpsNum = 48;
    start.fpsDen = 1;
    project.publish(start);
    t::pump();

    // The bottom bar's gear opens the dialog.
    t::clickCentre(shell->scaffold().bottomBar().info().gear());
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("project-save") != nullptr; }, 10s, 16ms));
    auto* size = dynamic_cast<Gtk::ComboBoxText*>(find("project-resolution"));
    auto* rate = dynamic_cast<Gtk::ComboBoxText*>(find("project-fps"));
    ASSERT_TRUE(size && rate);
    EXPECT_EQ(size->get_active_text(), "3840×2160 (4K UHD)");
    EXPECT_EQ(rate->get_active_text(), "23.976");
    shot("project_settings");
    dynamic_cast<Gtk::ComboBoxText*>(find("preview-quality"))->set_active(3);  // performance
    shot("project_settings_performance");
    t::clickCentre(*find("project-cancel"));
    // The gear opened this dialog, so the test holds no task to wait on and watches for the Save
    // button to go instead.
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("project-save") == nullptr; }, 10s, 16ms));
    // The quality took effect when its row was chosen, so it outlives Cancel, both in the
    // preferences and as the playback's longest preview side of 640.
    EXPECT_EQ(context().preferences->previewQuality(), "performance");
    EXPECT_EQ(context().holders.playback().previewMaxSide(), 640);
    EXPECT_EQ(project.state().width, 2560);  // Cancel saved nothing else

    auto second = context().hooks.showProjectSettingsDialog(context());
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return find("project-save") != nullptr; }, 10s, 16ms));
    // A name of nothing but spaces must not reach the project, which still has to be called "Talvo
    // Project" after the save.
    dynamic_cast<Gtk::Entry*>(find("project-name"))->set_text("   ");
    shot("project_settings_blank_name");
    t::clickCentre(*find("project-save"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return second.done(); }, 10s, 16ms));
    EXPECT_EQ(project.state().name, "Talvo Project");
    // Save writes what the boxes show even though nobody touched them, so 2560×1440 becomes
    // 3840×2160.
    EXPECT_EQ(project.state().width, 3840);
    EXPECT_EQ(project.state().height, 2160);
    // The rate is kept as an exact fraction: 24000 / 1001 is about 23.976, the text shown in the
    // box.
    EXPECT_EQ(project.state().fpsNum, 24000);
    EXPECT_EQ(project.state().fpsDen, 1001);
}

}  // namespace
}  // namespace talvo::testing
