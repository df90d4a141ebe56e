#pragma once
// Closing the editor's window: a request asks about unsaved changes, then writes the recovery copy
// one last time, hides the window and ends the process. A watchdog thread, started before anything
// else, ends it after three seconds whatever blocks meanwhile, the UI thread included.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::bloc::editor {
class ActiveProjectCubit;
}

namespace talvo::ui::view {

inline constexpr std::chrono::milliseconds kCloseWatchdog{3000};
inline constexpr std::chrono::milliseconds kLastWriteLimit{2000};
inline constexpr std::chrono::milliseconds kHideLimit{500};

enum class CloseAnswer { save, discard };

// Ends the process with 0 after `after`, from a thread of its own.
void startExitWatchdog(std::chrono::milliseconds after = kCloseWatchdog);
// Flushes the standard streams and ends the process with 0 at once: no static destructor runs
// while the engine's threads still work.
[[noreturn]] void exitNow();

// True when the task finished within the limit; its failure counts as finished.
pyrane::core::Task<bool> finishesWithin(pyrane::core::Task<> task, pyrane::core::Duration limit,
                                        pyrane::core::EventLoop& timers);

struct CloseDeps {
    bloc::editor::ActiveProjectCubit& active;
    pyrane::core::EventLoop& timers;
    // The frame's liveness: a request whose frame went away meanwhile stops.
    std::weak_ptr<bool> present;
    // The unsaved-changes dialog; none when it was closed without an answer.
    std::function<pyrane::core::Task<std::optional<CloseAnswer>>()> askUnsaved;
    // Saves to the project's file, asking for one first when it has none; reports its own result.
    std::function<pyrane::core::Task<>()> saveProject;
    std::function<pyrane::core::Task<>()> writeAutosave;
    std::function<pyrane::core::Task<>()> hideWindow;
    std::function<void()> startWatchdog = [] { startExitWatchdog(); };
    std::function<void()> exitProcess = [] { exitNow(); };
};

class WindowCloseModel {
public:
    explicit WindowCloseModel(CloseDeps deps) : deps_(std::move(deps)) {}

    // Runs anew for every request; one that arrives while the dialog is open or while closing does
    // nothing more.
    pyrane::core::Task<> onWindowClose();
    // The shutdown; it ends the process (through `exitProcess`).
    pyrane::core::Task<> reallyClose();
    bool asking() const { return asking_; }
    bool closing() const { return closing_; }

private:
    CloseDeps deps_;
    bool asking_ = false;
    bool closing_ = false;
};

}  // namespace talvo::ui::view
