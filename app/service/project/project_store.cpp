#include "service/project/project_store.hpp"

#include <mutex>
#include <set>
#include <utility>
#include <thread>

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

}  // namespace

std::optional<fs::path> ProjectStore::recoveryFile() { return store::fileNamed(kRecoveryFile); }

fs::path ProjectStore::backupPathFor(const fs::path& path) {
    fs::path backup = path;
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
        if (snapshot.isEmpty()) {
            if (file) {
                auto removing = store::swallow(store::removeQueued(*file));
                co_await removing;
            }
            if (backupPath) {
                auto removing = store::swallow(store::removeQueued(backupPathFor(*backupPath)));
                co_await removing;
            }
            co_return;
        }
        auto encoding = encode(snapshot);
        std::string text = co_await encoding;
        // The backup is written even when the recovery copy could not be.
        if (file) {
            auto writing = store::swallow(AppDataDir::writeAtomic(*file, text));
            co_await writing;
        }
        if (backupPath) {
            auto writing = store::swallow(AppDataDir::writeAtomic(backupPathFor(*backupPath), std::move(text)));
            co_await writing;
        }
    } catch (...) {
    }
}

Task<bool> ProjectStore::saveTo(fs::path path, ProjectSnapshot snapshot) {
    try {
        auto encoding = encode(snapshot);
        std::string text = co_await encoding;
        auto writing = AppDataDir::writeAtomic(std::move(path), std::move(text));
        co_await writing;
        co_return true;
    } catch (...) {
    }
    co_return false;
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

Task<> ProjectStore::clearBackup(fs::path path) { return store::swallow(store::removeQueued(backupPathFor(path))); }

}  // namespace talvo::project
