#pragma once
// Small platform services: handing an address or a file to the desktop's opener, the (absent)
// platform media library, and the default folder of new exports. Each reaches the platform only
// through the replaceable lookups below, so tests can stand in for it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"

namespace talvo::platform {

enum class TargetPlatform { linuxDesktop };

// Bounds of reading the user-directories file: anything larger is read only this far.
inline constexpr std::size_t kUserDirsMaxBytes = 64 * 1024;
inline constexpr std::size_t kUserDirsMaxLines = 1024;

struct PlatformLookups {
    static std::function<TargetPlatform()> targetOf;
    // Starts the program detached with exactly these arguments; answers whether it started.
    static std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> spawn;
    static std::function<std::optional<std::string>(const std::string& name)> envOf;
    // The lines of a text file, or none when it does not exist or cannot be read.
    static std::function<std::optional<std::vector<std::string>>(const std::string& path)> readLinesOf;
    static std::function<bool(const std::string& path)> dirExistsOf;
};

class SystemOpener {
public:
    // Only absolute http and https addresses are handed on; anything else answers false.
    static pyrane::core::Task<bool> openUrl(std::string url);
    // Only absolute paths are handed on, so nothing reaches the opener as a scheme or an option.
    static pyrane::core::Task<bool> openPath(std::string path);
};

class MediaLibrary {
public:
    // Nothing to publish into on this platform.
    static pyrane::core::Task<> publish(std::string path);
    static bool outputIsPrivate() { return false; }
};

class ExportLocation {
public:
    // The user's videos folder from the user-directories file, else the home folder.
    static pyrane::core::Task<std::filesystem::path> videosDir();
};

namespace detail {
bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments);
std::optional<std::vector<std::string>> readLinesBounded(const std::string& path);
bool isWebAddress(const std::string& url);
}  // namespace detail

}  // namespace talvo::platform
