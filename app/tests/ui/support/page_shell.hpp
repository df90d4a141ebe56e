#pragma once
// One of the editor's pages in the editor shell, in a real top-level window, over real holders
// without the engine.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../logic/effect_fixture.hpp"
#include "../logic/shell_fixture.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/routing/router.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"

namespace talvo::testing {

class PageShellTest : public ShellTest {
protected:
    // The page, made once the shell and its context exist.
    virtual Gtk::Widget* makePage(ui::support::EditorContext& context) = 0;
    // Called with the shell's options before it is made.
    virtual void configure(ui::view::EditorShellOptions&) {}

    void SetUp() override {
        ShellTest::SetUp();
        build();
    }
    void TearDown() override {
        tearDown();
        ShellTest::TearDown();
    }
    void build(int width = 1280, int height = 800) {
        using namespace std::chrono_literals;
        window = std::make_unique<ui::testing::TestWindow>(width, height);
        ui::view::EditorShellOptions options;
        options.window = &window->window();
        options.timers = &loop;
        auto files = std::make_unique<RecordingFilePicker>();
        picker = files.get();
        options.files = std::move(files);
        auto wm = std::make_unique<RecordingWindowManager>();
        windowManager = wm.get();
        options.windowManager = std::move(wm);
        options.opener = std::make_unique<RecordingSystemOpener>();
        options.holders.preferences = preferences;
        options.scaffold.openEngine = [](std::uint64_t, service::engine::TimeGrid) {
            return pyrane::core::Task<std::optional<service::engine::EditorEngine>>::fromValue(std::nullopt);
        };
        options.scaffold.environment = [](const char*) { return std::optional<std::string>(); };
        options.scaffold.startWatchdog = [] {};
        options.scaffold.exitProcess = [] {};
        configure(options);
        shell = std::make_unique<ui::view::EditorShell>(root, std::move(options));
        shell->setChild(makePage(shell->editorContext()));
        window->setChild(shell->widget());
        window->present();
        ASSERT_TRUE(ui::testing::pumpUntil(loop, [&] {
            return shell->scaffold().model().started().done() && shell->scaffold().model().loadSettled();
        }, 60s, 16ms));
        settle();
    }
    void tearDown() {
        if (shell) {
            EXPECT_TRUE(ui::testing::tearDownShell(shell, loop));
        }
        window.reset();
        ui::testing::pump();
    }
    // Lets the holders' notifications and the toolkit's drawing run.
    void settle() {
        for (int i = 0; i < 8; ++i) {
            loop.runUntilIdle();
            ui::testing::pump();
            g_usleep(2000);
        }
    }
    bloc::editor::TimelineCubit& timeline() { return shell->editorContext().holders.timeline(); }
    bloc::editor::PlaybackCubit& playback() { return shell->editorContext().holders.playback(); }

    pyrane::core::Context root;
    std::unique_ptr<ui::testing::TestWindow> window;
    std::unique_ptr<ui::view::EditorShell> shell;
    RecordingFilePicker* picker = nullptr;
    RecordingWindowManager* windowManager = nullptr;
};

// The Edit page at the editor's route, or another page made again in a new shell by `rebuild`;
// with the lookups and the timeline's placing the tests over several pages share.
class ChosenPageShellTest : public PageShellTest {
protected:
    using PageMaker = std::function<Gtk::Widget*(ui::support::EditorContext&)>;

    Gtk::Widget* makePage(ui::support::EditorContext& context) override {
        if (otherPage) return otherPage(context);
        page = Gtk::manage(new ui::editor::EditPage(context));
        return page;
    }
    void configure(ui::view::EditorShellOptions&) override { root.provide(router); }
    // A new shell and window showing the page `maker` makes (the Edit page when empty).
    void rebuild(PageMaker maker, int width = 1280, int height = 800) {
        tearDown();
        otherPage = std::move(maker);
        page = nullptr;
        build(width, height);
    }
    // The shown widgets of that name, in the window's order.
    std::vector<Gtk::Widget*> shown(const std::string& name) {
        std::vector<Gtk::Widget*> out;
        for (auto* w : ui::testing::findAllByName(window->window(), name))
            if (w->get_mapped() && w->get_allocated_width() > 1) out.push_back(w);
        return out;
    }
    // The timeline holds these clips and nothing to undo.
    void place(std::vector<bloc::editor::TimelineClip> clips) {
        placeClips(timeline(), std::move(clips));
        settle();
    }

    std::shared_ptr<pyrane::routing::Router> router =
        std::make_shared<pyrane::routing::Router>(pyrane::routing::Routes{}, "/editor/edit");
    // The Edit page, while it is the one shown.
    ui::editor::EditPage* page = nullptr;
    // Another page than the Edit page, when set before a build.
    PageMaker otherPage;
};

}  // namespace talvo::testing
