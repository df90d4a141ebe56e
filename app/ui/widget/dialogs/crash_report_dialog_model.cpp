/*
 * Supplies the dialog's title and preview text and carries out the user's decision on the report
 * service.
 */
#include "ui/widget/dialogs/crash_report_dialog_model.hpp"

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::dialogs {

using pyrane::platform::tr;

std::string crashReportTitle(std::size_t reports) {
    // Zero would also take the plural form, though the dialog does not open for an empty list.
    return reports == 1 ? tr("crash_title") : tr("crash_title_many", {std::to_string(reports)});
}

std::string crashReportPreviews(const std::vector<service::diagnostics::CrashReport>& reports) {
    static const std::string separator = "\n" + std::string(40, '-') + "\n";
    std::string out;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // The separator goes before every report but the first, so three reports get two.
        if (i > 0) out += separator;
        out += reports[i].preview();
    }
    return out;
}

pyrane::core::Task<> settleCrashReports(std::optional<bool> send, std::vector<service::diagnostics::CrashReport> reports,
                                        service::diagnostics::CrashReportService& service) {
    // No answer counts as a refusal: consent must be explicit.
    if (send.value_or(false)) {
        auto sending = service.sendAll(std::move(reports));
        co_await sending;
        co_return;
    }
    // Clears through the service, not the list passed in.
    service.discardAll();
}

}  // namespace talvo::ui::dialogs
