#pragma once
// The editor shell as a widget in a test window, over recording ports, either without an engine or
// over the build's real engine and host libraries.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../logic/shell_fixture.hpp"
#include "../support/real_engine.hpp"
#include "service/engine/editor_engine.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/shell_teardown.hpp"
#include "ui/view/editor_shell.hpp"

namespace talvo::testing {

class ShellWidgetTest : public StateTest {
protected:
    virtual bool overEngine() const { return false; }
    // Called before the shell is built, with its options.
    virtual void prepare() {}
    virtual void configure(ui::view::EditorShellOptions&) {}

    void SetUp() override {
        using namespace std::chrono_literals;
        StateTest::SetUp();
        // The engine's worker lives as long as the process and answers on the loop a call was made
        // on: engine-backed shells run on one loop that outlives every test.
        if (overEngine()) {
            static auto* engineLoop = new pyrane::core::VirtualEventLoop();
            vl = engineLoop;
            engineScope.emplace(*vl);
        }
        prepare();
        auto files = std::make_unique<RecordingFilePicker>();
        picker = files.get();
        auto wm = std::make_unique<RecordingWindowManager>();
        windowManager = wm.get();
        ui::view::EditorShellOptions options;
        options.window = &window.window();
        options.timers = vl;
        options.files = std::move(files);
        options.windowManager = std::move(wm);
        options.opener = std::make_unique<RecordingSystemOpener>();
        options.holders.preferences = std::make_shared<platform::AppPreferences>();
        if (overEngine()) {
            auto& engine = realEngine();
            options.holders.engine = std::shared_ptr<service::engine::EngineAccess>(&engine, [](auto*) {});
            options.scaffold.openEngine = [&engine](std::uint64_t seed, service::engine::TimeGrid rate) {
                return service::engine::openEditorEngineOn(&engine, seed, rate);
            };
        } else {
            options.scaffold.openEngine = [](std::uint64_t, service::engine::TimeGrid) {
                return pyrane::core::Task<std::optional<service::engine::EditorEngine>>::fromValue(std::nullopt);
            };
        }
        options.scaffold.environment = [](const char*) { return std::optional<std::string>(); };
        options.scaffold.startWatchdog = [this] { calls.push_back("watchdog"); };
        options.scaffold.exitProcess = [this] { calls.push_back("exit"); };
        configure(options);
        shell = std::make_unique<ui::view::EditorShell>(appRoot, std::move(options));
        page.set_name("page");
        shell->setChild(&page);
        window.setChild(shell->widget());
        window.present();
        const auto settled = [&] {
            return shell->scaffold().model().started().done() && shell->scaffold().model().loadSettled();
        };
        ASSERT_TRUE(overEngine() ? ui::testing::pumpAlongsideEngine(*vl, settled)
                                 : ui::testing::pumpUntil(*vl, settled, 120s, 16ms));
    }
    void TearDown() override {
        EXPECT_TRUE(ui::testing::tearDownShell(shell, *vl));
        if (engineScope) {
            vl->runUntil([] { return project::detail::lanes().tails.empty(); });
            engineScope.reset();
        }
        StateTest::TearDown();
    }
    // The shown widget of that name (a closed layer's content may linger unmapped).
    Gtk::Widget* find(const std::string& name) {
        for (auto* w : ui::testing::findAllByName(window.window(), name))
            if (w->get_mapped()) return w;
        return nullptr;
    }
    // The shown widget of that name once it has its place: a widget mapped a moment ago may not
    // have been laid out yet, and a press aimed at it would land elsewhere.
    Gtk::Widget* placed(const std::string& name) {
        using namespace std::chrono_literals;
        Gtk::Widget* found = nullptr;
        ui::testing::pumpUntil(*vl, [&] {
            found = find(name);
            return found && found->get_allocated_width() > 1;
        }, 60s, 16ms);
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Lets a rebuilt view lay out before its pixels are taken.
    void shot(const std::string& name) {
        for (int i = 0; i < 5; ++i) ui::testing::pump();
        ui::testing::shoot(window.window(), name);
        ui::testing::pump();
    }

    EnglishTexts english;
    pyrane::core::VirtualEventLoop* vl = &loop;
    std::optional<pyrane::core::ScopedLoop> engineScope;
    pyrane::core::Context appRoot;
    ui::testing::TestWindow window{1280, 800};
    Gtk::Label page{"page"};
    RecordingFilePicker* picker = nullptr;
    RecordingWindowManager* windowManager = nullptr;
    std::vector<std::string> calls;
    std::unique_ptr<ui::view::EditorShell> shell;
};

}  // namespace talvo::testing
