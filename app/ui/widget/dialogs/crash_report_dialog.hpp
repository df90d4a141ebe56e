#pragma once
// The start-up dialog that offers the crash reports of earlier runs for sending.
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/diagnostics/crash_reports.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::dialogs {

// Shows exactly what would be sent; a tap beside it does not close it. Send sends the reports
// (deleting those accepted); Don't send, Escape or any other ending deletes every pending report.
// Completes once that is done; nothing opens for an empty list.
pyrane::core::Task<> showCrashReportDialog(support::EditorContext& context,
                                           std::vector<service::diagnostics::CrashReport> reports);

// Fills the editor's crash-report hook with the dialog over the process's report store.
void installCrashReportHook(support::EditorHooks& hooks);

}  // namespace talvo::ui::dialogs
