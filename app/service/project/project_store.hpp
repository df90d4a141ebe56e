#pragma once
// Reads and writes project documents: the recovery copy "autosave.json" in the data folder, project
// files the user names, and the "~" backup beside a project file. Never throws: a failed load
// answers why, other failures read as none, false or nothing written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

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

class ProjectStore {
public:
    // The recovery copy, and the backup beside `backupPath` when given. An empty snapshot deletes
    // both instead. A recovery copy this version cannot read is first moved aside, never overwritten.
    static Task<> save(ProjectSnapshot snapshot, std::optional<fs::path> backupPath = std::nullopt);
    static Task<bool> saveTo(fs::path path, ProjectSnapshot snapshot);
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
    static fs::path backupPathFor(const fs::path& path);

    // The document text, tree and text both made on a worker.
    static Task<std::string> encode(const ProjectSnapshot& snapshot);
    // The parsed object, on a worker; none for anything but a JSON object within the limits.
    static Task<std::optional<json::Json>> decode(std::string text);
    // The recovery copy's file; none when the data folder cannot be made.
    static std::optional<fs::path> recoveryFile();
};

}  // namespace talvo::project
