#include "service/project/project_store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "pyrane/platform/preferences.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/store_files.hpp"

namespace talvo::project {

namespace {

using pyrane::core::runInBackground;

// Recovery copies already looked at in this process, so the check costs one read per file.
std::set<std::string>& checkedCopies() {
    static std::set<std::string> checked;
    return checked;
}

// The text of a document, or why there is none.
std::expected<std::string, ProjectLoadError> readDocumentText(const fs::path& file, std::uintmax_t limit) {
    try {
        auto text = store::readText(file, limit);
        if (!text) return std::unexpected(ProjectLoadError::missing);
        return std::move(*text);
    } catch (...) {
        return std::unexpected(ProjectLoadError::unreadable);
    }
}

Task<ProjectLoad> readDocument(fs::path file) {
    try {
        auto read = serialised<std::expected<std::string, ProjectLoadError>>(file, [file] {
            return runInBackground([file] { return readDocumentText(file, kMaxProjectBytes); });
        });
        auto text = co_await read;
        if (!text) co_return std::unexpected(text.error());
        auto decoding = ProjectStore::decode(std::move(*text));
        auto tree = co_await decoding;
        if (!tree) co_return std::unexpected(ProjectLoadError::damaged);
        std::optional<ProjectSnapshot> snapshot;
        try {
            snapshot = ProjectSnapshot::fromJson(*tree);
        } catch (const ProjectVersionException&) {
            co_return std::unexpected(ProjectLoadError::newerVersion);
        } catch (...) {
            co_return std::unexpected(ProjectLoadError::damaged);
        }
        // Freeing a large tree takes tens of milliseconds; a thread of its own does it, away from
        // the UI thread and from any event loop.
        try {
            std::thread([gone = std::move(*tree)]() mutable { gone = json::Json(); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: it is freed here, the document stays read.
        }
        co_return std::move(*snapshot);
    } catch (...) {
    }
    co_return std::unexpected(ProjectLoadError::unreadable);
}

// Whether the file exists but cannot be read as a document of this version.
Task<bool> unreadable(fs::path file) {
    auto reading = readDocument(std::move(file));
    auto read = co_await reading;
    co_return !read && read.error() != ProjectLoadError::missing;
}

std::mutex& keptAsideLock() {
    static std::mutex m;
    return m;
}
std::optional<fs::path>& keptAside() {
    static std::optional<fs::path> path;
    return path;
}

// A recovery copy this version cannot read (a newer editor's, or a damaged one) is renamed aside
// before the first write over it, so the next autosave does not destroy it.
Task<> setAsideIfUnreadable(fs::path file) {
    if (!checkedCopies().insert(detail::laneKey(file)).second) co_return;
    auto checking = unreadable(file);
    const bool broken = co_await checking;
    if (!broken) co_return;
    fs::path aside = file;
    aside += kUnreadableSuffix;
    auto moving = store::swallow(serialised<void>(file, [file, aside] {
        return runInBackground([file, aside] {
            std::error_code ec;
            fs::rename(file, aside, ec);
            json::logLine(ec ? "recovery copy " + file.string() + " cannot be read nor set aside: " + ec.message()
                             : "recovery copy " + file.string() + " cannot be read; kept as " + aside.string());
            if (!ec) {
                std::lock_guard lock(keptAsideLock());
                keptAside() = aside;
            }
        });
    }));
    co_await moving;
}

// This session's recovery copy in one data folder, and the lock that shows it is held.
struct Claim {
    fs::path file;
    bool othersLive = false;  // another session held a copy when this one was taken
    int lock = -1;          // open for the session's life; none without locks or without a copy
    std::error_code cannotKeep;  // why no copy can be kept there; none when one can
    bool told = false;
};

std::mutex& claimsLock() {
    static std::mutex m;
    return m;
}
std::map<std::string, Claim>& claims() {
    static std::map<std::string, Claim> byFolder;
    return byFolder;
}

constexpr int kMaxCopies = 64;
constexpr std::string_view kPidPrefix = "autosave-pid-";

fs::path copyNumbered(const fs::path& dir, int n) {
    return n == 1 ? dir / kRecoveryFile : dir / ("autosave-" + std::to_string(n) + ".json");
}

std::optional<long> numberIn(std::string_view text) {
    long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The number of a recovery copy's name: 1 for "autosave.json", n for "autosave-<n>.json".
std::optional<int> copyNumberOf(std::string_view name) {
    if (name == kRecoveryFile) return 1;
    if (!name.starts_with("autosave-") || !name.ends_with(".json")) return std::nullopt;
    auto n = numberIn(name.substr(9, name.size() - 9 - 5));
    if (!n || *n < 2 || *n > kMaxCopies) return std::nullopt;
    return static_cast<int>(*n);
}

// The process of a pid-named copy, "autosave-pid-<pid>.json".
std::optional<pid_t> copyPidOf(std::string_view name) {
    if (!name.starts_with(kPidPrefix) || !name.ends_with(".json")) return std::nullopt;
    auto n = numberIn(name.substr(kPidPrefix.size(), name.size() - kPidPrefix.size() - 5));
    if (!n || *n <= 0) return std::nullopt;
    return static_cast<pid_t>(*n);
}

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

fs::path lockFileOf(const fs::path& copy) {
    fs::path lock = copy;
    lock += ".lock";
    return lock;
}

enum class Locked { got, held, noLocks, failed };

// Takes the lock of a copy without waiting; `fd` keeps it when got.
Locked lockCopy(const fs::path& copy, int& fd, int& error) {
    fd = ::open(lockFileOf(copy).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno;
        return Locked::failed;
    }
    const int locked = ProjectStore::lockSeam ? ProjectStore::lockSeam(fd) : (::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno);
    if (locked == 0) return Locked::got;
    ::close(fd);
    fd = -1;
    error = locked;
    return locked == EWOULDBLOCK ? Locked::held : Locked::noLocks;
}

void removeLeftover(const fs::path& file) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec)) && store::removeIfUnheld(file))
        json::logLine("removed the leftover " + file.string());
}

// Takes this session's copy in `dir`: the lowest-numbered copy a session that ended without
// closing left (so each start restores one of them), else the lowest-numbered free name. Without
// locks on the file system the copy is named after the process. Temporary files of copies no live
// session holds are removed on the way.
Claim claimIn(const fs::path& dir) {
    std::vector<int> left;
    std::set<int> withTmp, locks;
    std::vector<std::pair<fs::path, pid_t>> pidCopies;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        const bool tmp = name.ends_with(".tmp");
        if (tmp) name.resize(name.size() - 4);
        const bool lock = name.ends_with(".lock");
        if (lock) name.resize(name.size() - 5);
        if (auto n = copyNumberOf(name)) {
            if (tmp) withTmp.insert(*n);
            else if (lock) locks.insert(*n);
            else left.push_back(*n);
        } else if (auto pid = copyPidOf(name)) {
            if (!tmp && !lock) pidCopies.emplace_back(dir / name, *pid);
            else if (*pid != ::getpid() && !processAlive(*pid)) removeLeftover(it->path());
        }
    }
    std::sort(left.begin(), left.end());
    std::vector<int> order = left;
    for (int n = 1; n <= kMaxCopies; ++n)
        if (!std::binary_search(left.begin(), left.end(), n)) order.push_back(n);
    Claim claim;
    for (int n : order) {
        const fs::path copy = copyNumbered(dir, n);
        int fd = -1, error = 0;
        const Locked locked = lockCopy(copy, fd, error);
        if (locked == Locked::held) {
            claim.othersLive = true;
            continue;
        }
        if (locked == Locked::failed) {
            // A read-only or full folder: the copy there can still be read, not kept.
            claim.file = copyNumbered(dir, 1);
            claim.cannotKeep = std::error_code(error, std::generic_category());
            return claim;
        }
        if (locked == Locked::noLocks) break;
        fs::path tmp = copy;
        tmp += ".tmp";
        removeLeftover(tmp);
        claim.file = copy;
        claim.lock = fd;
        // The temporary files of the other copies left unheld go too; a lock held by another
        // process is a session running beside this one.
        std::set<int> others = withTmp;
        others.insert(locks.begin(), locks.end());
        for (int other : others) {
            if (other == n) continue;
            const fs::path otherCopy = copyNumbered(dir, other);
            int otherFd = -1, otherError = 0;
            const Locked otherLocked = lockCopy(otherCopy, otherFd, otherError);
            if (otherLocked == Locked::held) claim.othersLive = true;
            if (otherLocked != Locked::got) continue;
            fs::path otherTmp = otherCopy;
            otherTmp += ".tmp";
            removeLeftover(otherTmp);
            ::close(otherFd);
        }
        return claim;
    }
    // No locks here: a copy of this process's own, or one a process that has ended left.
    const fs::path mine = dir / (std::string(kPidPrefix) + std::to_string(::getpid()) + ".json");
    claim.file = mine;
    for (const auto& [copy, pid] : pidCopies) {
        if (pid == ::getpid()) continue;
        if (processAlive(pid)) claim.othersLive = true;
        else if (!fs::exists(claim.file, ec)) ::rename(copy.c_str(), mine.c_str());
    }
    return claim;
}

