#pragma once
// Reads and writes project documents: the recovery copy "autosave.json" in the data folder, project
// files the user names, and the "~" backup beside a project file. Never throws: failures read as
// none, false or nothing written.
#include <cstdint>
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
// Beyond either, a document reads as none.
inline constexpr std::uintmax_t kMaxProjectBytes = std::uintmax_t{256} << 20;
inline constexpr std::size_t kMaxProjectDepth = 64;

class ProjectStore {
public:
    // The recovery copy, and the backup beside `backupPath` when given. An empty snapshot deletes
    // both instead. A recovery copy this version cannot read is first moved aside, never overwritten.
    static Task<> save(ProjectSnapshot snapshot, std::optional<fs::path> backupPath = std::nullopt);
    static Task<bool> saveTo(fs::path path, ProjectSnapshot snapshot);
    static Task<std::optional<ProjectSnapshot>> load();
    static Task<std::optional<ProjectSnapshot>> loadFrom(fs::path path);
    static Task<> clear();
    static Task<> clearBackup(fs::path path);
    static fs::path backupPathFor(const fs::path& path);

    // The document text, tree and text both made on a worker.
    static Task<std::string> encode(const ProjectSnapshot& snapshot);
    // The parsed object, on a worker; none for anything but a JSON object within the limits.
    static Task<std::optional<json::Json>> decode(std::string text);
    // The recovery copy's file; none when the data folder cannot be made.
    static std::optional<fs::path> recoveryFile();
};

}  // namespace talvo::project
