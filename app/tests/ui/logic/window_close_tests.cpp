// Closing the window: the question about unsaved work, the bounded last write and hide, and the
// watchdog thread that ends the process whatever blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bloc/editor/active_project_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/view/window_close_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using pyrane::core::Task;
using ui::view::CloseAnswer;

struct Close : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    bloc::editor::ActiveProjectCubit active{loop};
    std::shared_ptr<bool> present = std::make_shared<bool>(true);
    std::vector<std::string> calls;
    std::optional<CloseAnswer> answer;
    bool saveSucceeds = true;
    // Unset: the step finishes at once.
    std::optional<pyrane::core::Completer<>> write, hide;

    ui::view::WindowCloseModel model{deps()};

    ui::view::CloseDeps deps() {
        ui::view::CloseDeps d{active, loop, present};
        d.askUnsaved = [this] {
            calls.push_back("ask");
            return Task<std::optional<CloseAnswer>>::fromValue(answer);
        };
        d.saveProject = [this] {
            calls.push_back("save");
            if (saveSucceeds) active.saved("/films/a.apv");
            return Task<>::completed();
        };
        d.writeAutosave = [this] {
            calls.push_back("write");
            return write ? write->task() : Task<>::completed();
        };
        d.hideWindow = [this] {
            calls.push_back("hide");
            return hide ? hide->task() : Task<>::completed();
        };
        d.startWatchdog = [this] { calls.push_back("watchdog"); };
        d.exitProcess = [this] { calls.push_back("exit"); };
        return d;
    }
    void request() {
        auto closing = model.onWindowClose();
        loop.runUntilIdle();
    }
    using Calls = std::vector<std::string>;
};

TEST_F(Close, CleanProjectClosesWithoutAsking) {
    request();
    EXPECT_EQ(calls, (Calls{"watchdog", "write", "hide", "exit"}));
}

TEST_F(Close, UnansweredQuestionKeepsTheEditorOpenAndDirty) {
    active.touch();
    request();
    EXPECT_EQ(calls, Calls{"ask"});
    EXPECT_TRUE(active.state().dirty);
    request();
    EXPECT_EQ(calls, (Calls{"ask", "ask"}));
}

TEST_F(Close, DiscardClosesAndStillWritesTheRecoveryCopy) {
    active.touch();
    answer = CloseAnswer::discard;
    request();
    EXPECT_EQ(calls, (Calls{"ask", "watchdog", "write", "hide", "exit"}));
}

TEST_F(Close, SaveClosesOnlyWhenTheProjectIsSavedAfterwards) {
    active.touch();
    answer = CloseAnswer::save;
    saveSucceeds = false;
    request();
    EXPECT_EQ(calls, (Calls{"ask", "save"}));
    saveSucceeds = true;
    request();
    EXPECT_EQ(calls, (Calls{"ask", "save", "ask", "save", "watchdog", "write", "hide", "exit"}));
}

TEST_F(Close, AFrameGoneWhileAskingStops) {
    active.touch();
    answer = CloseAnswer::discard;
    present.reset();
    request();
    EXPECT_EQ(calls, Calls{"ask"});
}

TEST_F(Close, AWriteAndAHideThatNeverFinishAreWaitedForTwoAndAHalfSeconds) {
    write.emplace(loop);
    hide.emplace(loop);
    request();
    EXPECT_EQ(calls, (Calls{"watchdog", "write"}));
    loop.advance(ui::view::kLastWriteLimit - 1ms);
    EXPECT_EQ(calls.size(), 2u);
    loop.advance(1ms);
    EXPECT_EQ(calls, (Calls{"watchdog", "write", "hide"}));
    loop.advance(ui::view::kHideLimit);
    EXPECT_EQ(calls, (Calls{"watchdog", "write", "hide", "exit"}));
    // A second request while closing starts nothing more.
    request();
    EXPECT_EQ(calls.size(), 4u);
}

// The watchdog is a thread of its own, started first: with the UI thread stuck in the recovery
// write, it still ends the process with 0 after three seconds.
// Runs a close whose recovery write blocks the UI thread for an hour; only the watchdog can end it.
[[noreturn]] void closeWithStuckSteps() {
    ::alarm(20);  // a watchdog that never fires ends the child by the alarm, not with 0
    pyrane::core::GlibEventLoop loop;
    bloc::editor::ActiveProjectCubit active(loop);
    ui::view::CloseDeps d{active, loop, {}};
    d.writeAutosave = []() -> Task<> {
        std::this_thread::sleep_for(std::chrono::hours(1));
        return Task<>::completed();
    };
    d.hideWindow = [] { return pyrane::core::Completer<>().task(); };
    ui::view::WindowCloseModel model(std::move(d));
    auto closing = model.reallyClose();
    std::this_thread::sleep_for(std::chrono::hours(1));
    std::abort();
}

// The watchdog is a thread of its own, started first: with the UI thread stuck in the recovery
// write, it still ends the process with 0 after three seconds.
TEST(CloseDeathTest, StuckWriteAndHideStillExitWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EXIT(closeWithStuckSteps(), ::testing::ExitedWithCode(0), "");
    EXPECT_GE(std::chrono::steady_clock::now() - begun, ui::view::kCloseWatchdog - 100ms);
}

}  // namespace
}  // namespace talvo::testing
