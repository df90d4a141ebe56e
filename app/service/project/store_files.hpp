#pragma once
// The file steps the small stores share: bounded reads, strict parsing, compact writing, all queued
// per target behind the atomic writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pyrane/core/task.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::project::store {

namespace fs = std::filesystem;
using json::Json;
using pyrane::core::Task;

// No store file comes near this; a bigger one reads as broken, without being loaded.
inline constexpr std::uintmax_t kMaxStoreBytes = 8u << 20;
// Nesting beyond this is refused before the parser recurses.
inline constexpr std::size_t kMaxStoreDepth = 32;

// The file's bytes; none when it does not exist. Throws when it cannot be read or is too large.
std::optional<std::string> readText(const fs::path& file, std::uintmax_t limit = kMaxStoreBytes);
// Removes a regular file that no one holds a lock on (an atomic write holds its temporary file's);
// whether it went.
bool removeIfUnheld(const fs::path& file);
// Strict parse of a store file (throws json::DecodeError).
Json parse(std::string_view text);
// Compact UTF-8; invalid UTF-8 in texts is replaced rather than failing the write.
std::string dump(const Json& value);

// The store file `name` of the data folder; none when the folder cannot be made.
std::optional<fs::path> fileNamed(std::string_view name);

// Queued behind the other steps of the same file; the file work runs on a worker.
Task<std::optional<std::string>> readQueued(fs::path file, std::uintmax_t limit = kMaxStoreBytes);
Task<> removeQueued(fs::path file);
// Whether a store file's text is one this version reads whole.
using Readable = std::function<bool(std::string_view text)>;
// Writes `bytes` over the store file, or removes it when there are none, as one step of its
// queue. A file there that `readable` refuses, that cannot be read or that is no file is first
// renamed aside as it is (its name followed by ".unreadable"); when that fails nothing is written.
Task<> replaceKeeping(fs::path file, std::optional<std::string> bytes, Readable readable);
// The same, in a step of the file's queue already running.
void replaceKeepingNow(const fs::path& file, const std::optional<std::string>& bytes, const Readable& readable);

// Completes like `task` but never fails: a failure gives `fallback`.
template <class T>
Task<T> orElse(Task<T> task, T fallback) {
    try {
        co_return co_await task;
    } catch (...) {
    }
    co_return fallback;
}
Task<> swallow(Task<> task);

}  // namespace talvo::project::store
