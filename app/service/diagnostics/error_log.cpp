/*
 * Keeps a small file of the errors one run reports, with secrets masked. installErrorFileDump
 * opens the file, writes a header and puts two lambdas in front of the error hooks; both hold the
 * same Dump, so framework and uncaught errors share one counter and one mutex. Each error goes
 * through writeEntry, which masks the description and the stack before writeAll sends them out. A
 * failure while logging stays here, and the hook that was set before still runs.
 */
#include "service/diagnostics/error_log.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "bloc/editor/date_time.hpp"
#include "pyrane/core/errors.hpp"
#include "service/account/backend_config.hpp"

namespace talvo::service::diagnostics {

namespace {

struct Dump {
    int fd = -1;
    // Counts entries taken, even if their write fails; read and raised only under the mutex.
    int entries = 0;
    std::mutex mutex;
};

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    // write may take only part of the text: with 100 bytes left and 60 taken, the next turn sends
    // the last 40.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed entry is lost, nothing more
        p += n;
        left -= std::size_t(n);
    }
}

void writeEntry(Dump& dump, const char* source, const std::string& text, const std::string& stack) {
    // The lock is held through the write, so entries from two threads neither mix nor share a
    // number.
    std::lock_guard lock(dump.mutex);
    if (dump.entries >= kMaxErrorLogEntries) return;
    int number = ++dump.entries;
    std::string entry = "\n--- [" + std::to_string(number) + "] " + source + " @ " +
                        bloc::editor::formatLocalDateTime(bloc::editor::nowDateTime(), ' ') + " ---\n" +
                        maskSecretText(text) + "\n" + maskSecretText(stack) + "\n";
    writeAll(dump.fd, entry);
}

bool isValueChar(char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '&' && c != '"' && c != '\''; }

// Replaces what follows each `marker` up to the end of its value.
void maskAfter(std::string& text, const std::string& marker, bool caseless) {
    std::size_t at = 0;
    while (true) {
        std::size_t found = std::string::npos;
        for (std::size_t i = at; i + marker.size() <= text.size(); ++i) {
            bool same = caseless ? g_ascii_strncasecmp(text.c_str() + i, marker.c_str(), marker.size()) == 0
                                 : text.compare(i, marker.size(), marker) == 0;
            if (same) {
                found = i;
                break;
            }
        }
        if (found == std::string::npos) return;
        std::size_t start = found + marker.size(), end = start;
        while (end < text.size() && isValueChar(text[end])) ++end;
        // A value that the held-token pass already turned into three stars is left as it is.
        if (end > start && text.compare(start, end - start, "***") != 0) text.replace(start, end - start, "***");
        at = start + 3;
    }
}

void replaceAll(std::string& text, const std::string& what) {
    if (what.empty()) return;
    // The search resumes after the three stars, so the loop ends even if the text sought is itself
    // made of stars.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
        text.replace(at, what.size(), "***");
}

}  // namespace

std::string errorLogPath() { return std::string(g_get_tmp_dir()) + "/talvo_ui_errors.log"; }

std::string maskSecretText(std::string text) {
    if (auto token = account::AuthToken::current()) {
        replaceAll(text, *token);
        replaceAll(text, account::encodeUriComponent(*token));
    }
    // Matched in any case and inside longer words too: "Access_Token=abc&x=1" becomes
    // "Access_Token=***&x=1".
    maskAfter(text, "token=", true);
    maskAfter(text, "Bearer ", true);
    return text;
}

bool installErrorFileDump(const std::string& path) {
    // No link is followed and only this user's regular file is used: the temporary folder is shared.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    // The test is on the open descriptor, not the path, so it describes the very file that gets
    // written.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    std::string header = "=== sesja " + bloc::editor::formatLocalDateTime(bloc::editor::nowDateTime(), ' ') + " ===\n";
    if (::write(fd, header.data(), header.size()) != ssize_t(header.size())) {
        ::close(fd);
        return false;
    }
    // The dump lives as long as the hooks, that is the process.
    auto dump = std::make_shared<Dump>();
    dump->fd = fd;
    auto& hooks = pyrane::core::errorHooks();
    auto previousFramework = hooks.onFrameworkError;
    // The earlier hook is copied in and called after the entry; the catch keeps a logging error
    // from skipping it.
    hooks.onFrameworkError = [dump, previousFramework](const pyrane::core::FrameworkErrorDetails& details) {
        try {
            writeEntry(*dump, "framework", details.description, details.stack);
        } catch (...) {
        }
        if (previousFramework) previousFramework(details);
    };
    auto previousUncaught = hooks.onUncaughtError;
    hooks.onUncaughtError = [dump, previousUncaught](std::exception_ptr error, const std::string& stack) {
        try {
            writeEntry(*dump, "uncaught", pyrane::core::describe(error), stack);
        } catch (...) {
        }
        // The earlier hook's answer is the result; with no earlier hook it is false.
        return previousUncaught ? previousUncaught(error, stack) : false;
    };
    return true;
}

}  // namespace talvo::service::diagnostics
