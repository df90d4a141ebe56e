/*
 * Turns errors into JSON files in one folder and later posts them to the backend. The hooks set by
 * `install` call `capture`, which queues each write behind the previous one through `chain_`.
 * `write` masks the texts, reads the stored reports back with `pending`, and either raises the
 * count of the one with the same fingerprint or adds a file. No list is held in memory, so the
 * folder is the only record and repeats are recognised across restarts. `sendAll` posts the
 * reports it is given and deletes those the backend accepted.
 */
#include "service/diagnostics/crash_reports.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "pyrane/client/http/run_client.hpp"
#include "pyrane/core/errors.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_client.hpp"
#include "service/diagnostics/error_log.hpp"
#include "service/project/app_data_dir.hpp"

namespace talvo::service::diagnostics {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bloc::editor::formatLocalDateTime;
using bloc::editor::nowDateTime;
using bloc::editor::parseIsoDateTime;

namespace {

// The casts to unsigned char matter: `isspace` is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b])) ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A missing key and a null both give nullptr, so the caller keeps its default; a value of the
// wrong type throws, which makes `pending` drop the whole file. The pointer refers into `j` and is
// valid only as long as `j` is.
template <class Check>
const Json* field(const Json& j, const char* key, Check isType) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    if (!isType(*it)) throw std::invalid_argument(std::string("wrong type under ") + key);
    return &*it;
}

bool isText(const Json& j) { return j.is_string(); }
bool isNumber(const Json& j) { return j.is_number(); }
bool isObject(const Json& j) { return j.is_object(); }

// The whole file through "<name>.tmp", mode 0600, then a rename: a listing never sees half a report.
bool writeReportFile(const fs::path& file, const std::string& text) {
    // The suffix is appended, so "a1.json" becomes "a1.json.tmp", the ending `pending` recognises
    // as a leftover.
    fs::path tmp = file;
    tmp += ".tmp";
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, instead of writing
    // through it.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data is flushed before the rename, so the final name is not given to content that has
    // yet to reach the disk. A partial write counts as failure.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    // `close` stands first so that the descriptor is released even when the write failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

std::optional<CrashReport> CrashReport::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const Json* id = field(json, "id", isText);
    if (!id) return std::nullopt;
    CrashReport r;
    r.id = id->get<std::string>();
    auto now = nowDateTime();
    const Json* when = field(json, "when", isText);
    // A time that is missing or cannot be parsed falls back to now, and `first` below falls back
    // to `when`; a damaged date does not cost the report.
    r.when = when ? parseIsoDateTime(when->get<std::string>()).value_or(now) : now;
    if (const Json* kind = field(json, "kind", isText)) r.kind = kind->get<std::string>();
    if (const Json* message = field(json, "message", isText)) r.message = message->get<std::string>();
    if (const Json* stack = field(json, "stack", isText)) r.stack = stack->get<std::string>();
    const Json* first = field(json, "first", isText);
    r.first = first ? parseIsoDateTime(first->get<std::string>()).value_or(r.when) : r.when;
    // Read as a double so that both 2 and 2.0 are accepted.
    if (const Json* count = field(json, "count", isNumber)) r.count = int(count->get<double>());
    if (const Json* context = field(json, "context", isObject)) r.context = *context;
    return r;
}

// The keys must stay the ones `fromJson` reads, since `write` stores this object and `pending`
// loads it again.
Json CrashReport::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["kind"] = kind;
    j["message"] = message;
    j["stack"] = stack;
    j["when"] = formatLocalDateTime(when);
    j["first"] = formatLocalDateTime(first);
    j["count"] = count;
    j["context"] = context;
    return j;
}

// Two reports count as the same error when kind, message and the first five non-blank stack lines
// agree. Lines are trimmed first, so "  #0 run+0x10 " equals "#0 run+0x10", and a difference from
// the sixth such line on is ignored. Times, count and context play no part.
std::string CrashReport::fingerprint() const {
    std::string out = kind + "\n" + message + "\n";
    std::istringstream lines(stack);
    std::string line;
    int kept = 0;
    while (kept < 5 && std::getline(lines, line)) {
        line = trim(line);
        if (line.empty()) continue;
        out += (kept ? "\n" : "") + line;
        ++kept;
    }
    return out;
}

// Occurrences and the first time appear only for a repeated error. Context strings are shown
// without quotes, other values as JSON.
std::string CrashReport::preview() const {
    std::string out = "kind: " + kind + "\nwhen: " + formatLocalDateTime(when) + "\n";
    if (count > 1) out += "occurrences: " + std::to_string(count) + "\nfirst: " + formatLocalDateTime(first) + "\n";
    for (auto it = context.begin(); it != context.end(); ++it)
        out += it.key() + ": " + (it->is_string() ? it->get<std::string>() : it->dump()) + "\n";
    out += "\n" + message + "\n";
    if (!stack.empty()) out += "\n" + stack + "\n";
    return out;
}

