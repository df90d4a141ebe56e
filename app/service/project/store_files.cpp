/*
 * Does the file work under the stores: bounded reads, strict parsing, removal of unlocked files,
 * and replacement that first moves an unreadable file aside. The queued functions run their work
 * on a background worker as one serialised step for the path. readText and replaceKeepingNow work
 * at once on the calling thread, so they suit code already inside such a step. An absent file is
 * reported as none, while failed reads and replacements throw.
 */
#include "service/project/store_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "pyrane/platform/preferences.hpp"
#include "service/project/app_data_dir.hpp"

namespace talvo::project::store {

std::optional<std::string> readText(const fs::path& file, std::uintmax_t limit) {
    // Not blocking: a FIFO or a device there would otherwise wait for a writer for good.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message below may change errno.
        const int e = errno;
        // Only a missing file or folder on the path counts as absent. Other errors, such as denied
        // access, throw, so an existing file is not mistaken for none.
        if (e == ENOENT || e == ENOTDIR) return std::nullopt;
        throw std::system_error(e, std::generic_category(), file.string());
    }
    // Closes the descriptor on each way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), file.string());
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(file.string() + ": not a regular file");
    // A file that says it is too large is refused unread.
    if (static_cast<std::uintmax_t>(st.st_size) > limit) throw std::runtime_error(file.string() + ": too large");
    // Read at most one byte past the limit, whatever the file claims its size is.
    std::string text;
    char chunk[64 * 1024];
    // Goes on when the size equals the limit, since only another read tells the end of the file
    // from further bytes. A file of exactly `limit` bytes then ends at n == 0 and is accepted.
    while (text.size() <= limit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), file.string());
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    if (text.size() > limit) throw std::runtime_error(file.string() + ": too large");
    return text;
}

// Gives false for a link, for anything but a regular file, and for a file locked elsewhere; the
// lock attempt does not wait.
bool removeIfUnheld(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool unheld = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The name is removed while this lock is still held, so no one else can take the lock between
    // the test and the removal.
    const bool removed = unheld && ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
}

Json parse(std::string_view text) {
    // Repeats the size check because the text need not come from readText with its default limit.
    if (text.size() > kMaxStoreBytes) json::fail(json::kRoot, "document too large");
    return json::parse(text, kMaxStoreDepth);
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<fs::path> fileNamed(std::string_view name) {
    try {
        return AppDataDir::fileNow(name);
    } catch (...) {
        return std::nullopt;
    }
}

Task<std::optional<std::string>> readQueued(fs::path file, std::uintmax_t limit) {
    return serialised<std::optional<std::string>>(
        file, [file, limit] { return pyrane::core::runInBackground([file, limit] { return readText(file, limit); }); });
}

// The error code is dropped, so an absent file or a failed removal still completes normally.
Task<> removeQueued(fs::path file) {
    return serialised<void>(file, [file] {
        return pyrane::core::runInBackground([file] {
            std::error_code ec;
            fs::remove(file, ec);
        });
    });
}

// The order matters: the old file is judged, then renamed if need be, and only then is the new one
// written. A failed rename throws before anything is overwritten.
void replaceKeepingNow(const fs::path& named, const std::optional<std::string>& bytes, const Readable& readable) {
    // A store file that is a link stands for the file it names: that one is checked and replaced.
    const fs::path file = pyrane::platform::followLinks(named);
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    if (fs::exists(status)) {
        bool keep = false;
        try {
            // Something there that is no regular file yields no text and is therefore kept aside
            // without being opened.
            const auto text = fs::is_regular_file(status) ? readText(file) : std::nullopt;
            keep = !text || !readable(*text);
        } catch (...) {
            keep = true;
        }
        if (keep) {
            // An earlier file kept aside stays: the next free name is taken.
            fs::path aside = file;
            aside += ".unreadable";
            // For a.json the names tried are a.json.unreadable, then a.json.unreadable.1, .2 and
            // so on, with .999 the last. Looking at the link itself makes a dangling link count as
            // a taken name.
            for (int n = 1; fs::exists(fs::symlink_status(aside, ec)) && n < 1000; ++n) {
                aside = file;
                aside += ".unreadable." + std::to_string(n);
            }
            fs::rename(file, aside, ec);
            if (ec) {
                json::logLine("store " + file.string() + " cannot be read nor kept aside (" + ec.message() + "); not written over");
                throw std::runtime_error(file.string() + ": cannot be kept aside");
            }
            json::logLine("store " + file.string() + " cannot be read; kept as " + aside.string());
        }
    }
    if (bytes) project::detail::replaceFile(file, *bytes);
    else fs::remove(file, ec);
}

Task<> replaceKeeping(fs::path file, std::optional<std::string> bytes, Readable readable) {
    // The inner function takes its own copies, since it runs on a worker apart from the queued
    // function that starts it.
    return serialised<void>(file, [file, bytes = std::move(bytes), readable = std::move(readable)] {
        return pyrane::core::runInBackground([file, bytes, readable] { replaceKeepingNow(file, bytes, readable); });
    });
}

Task<> swallow(Task<> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

}  // namespace talvo::project::store
