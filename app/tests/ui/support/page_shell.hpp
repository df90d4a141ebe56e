#pragma once
// One of the editor's pages in the editor shell, in a real top-level window, over real holders
// without the engine.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "../logic/shell_fixture.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/view/editor_shell.hpp"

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

}  // namespace talvo::testing
