#pragma once
// The consent over the crash reports of earlier runs: what the dialog says and what each way of
// closing it does. GTK-free.
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/diagnostics/crash_reports.hpp"

namespace talvo::ui::dialogs {

// "Talvo closed unexpectedly" for one report, "Talvo ran into N problems" for more.
std::string crashReportTitle(std::size_t reports);
// Every report's preview, oldest first, with a line of 40 dashes on a line of its own between two.
std::string crashReportPreviews(const std::vector<service::diagnostics::CrashReport>& reports);
// Send was chosen: the reports go out and those accepted are deleted. Any other ending (Don't send,
// Escape, the editor going): every pending report is deleted.
pyrane::core::Task<> settleCrashReports(std::optional<bool> send, std::vector<service::diagnostics::CrashReport> reports,
                                        service::diagnostics::CrashReportService& service);

}  // namespace talvo::ui::dialogs
