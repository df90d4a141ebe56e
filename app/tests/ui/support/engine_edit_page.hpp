#pragma once
// A whole editor shell over the real engine library with the Edit page shown, started from a
// recovery copy the test gives; for widget tests that need the engine's pictures and history.
#include <gtkmm.h>

#include <memory>
#include <optional>

#include "../logic/shell_fixture.hpp"
#include "../support/real_engine.hpp"
#include "service/engine/editor_engine.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/view/editor_shell.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"

namespace talvo::testing {

class EngineEditPageTest : public StateTest {
protected:
    // The project the shell restores, and the entry points it is given.
    virtual project::ProjectSnapshot recoveryCopy() = 0;
    virtual void installHooks(ui::support::EditorHooks&) {}

    void SetUp() override {
        StateTest::SetUp();
        // The engine's worker answers on the loop a call was made on: one loop for every test.
        static auto* engineLoop = new pyrane::core::VirtualEventLoop();
        vl = engineLoop;
        engineScope.emplace(*vl);
        writeFile(*project::ProjectStore::recoveryFile(), recoveryCopy().toJson().dump());
        ui::view::EditorShellOptions options;
        options.window = &window.window();
        options.timers = vl;
        options.files = std::make_unique<RecordingFilePicker>();
        options.windowManager = std::make_unique<RecordingWindowManager>();
        options.opener = std::make_unique<RecordingSystemOpener>();
        options.holders.preferences = std::make_shared<platform::AppPreferences>();
        auto& engine = realEngine();
        options.holders.engine = std::shared_ptr<service::engine::EngineAccess>(&engine, [](auto*) {});
        options.scaffold.openEngine = [&engine](std::uint64_t seed, service::engine::TimeGrid rate) {
            return service::engine::openEditorEngineOn(&engine, seed, rate);
        };
        options.scaffold.environment = [](const char*) { return std::optional<std::string>(); };
        options.scaffold.startWatchdog = [] {};
        options.scaffold.exitProcess = [] {};
        installHooks(options.hooks);
        shell = std::make_unique<ui::view::EditorShell>(root, std::move(options));
        page = Gtk::manage(new ui::editor::EditPage(shell->editorContext()));
        shell->setChild(page);
        window.setChild(shell->widget());
        window.present();
        ASSERT_TRUE(ui::testing::pumpAlongsideEngine(*vl, [&] {
            return shell->scaffold().model().started().done() && shell->scaffold().model().loadSettled();
        }));
    }
    void TearDown() override {
        EXPECT_TRUE(ui::testing::tearDownShell(shell, *vl));
        vl->runUntil([] { return project::detail::lanes().tails.empty(); });
        engineScope.reset();
        StateTest::TearDown();
    }

    EnglishTexts english;
    pyrane::core::VirtualEventLoop* vl = nullptr;
    std::optional<pyrane::core::ScopedLoop> engineScope;
    pyrane::core::Context root;
    ui::testing::TestWindow window{1280, 800};
    std::unique_ptr<ui::view::EditorShell> shell;
    ui::editor::EditPage* page = nullptr;
};

}  // namespace talvo::testing
