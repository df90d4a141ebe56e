#pragma once
// Reads and writes project documents: the session's recovery copy in the data folder, project
// files the user names, and the "~" backup beside a project file. Never throws: a failed load
// answers why, other failures read as none, false or nothing written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/project/project_snapshot.hpp"

namespace talvo::project {

namespace fs = std::filesystem;
using pyrane::core::Task;

inline constexpr std::string_view kRecoveryFile = "autosave.json";
inline constexpr std::string_view kUnreadableSuffix = ".unreadable";
// Beside the recovery copy: a copy the editor restored without all of it, kept as it was.
inline constexpr std::string_view kIncompleteSuffix = ".incomplete";
// Beyond either, a document reads as none.
inline constexpr std::uintmax_t kMaxProjectBytes = std::uintmax_t{256} << 20;
inline constexpr std::size_t kMaxProjectDepth = 64;

// Why a document could not be opened; the file itself is left as it was.
enum class ProjectLoadError {
    missing,       // no file there (for the recovery copy: nothing to restore)
    unreadable,    // there, but not readable: permissions, a folder, an I/O error, over the size limit
    damaged,       // read, but not a project document (not JSON, cut short, wrong shapes)
    newerVersion,  // a document of a newer version of the editor
};
using ProjectLoad = std::expected<ProjectSnapshot, ProjectLoadError>;
// A project file written, or the system's reason why not.
using ProjectSaved = std::expected<void, std::error_code>;

class ProjectStore {
public:
    // The recovery copy, and the backup beside `backupPath` when given. An empty snapshot deletes
    // both instead. A recovery copy this version cannot read is first moved aside, never overwritten.
    static Task<> save(ProjectSnapshot snapshot, std::optional<fs::path> backupPath = std::nullopt);
    static Task<ProjectSaved> saveTo(fs::path path, ProjectSnapshot snapshot);
    // The recovery copy; one this version cannot read is set aside (see save). With no data
    // folder the copy reads as missing.
    static Task<ProjectLoad> load();
    static Task<ProjectLoad> loadFrom(fs::path path);
    static Task<> clear();
    static Task<> clearBackup(fs::path path);
    // Keeps the recovery copy byte for byte beside itself before anything is written over it; an
    // earlier copy kept so stays.
    static Task<> setAsideIncomplete();
    // The file an unreadable recovery copy was renamed to since the last call, once.
    static std::optional<fs::path> takeKeptAside();
    // The "~" backup beside the file `path` names once its links are followed (asks the file system).
    static fs::path backupPathFor(const fs::path& path);

    // The document text, tree and text both made on a worker.
    static Task<std::string> encode(const ProjectSnapshot& snapshot);
    // The parsed object, on a worker; none for anything but a JSON object within the limits.
    static Task<std::optional<json::Json>> decode(std::string text);
    // This session's recovery copy; none when the data folder cannot be made. A session holds a
    // lock on its copy ("<copy>.lock"), so sessions side by side keep copies of their own:
    // "autosave.json", "autosave-2.json", ... A start takes the lowest-numbered copy that a session
    // which ended without closing left, else the lowest free name; without locks on the file
    // system, a copy named after the process ("autosave-pid-<pid>.json"). Taken on first use.
    static std::optional<fs::path> recoveryFile();
    // The same taken on a worker, so later calls on the UI thread find it made.
    static Task<> claimRecoveryFile();
    // Why the recovery copy cannot be kept (a read-only or full folder, no folder), once a session.
    static std::optional<std::error_code> takeCannotKeep();
    // Whether another session held its copy when this session's was taken.
    static bool othersLive();
    // Removes "<project>.tmp" beside each project file (links followed) that no save holds.
    static Task<> removeLeftoverTemporaries(std::vector<fs::path> projects);
    // Lets every copy this process holds go, as a session that ended does (for tests).
    static void releaseRecoveryFile();
    // For tests: takes the place of flock(fd, LOCK_EX | LOCK_NB); answers 0 or the errno.
    static std::function<int(int fd)> lockSeam;
};

}  // namespace talvo::project