CrashReportService& CrashReportService::instance() {
    static CrashReportService service;
    return service;
}

// Runs on each access, so the folder is created again if it was deleted and its mode is set back
// to owner-only. Errors are not reported here; the file operations that follow fail instead.
fs::path CrashReportService::reportsFolder() {
    fs::path dir = folder.empty() ? project::AppDataDir::dirNow("reports") : folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

// Meant to be called once: a second call would wrap the hooks of the first, and each error would
// be recorded twice.
void CrashReportService::install() {
    appVersion = "1.0.0";
    platform = "linux";
    auto& hooks = pyrane::core::errorHooks();
    auto previousFramework = hooks.onFrameworkError;
    hooks.onFrameworkError = [this, previousFramework](const pyrane::core::FrameworkErrorDetails& d) {
        // Nothing may escape from an error hook, and the earlier hook below has to run even if
        // recording fails.
        try {
            Json context = {{"library", d.library}};
            if (!d.description.empty()) context["while"] = d.description;
            capture(pyrane::core::describe(d.error), d.stack.empty() ? currentStack() : d.stack, "error", context);
        } catch (...) {
        }
        if (previousFramework) previousFramework(d);
    };
    auto previousUncaught = hooks.onUncaughtError;
    hooks.onUncaughtError = [this, previousUncaught](std::exception_ptr error, const std::string& stack) {
        try {
            capture(pyrane::core::describe(error), stack.empty() ? currentStack() : stack, "crash");
        } catch (...) {
        }
        // Recording does not mark the error as handled; that answer is left to the earlier hook,
        // or is false without one.
        return previousUncaught ? previousUncaught(error, stack) : false;
    };
}

// Each call builds a task that waits for the one before it. `write` reads the folder and then
// changes it, so two overlapping writes could miss each other's report or lose a count.
pyrane::core::Task<> CrashReportService::capture(std::string message, std::optional<std::string> stack,
                                                  std::string kind, Json context) {
    auto previous = chain_;
    // The lambda captures nothing and takes everything as parameters. Those are copied into the
    // coroutine's frame, whereas captures would die with the temporary lambda while the task is
    // still waiting.
    chain_ = [](CrashReportService* self, pyrane::core::Task<> before, std::string m, std::string s, std::string k,
                Json c) -> pyrane::core::Task<> {
        try {
            co_await before;
        } catch (...) {
        }
        try {
            self->write(m, s, k, c);
        } catch (...) {
            // A report that cannot be written is lost; the chain goes on.
        }
    }(this, previous, std::move(message), stack.value_or(""), std::move(kind), std::move(context));
    // Handing back the new end of the chain lets a caller await its own report being written.
    return chain_;
}

void CrashReportService::write(const std::string& message, const std::string& stack, const std::string& kind,
                               const Json& given) {
    fs::path dir = reportsFolder();
    // Read before anything is written, since `pending` deletes temporary files it finds.
    auto reports = pending();
    auto now = nowDateTime();
    // Two captures in one microsecond still get their own ids.
    long long micros = std::max<long long>(now.time_since_epoch().count(), lastId_ + 1);
    lastId_ = micros;
    char hex[32];
    // The id is also the file name. Hexadecimal digits alone always pass the check in `discard`;
    // 255, for example, gives "ff".
    std::snprintf(hex, sizeof hex, "%llx", micros);
    CrashReport report;
    report.id = hex;
    report.kind = kind;
    // Masking comes before the fingerprint: the stored reports hold masked texts, so an unmasked
    // one would not match them.
    report.message = maskSecretText(message);
    report.stack = maskSecretText(stack);
    report.when = report.first = now;
    report.context = Json{{"app_version", appVersion}, {"platform", platform}};
    // Given entries are added last, so a key such as "platform" replaces the value set above.
    for (auto it = given.begin(); it != given.end(); ++it)
        report.context[it.key()] = it->is_string() ? Json(maskSecretText(it->get<std::string>())) : *it;
    std::string print = report.fingerprint();
    // A repeat updates the existing file under its old id and keeps its `first` time, message and
    // context; the new id is then unused.
    for (auto& existing : reports) {
        if (existing.fingerprint() != print) continue;
        existing.count += 1;
        existing.when = now;
        writeReportFile(dir / (existing.id + ".json"), existing.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
    // Checked after the search for a repeat, so a full folder still counts known errors. With nine
    // reports stored a tenth is added; with ten, a new error is dropped and the old ones stay.
    if (reports.size() >= kMaxPendingReports) return;
    writeReportFile(dir / (report.id + ".json"), report.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Reading also tidies up: leftover temporary files and reports that are too large or malformed are
// deleted on the way, so they do not take up one of the few places.
std::vector<CrashReport> CrashReportService::pending() {
    fs::path dir = reportsFolder();
    std::vector<fs::path> files;
    std::error_code ec;
    // The error code overloads do not throw; a folder that cannot be opened gives an empty list.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        auto name = path.filename().string();
        if (name.ends_with(".json.tmp")) {
            fs::remove(path, ec);  // left by an interrupted write
            continue;
        }
        if (name.ends_with(".json") && it->is_regular_file(ec)) files.push_back(path);
    }
    // Directory order is unspecified. The names are rising numbers in hexadecimal, so sorting by
    // name puts the oldest first as long as they have the same number of digits.
    std::sort(files.begin(), files.end());
    std::vector<CrashReport> reports;
    for (const auto& path : files) {
        std::error_code sizeError;
        auto size = fs::file_size(path, sizeError);
        try {
            // The size is checked before reading so that a huge file is never loaded; exactly 1
            // MiB still passes. The throw leads to the removal below, as does a wrong type found
            // by `fromJson`.
            if (sizeError || size > kMaxReportFileBytes) throw std::runtime_error("damaged");
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (!in.good() && !in.eof()) throw std::runtime_error("unreadable");
            if (auto report = CrashReport::fromJson(pyrane::util::parseJson(text))) reports.push_back(*report);
        } catch (const std::exception&) {
            std::error_code removeError;
            fs::remove(path, removeError);
        }
    }
    return reports;
}

// Leaves the stored file alone whatever the answer; deleting it after a true result is up to the
// caller, as in `sendAll`.
pyrane::core::Task<bool> CrashReportService::send(CrashReport report) {
    Json body = Json::object();
    body["kind"] = report.kind;
    body["message"] = report.message;
    body["stack"] = report.stack;
    body["count"] = report.count;
    body["first"] = formatLocalDateTime(report.first);
    body["app_version"] = appVersion;
    body["platform"] = platform;
    body["context"] = report.context;
    pyrane::client::http::RunClient client({.connectLimit = 8s});
    std::string url = account::BackendConfig::endpoint("/diagnostics/report");
    auto sending = client.send({.method = "POST", .url = url, .headers = ai::backendHeaders(), .body = body.dump(-1, ' ', false, Json::error_handler_t::replace),
                                .headLimit = 20s});
    auto answer = co_await sending;
    ai::logRefused(answer, url);
    co_return answer.ok();
}

// Sends one report at a time. A refused one stays on disk for a later attempt and does not stop
// the rest. The list is taken by value because it has to outlive the suspensions in the loop.
pyrane::core::Task<int> CrashReportService::sendAll(std::vector<CrashReport> reports) {
    int sent = 0;
    for (const auto& report : reports) {
        auto sending = send(report);
        if (co_await sending) {
            ++sent;
            discard(report.id);
        }
    }
    co_return sent;
}

void CrashReportService::discard(const std::string& id) {
    // Only a plain file name inside the folder; an id never names a path.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return;
    // A file that is already gone is no error, so discarding twice does no harm.
    std::error_code ec;
    fs::remove(reportsFolder() / (id + ".json"), ec);
}

void CrashReportService::discardAll() {
    // Relies on each file being named after the id stored inside it, as `write` does.
    for (const auto& report : pending()) discard(report.id);
}

}  // namespace talvo::service::diagnostics

#include <dlfcn.h>

#include <boost/stacktrace.hpp>

namespace talvo::service::diagnostics {

std::string currentStack() {
    std::string out;
    auto trace = boost::stacktrace::stacktrace();
    // Frame 0 is this function, so the walk starts at 1 and the printed numbers are shifted back
    // to begin at #0.
    for (std::size_t i = 1; i < trace.size(); ++i) {
        const auto& frame = trace[i];
        Dl_info info{};
        auto address = reinterpret_cast<std::uintptr_t>(frame.address());
        std::string name = frame.name();
        // Function and offset survive address randomisation; the raw address does not.
        if (name.empty() || !dladdr(frame.address(), &info) || !info.dli_saddr) {
            // Without a known symbol start there is no stable offset, so only the name is printed,
            // or "?" if that is missing too.
            out += "#" + std::to_string(i - 1) + " " + (name.empty() ? "?" : name) + "\n";
            continue;
        }
        char offset[32];
        // The distance from the start of the symbol: a frame at 0x5034 in a function starting at
        // 0x5000 gives "+0x34". It stays the same wherever the library is loaded, which lets
        // fingerprints match between runs.
        std::snprintf(offset, sizeof offset, "+0x%zx", std::size_t(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
        out += "#" + std::to_string(i - 1) + " " + name + offset + "\n";
    }
    return out;
}

}  // namespace talvo::service::diagnostics
