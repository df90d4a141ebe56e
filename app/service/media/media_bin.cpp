/*
 * Finds the commands that start ffmpeg and ffprobe and remembers each after its first look-up. A
 * getter takes the mutex and, on an empty slot, has a prefix chosen and its bin folder tested for
 * a regular file of that name. Without such a file the bare name is the answer, which leaves the
 * search to PATH. Later changes to the environment have no effect until the slots are reset.
 */
#include "service/media/media_bin.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#ifndef TALVO_FFMPEG_FALLBACK_PREFIXES
#define TALVO_FFMPEG_FALLBACK_PREFIXES ""
#endif

namespace talvo::media {
namespace {

struct Commands {
    std::mutex mutex;
    std::optional<std::string> ffmpeg;
    std::optional<std::string> ffprobe;
};
Commands& commands() {
    static Commands c;
    return c;
}

const std::string& resolved(std::optional<std::string>& slot, std::string_view name) {
    std::lock_guard lock(commands().mutex);
    if (!slot) slot = MediaBin::_bin(name);  // a throwing look-up leaves the slot empty for the next read
    return *slot;
}

// A build setting, ":"-separated; empty by default.
std::vector<std::string> fallbackPrefixes() {
    std::vector<std::string> out;
    std::string_view all = TALVO_FFMPEG_FALLBACK_PREFIXES;
    while (!all.empty()) {
        auto colon = all.find(':');
        // With no colon left, npos makes substr take the rest. Empty parts are skipped, so
        // "/a::/b" gives /a and /b.
        auto part = all.substr(0, colon);
        if (!part.empty()) out.emplace_back(part);
        if (colon == std::string_view::npos) break;
        all.remove_prefix(colon + 1);
    }
    return out;
}

}  // namespace

std::string MediaBin::resolveBin(std::string_view name, const std::function<bool(const std::string&)>& exists,
                                 const std::optional<std::string>& prefix) {
    if (!prefix || prefix->empty()) return std::string(name);
    std::string candidate = *prefix + "/bin/" + std::string(name);
    if (exists(candidate)) return candidate;
    return std::string(name);
}

std::optional<std::string> MediaBin::_defaultPrefix() {
    // A prefix from the environment is returned without testing its folder, and the fallbacks are
    // then not tried.
    if (const char* env = std::getenv("TALVO_FFMPEG_PREFIX"); env && *env) return std::string(env);
    for (const auto& prefix : fallbackPrefixes()) {
        std::string bin = prefix + "/bin";
        struct stat st{};
        if (::stat(bin.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return prefix;
            continue;
        }
        // A missing folder moves on to the next prefix; other errors throw, so a folder that
        // cannot be tested is not taken for a missing one.
        if (errno != ENOENT && errno != ENOTDIR)
            throw std::filesystem::filesystem_error("cannot test the tool folder", bin,
                                                    std::error_code(errno, std::generic_category()));
    }
    return std::nullopt;
}

std::string MediaBin::_bin(std::string_view name) {
    auto regularFile = [](const std::string& path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    return resolveBin(name, regularFile, _defaultPrefix());
}

const std::string& MediaBin::ffmpeg() { return resolved(commands().ffmpeg, "ffmpeg"); }
const std::string& MediaBin::ffprobe() { return resolved(commands().ffprobe, "ffprobe"); }

void MediaBin::resetForTests() {
    // ffmpeg() and ffprobe() hand out references into these slots, so none may be held across this
    // call.
    std::lock_guard lock(commands().mutex);
    commands().ffmpeg.reset();
    commands().ffprobe.reset();
}

}  // namespace talvo::media
