// The editor's registrations: error log first, then preferences, then the window requests in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "di/editor_dependencies.hpp"
#include "pyrane/core/errors.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "service/platform/app_preferences.hpp"

using namespace pyrane;

namespace {

// Runs the editor's registration against a recording window plugin and checks which steps took
// place. Most window requests go through step, which logs a name and fails on the one the test
// picked. The fixture changes process-wide state, the error hooks and the window manager, so it
// copies both first and puts them back at the end. runRegistration pumps the virtual loop until
// the task is done; the tests then read the call list and the global results.
struct FakeWindow final : platform::WindowManager {
    std::vector<std::string> calls;
    std::string failing;
    // The name is recorded before the failure is decided, so a failing request still shows up in
    // calls. The error comes back inside the task and is not thrown at the caller.
    core::Task<void> step(std::string name) {
        calls.push_back(name);
        if (name == failing) return core::Task<void>::fromError(std::make_exception_ptr(std::runtime_error(name)));
        return core::Task<void>::completed();
    }
    core::Task<void> ensureInitialized() override { return step("init"); }
    core::Task<bool> isFullScreen() override { return core::Task<bool>::fromValue(false); }
    core::Task<void> setFullScreen(bool) override { return step("fullScreen"); }
    core::Task<void> setPreventClose(bool on) override { return step(on ? "preventClose" : "allowClose"); }
    core::Task<void> setTitleBarStyle(platform::TitleBarStyle style, bool buttons) override {
        // One name covers both arguments: only the hidden style with the buttons off gives
        // "hiddenTitleBar".
        return step(style == platform::TitleBarStyle::hidden && !buttons ? "hiddenTitleBar" : "otherTitleBar");
    }
    core::Task<void> setTitle(std::string) override { return step("title"); }
    core::Task<void> close() override { return step("close"); }
};

struct EditorDependenciesTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    core::ErrorHooks savedHooks = core::errorHooks();
    std::shared_ptr<platform::WindowManager> savedWindow = platform::plugins().windowManager;
    // The process id keeps test processes that run at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("di_" + std::to_string(getpid()));
    platform::DependencyRegistry registry;

    EditorDependenciesTest() {
        std::filesystem::create_directories(dir);
        auto store = platform::PreferencesStore::open(dir / "prefs.json");
        // The capture carries the opened store past the end of this constructor, where the local
        // variable goes away.
        registry.registerLazy<platform::PreferencesStore>([store] { return *store; });
    }
    ~EditorDependenciesTest() override {
        core::errorHooks() = savedHooks;
        platform::plugins().windowManager = savedWindow;
        std::filesystem::remove_all(dir);
    }
    void runRegistration() {
        auto task = talvo::di::registerEditorDependencies({&registry, (dir / "errors.log").string()});
        // ASSERT returns from this helper only. It keeps result() from being asked of an
        // unfinished task, but the calling test goes on with its checks.
        ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }));
        task.result();
    }
};

TEST_F(EditorDependenciesTest, StepsRunInOrderAndAFailingWindowRequestSkipsTheRest) {
    struct Case {
        std::string failing;
        std::vector<std::string> calls;
    } cases[] = {
        {"", {"init", "preventClose", "hiddenTitleBar"}},
        {"init", {"init"}},
        {"preventClose", {"init", "preventClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        auto window = std::make_shared<FakeWindow>();
        window->failing = c.failing;
        platform::plugins().windowManager = window;
        // Cleared for each case, so a hook found afterwards was set by this run and not by the one
        // before.
        core::errorHooks() = {};
        runRegistration();
        // With "preventClose" failing, init passes, preventClose is logged and fails, and the
        // title bar is never requested.
        EXPECT_EQ(window->calls, c.calls);
        EXPECT_TRUE(core::errorHooks().onUncaughtError);  // the error log is in place
        EXPECT_TRUE(std::filesystem::exists(dir / "errors.log"));
        EXPECT_TRUE(talvo::platform::AppPreferences::instance()->hasStore());
    }
}

TEST_F(EditorDependenciesTest, AMissingWindowPluginEndsTheLastStepQuietly) {
    platform::plugins().windowManager = nullptr;
    runRegistration();
    EXPECT_TRUE(talvo::platform::AppPreferences::instance()->hasStore());
}

}  // namespace
