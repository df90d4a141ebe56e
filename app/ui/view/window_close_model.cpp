/*
 * Runs the close of the window from the unsaved-changes question to the end of the process.
 * onWindowClose() decides whether to go on, and reallyClose() does the bounded last steps while a
 * detached thread limits the whole.
 */
#include "ui/view/window_close_model.hpp"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "bloc/editor/active_project_cubit.hpp"

namespace talvo::ui::view {

using pyrane::core::Task;

void startExitWatchdog(std::chrono::milliseconds after) {
    try {
        std::thread([after] {
            std::this_thread::sleep_for(after);
            exitNow();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the bounded waits of the close still end the process.
    }
}

void exitNow() {
    std::fflush(nullptr);
    ::_exit(0);
}

// The limit ends the wait, not the task: work that overruns keeps running while the caller goes on
// with false.
Task<bool> finishesWithin(Task<> task, pyrane::core::Duration limit, pyrane::core::EventLoop& timers) {
    pyrane::core::Completer<bool> answer(timers);
    auto timer = timers.postDelayed(limit, [answer] { answer.complete(false); });
    task.onComplete([answer, task, timer] {
        task.error();
        timer.cancel();
        answer.complete(true);
    });
    return answer.task();
}

Task<> WindowCloseModel::onWindowClose() {
    if (asking_ || closing_) co_return;
    if (!deps_.active.state().dirty) {
        auto closing = reallyClose();
        co_await closing;
        co_return;
    }
    // A local copy, because the frame and this model may be gone after an await; it is checked
    // before members are touched again.
    std::weak_ptr<bool> present = deps_.present;
    asking_ = true;
    std::optional<CloseAnswer> answer;
    try {
        auto asking = deps_.askUnsaved();
        answer = co_await asking;
    } catch (...) {
        answer.reset();
    }
    if (present.expired()) co_return;
    asking_ = false;
    if (!answer) co_return;
    if (*answer == CloseAnswer::save) {
        auto saving = deps_.saveProject();
        co_await saving;
        // Still dirty after saving means the changes did not reach the file, so the window stays
        // open.
        if (present.expired() || deps_.active.state().dirty) co_return;
    }
    auto closing = reallyClose();
    co_await closing;
}

Task<> WindowCloseModel::reallyClose() {
    closing_ = true;
    // Started before the waits below. Their limits add up to 2000 + 500 = 2500 ms, under the
    // watchdog's 3000, so a close without blocking ends through exitProcess. Failures are
    // swallowed for the same reason: the last line must be reached.
    deps_.startWatchdog();
    try {
        auto writing = finishesWithin(deps_.writeAutosave(), kLastWriteLimit, deps_.timers);
        co_await writing;
    } catch (...) {
    }
    try {
        auto hiding = finishesWithin(deps_.hideWindow(), kHideLimit, deps_.timers);
        co_await hiding;
    } catch (...) {
    }
    deps_.exitProcess();
}

}  // namespace talvo::ui::view
