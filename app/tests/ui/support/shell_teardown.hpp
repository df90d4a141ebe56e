// Tearing down an editor shell between tests that share the recovery-copy store.
#pragma once

#include <chrono>
#include <memory>

#include "pyrane/platform/child_process.hpp"
#include "tests/state/state_fixture.hpp"
#include "tests/ui/support/gui.hpp"
#include "ui/view/editor_scaffold_model.hpp"
#include "ui/view/editor_shell.hpp"

namespace talvo::ui::testing {

// A torn-down shell writes its recovery copy unawaited and the next shell's load waits for that
// write; the write answers on the loop the shell ran on, so it has to land before that loop goes.
// So do the tools it started (thumbnails, waveforms) and the workers still running: their ends are
// delivered on that loop too.
inline bool tearDownShell(std::unique_ptr<view::EditorShell>& shell, pyrane::core::VirtualEventLoop& loop) {
    shell.reset();
    pump();
    auto writing = view::EditorScaffoldModel::lastTeardownWrite();
    return pumpUntil(loop, [&] {
        return writing.done() && pyrane::platform::ChildProcess::running() == 0 &&
               pyrane::core::backgroundWorkersRunning() <= talvo::testing::workersAtTestStart;
    }, std::chrono::seconds(60), std::chrono::milliseconds(16));
}

}  // namespace talvo::ui::testing
