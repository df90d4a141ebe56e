#pragma once
// Uncaught errors stored as small report files, one per distinct error with a repeat count, at
// most ten, offered for sending at the next start.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/date_time.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/util/json.hpp"

namespace talvo::service::diagnostics {

using pyrane::util::Json;

struct CrashReport {
    std::string id;
    std::string kind = "error";
    std::string message;
    std::string stack;
    bloc::editor::DateTime when;
    bloc::editor::DateTime first;
    Json context = Json::object();
    int count = 1;

    // None for an object without a text "id"; throws std::invalid_argument for a wrong type.
    static std::optional<CrashReport> fromJson(const Json& json);
    Json toJson() const;
    std::string fingerprint() const;
    std::string preview() const;
};

inline constexpr std::size_t kMaxPendingReports = 10;
inline constexpr std::uintmax_t kMaxReportFileBytes = std::uintmax_t(1) << 20;

class CrashReportService {
public:
    static CrashReportService& instance();

    std::string appVersion;
    std::string platform;
    // Where the reports live; the data folder's "reports" when empty (tests point it elsewhere).
    std::filesystem::path folder;

    // Wraps both error hooks in front of what they were.
    void install();
    pyrane::core::Task<> capture(std::string message, std::optional<std::string> stack, std::string kind,
                                 Json context = Json::object());
    std::vector<CrashReport> pending();
    pyrane::core::Task<bool> send(CrashReport report);
    pyrane::core::Task<int> sendAll(std::vector<CrashReport> reports);
    void discard(const std::string& id);
    void discardAll();

private:
    std::filesystem::path reportsFolder();
    void write(const std::string& message, const std::string& stack, const std::string& kind, const Json& context);
    pyrane::core::Task<> chain_ = pyrane::core::Task<>::completed();
    long long lastId_ = 0;
};

// A stack of the current thread as function and offset lines, never raw addresses.
std::string currentStack();

}  // namespace talvo::service::diagnostics
