#pragma once
// The application data folder, where every persistent file of the application lives, and the one
// way to replace a file there: the atomic write. Writes and read-modify-write steps of one target
// run one after another (the file work on a background worker), so two never share the ".tmp" name.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pyrane/core/task.hpp"

namespace talvo::project {

namespace fs = std::filesystem;
using pyrane::core::Task;

class AppDataDir {
public:
    // The desktop's support root; replaceable, asked again on every call. An empty path means the
    // platform names none, which fails `dir` and `file`.
    static std::function<fs::path()> supportRoot;

    // The data folder (support root + "/talvo"), or its sub-folder, created with its parents.
    static Task<fs::path> dir(std::optional<std::string> sub = std::nullopt);
    // A file directly in the data folder; the folder is created, the file is not.
    static Task<fs::path> file(std::string name);
    // Synchronous forms for the background steps of the stores.
    static fs::path dirNow(const std::optional<std::string>& sub = std::nullopt);
    static fs::path fileNow(std::string_view name);

    // Replace the file's content: "<file>.tmp", flushed, renamed over the target, folder flushed.
    // Failures reach the caller; a folder that does not exist is not created.
    static Task<> writeAtomic(fs::path file, std::string text);
    static Task<> writeAtomicBytes(fs::path file, std::string bytes);
};

namespace detail {
// The lane of one target: a map from absolute path to the last queued step.
struct Lanes {
    struct Tail {
        std::uint64_t id = 0;
        Task<> done;
    };
    std::map<std::string, Tail> tails;
    std::uint64_t next = 0;
};
Lanes& lanes();
std::string laneKey(const fs::path& target);
// Synchronous atomic replacement; throws std::system_error with the errno on failure.
void replaceFile(const fs::path& file, std::string_view bytes);
}  // namespace detail

// Runs `step` after every step queued earlier for the same target has finished (failed ones too)
// and answers its result. Runs on the UI thread; `step` may hand its file work to a worker.
template <class T>
Task<T> serialised(fs::path target, std::function<Task<T>()> step) {
    auto& lanes = detail::lanes();
    const std::string key = detail::laneKey(target);
    Task<> before;
    if (auto it = lanes.tails.find(key); it != lanes.tails.end()) before = it->second.done;
    pyrane::core::Completer<> mine;
    const std::uint64_t id = ++lanes.next;
    lanes.tails[key] = {id, mine.task()};
    if (before.valid()) co_await before;  // a lane's completion never fails
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    try {
        auto running = step();
        if constexpr (std::is_void_v<T>) {
            co_await running;
            value = true;
        } else {
            value = co_await running;
        }
    } catch (...) {
        error = std::current_exception();
    }
    auto& after = detail::lanes();
    if (auto it = after.tails.find(key); it != after.tails.end() && it->second.id == id) after.tails.erase(it);
    mine.complete();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace talvo::project
