/*
 * Locates the data folder and replaces files in it. Lookups run at once on the calling thread, and
 * the task forms turn an exception into a failed task. Writes pass through `serialised`, which
 * waits for earlier steps of the same target, and then run `replaceFile` on a background worker.
 */
#include "service/project/app_data_dir.hpp"

#include <stdexcept>
#include <system_error>

#include "pyrane/platform/preferences.hpp"

namespace talvo::project {

std::function<fs::path()> AppDataDir::supportRoot = [] { return pyrane::platform::supportRoot(); };

namespace detail {

Lanes& lanes() {
    static Lanes instance;
    return instance;
}

// Gives spellings of one path the same lane: "/a/./b/../c" becomes "/a/c". Links are not resolved,
// so a link and its target have separate lanes.
std::string laneKey(const fs::path& target) {
    std::error_code ec;
    auto abs = fs::absolute(target, ec);
    return (ec ? target : abs).lexically_normal().string();
}

void replaceFile(const fs::path& file, std::string_view bytes) {
    auto written = pyrane::platform::writeFileAtomic(file, bytes);
    if (!written) throw std::system_error(written.error().code, std::generic_category(), written.error().what);
}

}  // namespace detail

fs::path AppDataDir::dirNow(const std::optional<std::string>& sub) {
    // An unset function counts as no folder instead of throwing `bad_function_call`.
    fs::path root = supportRoot ? supportRoot() : fs::path();
    if (root.empty()) throw std::runtime_error("no application support folder");
    fs::path folder = root / "talvo";
    if (sub) folder /= *sub;
    fs::create_directories(folder);  // throws filesystem_error
    return folder;
}

fs::path AppDataDir::fileNow(std::string_view name) { return dirNow() / fs::path(name); }

Task<fs::path> AppDataDir::dir(std::optional<std::string> sub) {
    try {
        return Task<fs::path>::fromValue(dirNow(sub));
    } catch (...) {
        return Task<fs::path>::fromError(std::current_exception());
    }
}

Task<fs::path> AppDataDir::file(std::string name) {
    try {
        return Task<fs::path>::fromValue(fileNow(name));
    } catch (...) {
        return Task<fs::path>::fromError(std::current_exception());
    }
}

Task<> AppDataDir::writeAtomic(fs::path file, std::string text) { return writeAtomicBytes(std::move(file), std::move(text)); }

Task<> AppDataDir::writeAtomicBytes(fs::path file, std::string bytes) {
    // The step can start after this call has returned, so it owns its path and bytes.
    return serialised<void>(file, [file, bytes = std::move(bytes)]() {
        return pyrane::core::runInBackground([file, bytes] { detail::replaceFile(file, bytes); });
    });
}

}  // namespace talvo::project