Claim& claimFor(const fs::path& dir) {
    const std::string key = dir.string();
    std::lock_guard lock(claimsLock());
    auto& all = claims();
    if (auto it = all.find(key); it != all.end()) return it->second;
    return all.emplace(key, claimIn(dir)).first->second;
}

// Said once a session: no data folder can be made at all.
bool& toldNoFolder() {
    static bool told = false;
    return told;
}

// The first failure to keep the copy is what the session is told.
void noteCannotKeep(const std::error_code& cause) {
    try {
        Claim& claim = claimFor(AppDataDir::dirNow());
        std::lock_guard lock(claimsLock());
        if (!claim.cannotKeep) claim.cannotKeep = cause;
    } catch (...) {
    }
}

}  // namespace

std::function<int(int fd)> ProjectStore::lockSeam;

std::optional<fs::path> ProjectStore::recoveryFile() {
    try {
        return claimFor(AppDataDir::dirNow()).file;
    } catch (...) {
        return std::nullopt;
    }
}

Task<> ProjectStore::claimRecoveryFile() {
    return runInBackground([] { (void)recoveryFile(); });
}

std::optional<std::error_code> ProjectStore::takeCannotKeep() {
    try {
        const fs::path dir = AppDataDir::dirNow();
        Claim& claim = claimFor(dir);
        std::lock_guard lock(claimsLock());
        if (!claim.cannotKeep || claim.told) return std::nullopt;
        claim.told = true;
        return claim.cannotKeep;
    } catch (const std::filesystem::filesystem_error& e) {
        if (std::exchange(toldNoFolder(), true)) return std::nullopt;
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

bool ProjectStore::othersLive() {
    try {
        Claim& claim = claimFor(AppDataDir::dirNow());
        std::lock_guard lock(claimsLock());
        return claim.othersLive;
    } catch (...) {
        return true;  // nothing is known: nothing is taken for left over
    }
}

Task<> ProjectStore::removeLeftoverTemporaries(std::vector<fs::path> projects) {
    return runInBackground([projects = std::move(projects)] {
        // A save in progress holds its temporary file under a lock and is passed by.
        for (const auto& p : projects) {
            fs::path tmp = pyrane::platform::followLinks(p);
            tmp += ".tmp";
            removeLeftover(tmp);
        }
    });
}

void ProjectStore::releaseRecoveryFile() {
    std::lock_guard lock(claimsLock());
    for (auto& [folder, claim] : claims())
        if (claim.lock >= 0) ::close(claim.lock);
    claims().clear();
}

fs::path ProjectStore::backupPathFor(const fs::path& path) {
    // Beside the file a link names, as that is the file a save replaces.
    fs::path backup = pyrane::platform::followLinks(path);
    backup += "~";
    return backup;
}

Task<std::string> ProjectStore::encode(const ProjectSnapshot& snapshot) {
    // The snapshot shares the holders' lists, which are never changed in place: the worker reads
    // them as they are, and a large timeline costs the UI thread nothing but the copy of a few
    // pointers.
    return runInBackground([snapshot] { return store::dump(snapshot.toJson()); });
}

Task<std::optional<json::Json>> ProjectStore::decode(std::string text) {
    return runInBackground([text = std::move(text)]() -> std::optional<json::Json> {
        try {
            if (text.size() > kMaxProjectBytes) return std::nullopt;
            auto tree = json::parse(text, kMaxProjectDepth);
            if (!tree.is_object()) return std::nullopt;
            return tree;
        } catch (...) {
            return std::nullopt;
        }
    });
}

Task<> ProjectStore::save(ProjectSnapshot snapshot, std::optional<fs::path> backupPath) {
    try {
        auto file = recoveryFile();
        if (file) {
            auto checking = setAsideIfUnreadable(*file);
            co_await checking;
        }
        // Following a link asks the file system: a worker does it.
        std::optional<fs::path> backup;
        if (backupPath) {
            auto resolving = runInBackground([path = *backupPath] { return backupPathFor(path); });
            backup = co_await resolving;
        }
        if (snapshot.isEmpty()) {
            if (file) {
                auto removing = store::swallow(store::removeQueued(*file));
                co_await removing;
            }
            if (backup) {
                auto removing = store::swallow(store::removeQueued(*backup));
                co_await removing;
            }
            co_return;
        }
        auto encoding = encode(snapshot);
        std::string text = co_await encoding;
        // The backup is written even when the recovery copy could not be.
        if (file) {
            try {
                auto writing = AppDataDir::writeAtomic(*file, text);
                co_await writing;
            } catch (const std::system_error& e) {
                noteCannotKeep(e.code());
            } catch (...) {
            }
        }
        if (backup) {
            auto writing = store::swallow(AppDataDir::writeAtomic(*backup, std::move(text)));
            co_await writing;
        }
    } catch (...) {
    }
}

Task<ProjectSaved> ProjectStore::saveTo(fs::path path, ProjectSnapshot snapshot) {
    std::error_code failure;
    try {
        auto encoding = encode(snapshot);
        std::string text = co_await encoding;
        auto writing = AppDataDir::writeAtomic(std::move(path), std::move(text));
        co_await writing;
        co_return ProjectSaved{};
    } catch (const std::system_error& e) {
        failure = e.code();
    } catch (...) {
        failure = std::make_error_code(std::errc::io_error);
    }
    co_return std::unexpected(failure);
}

Task<ProjectLoad> ProjectStore::load() {
    auto file = recoveryFile();
    if (!file) co_return std::unexpected(ProjectLoadError::missing);
    auto reading = readDocument(*file);
    auto snapshot = co_await reading;
    if (snapshot) {
        checkedCopies().insert(detail::laneKey(*file));
    } else if (snapshot.error() != ProjectLoadError::missing) {
        auto checking = setAsideIfUnreadable(*file);
        co_await checking;
    }
    co_return snapshot;
}

Task<ProjectLoad> ProjectStore::loadFrom(fs::path path) { return readDocument(std::move(path)); }

Task<> ProjectStore::clear() {
    auto file = recoveryFile();
    if (!file) return Task<>::completed();
    return store::swallow(store::removeQueued(*file));
}

std::optional<fs::path> ProjectStore::takeKeptAside() {
    std::lock_guard lock(keptAsideLock());
    return std::exchange(keptAside(), std::nullopt);
}

Task<> ProjectStore::setAsideIncomplete() {
    auto file = recoveryFile();
    if (!file) return Task<>::completed();
    fs::path aside = *file;
    aside += kIncompleteSuffix;
    return store::swallow(serialised<void>(*file, [file = *file, aside] {
        return runInBackground([file, aside] {
            std::error_code ec;
            const bool copied = fs::copy_file(file, aside, fs::copy_options::skip_existing, ec);
            if (ec) json::logLine("recovery copy " + file.string() + " could not be kept aside: " + ec.message());
            else if (copied) json::logLine("recovery copy " + file.string() + " restored in part; kept as " + aside.string());
        });
    }));
}

Task<> ProjectStore::clearBackup(fs::path path) {
    try {
        auto resolving = runInBackground([path] { return backupPathFor(path); });
        auto backup = co_await resolving;
        auto removing = store::swallow(store::removeQueued(backup));
        co_await removing;
    } catch (...) {
    }
}

}  // namespace talvo::project
