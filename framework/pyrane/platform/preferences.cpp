/*
 * Keeps preferences in a map in memory and mirrors the whole map to a JSON file. open() fills the
 * map once; after that the getters read only memory, and a setter changes the map first and then
 * has save() rewrite the file through writeFileAtomic(). That function prepares a complete
 * temporary file beside the target and renames it into place, so a reader sees the old content or
 * the new, not a part of either.
 */
#include "pyrane/platform/preferences.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace pyrane::platform {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path supportRoot() { return fs::path(g_get_user_data_dir()) / kApplicationId; }

std::function<int(const fs::path& target)> atomicWriteFault;

fs::path followLinks(const fs::path& path) {
    fs::path at = path;
    // The limit ends a loop of links; what is returned then may still be a link, which
    // writeFileAtomic() tests for.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
        fs::path next = fs::read_symlink(at, ec);
        if (ec) return at;
        // A relative link is read from the folder that holds it.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at;
}

std::expected<void, WriteFailure> writeFileAtomic(const fs::path& path, std::string_view bytes) {
    const fs::path target = followLinks(path);
    auto failed = [](const fs::path& where, int code) {
        return std::unexpected(WriteFailure{where.string() + ": " + std::strerror(code), code});
    };
    // Still a link: a loop, or a chain too long to follow; the link is not replaced.
    std::error_code linkEc;
    if (fs::is_symlink(fs::symlink_status(target, linkEc))) return failed(path, ELOOP);
    // The temporary file sits in the target's own folder because rename() cannot cross file
    // systems.
    fs::path tmp = target;
    tmp += ".tmp";
    // O_NOFOLLOW makes the open fail when the temporary name is itself a link, instead of
    // truncating the file behind it.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return failed(tmp, errno);
    // Held while it is written: a start that clears leftover temporary files passes a live one by.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // The replacement keeps the permission bits of the file it replaces (a private file stays private).
    struct stat existing {};
    // 07777 strips the file type from st_mode and leaves the permission bits. Without a regular
    // file at the target, the mode the temporary file already has stands.
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
    // Asked once the temporary file exists, so an injected failure goes through the same clean-up
    // as a real one.
    if (const int injected = atomicWriteFault ? atomicWriteFault(target) : 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return failed(tmp, injected);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered: if 4096 of 5000 are taken, the next turn
        // offers the remaining 904 from offset 4096. A call interrupted by a signal is simply
        // repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first, since close() and unlink() may overwrite it.
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return failed(tmp, e);
        }
        done += static_cast<std::size_t>(n);
    }
    // The bytes must reach the device before the rename; otherwise a power loss could leave the
    // target's name on an incomplete file.
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return failed(tmp, e);
    }
    // close() can still report a delayed write error, so the target is not replaced until it
    // succeeds. The descriptor is not closed a second time on failure.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return failed(tmp, e);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return failed(target, e);
    }
    // The rename itself reaches the device only with its folder.
    fs::path folder = target.parent_path();
    // A bare file name has an empty parent, which stands for the working directory.
    if (folder.empty()) folder = ".";
    // The new content is already in place here, so a folder that cannot be opened or flushed does
    // not turn the write into a failure.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

namespace {

constexpr int kMaxDepth = 8;

std::optional<PreferenceValue> fromJson(const json& v) {
    switch (v.type()) {
        case json::value_t::boolean: return PreferenceValue(v.get<bool>());
        case json::value_t::number_integer: return PreferenceValue(v.get<std::int64_t>());
        // The parser gives non-negative integers this type, so an ordinary 5 arrives here. Values
        // above INT64_MAX, such as 9223372036854775808, are dropped rather than wrapped to a
        // negative number.
        case json::value_t::number_unsigned: {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return PreferenceValue(static_cast<std::int64_t>(u));
        }
        case json::value_t::number_float: return PreferenceValue(v.get<double>());
        case json::value_t::string: return PreferenceValue(v.get<std::string>());
        case json::value_t::array: {
            std::vector<std::string> list;
            for (auto& item : v) {
                // One item that is not a string drops the whole list; an empty array is kept as an
                // empty list.
                if (!item.is_string()) return std::nullopt;
                list.push_back(item.get<std::string>());
            }
            return PreferenceValue(std::move(list));
        }
        default: return std::nullopt;
    }
}

json toJson(const PreferenceValue& v) {
    return std::visit([](const auto& x) { return json(x); }, v);
}

// Reads the file into `out`; answers an error text when it is unreadable or not a preferences object.
std::optional<std::string> readInto(const fs::path& file, std::map<std::string, PreferenceValue>& out) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return ec.message();
    // Checked before reading, so an oversized file is not pulled into memory.
    if (size > kPreferencesMaxBytes) return "file too large";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string("cannot open: ") + std::strerror(errno);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return "read failed";
    json doc;
    try {
        doc = json::parse(buffer.str(), [](int depth, json::parse_event_t, json&) {
            // Throwing from the callback stops the parse at once, and the catch below turns it
            // into the error text. Returning true keeps each parsed value.
            if (depth > kMaxDepth) throw std::runtime_error("nesting too deep");
            return true;
        });
    } catch (const std::exception& e) {
        return e.what();
    }
    if (!doc.is_object()) return "not a JSON object";
    for (auto& [key, value] : doc.items()) {
        // A value of an unknown kind is dropped; the rest of the file still counts.
        if (auto v = fromJson(value)) out.emplace(key, std::move(*v));
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::shared_ptr<PreferencesStore>, std::string> PreferencesStore::open(fs::path file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(file.parent_path().string() + ": " + ec.message());
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<PreferencesStore> store(new PreferencesStore(file));
    if (!fs::exists(file, ec)) return store;
    if (auto problem = readInto(file, store->values_)) {
        store->values_.clear();
        fs::path aside = file;
        aside += ".corrupt";
        // The rename replaces an earlier ".corrupt" file, so only the latest one is kept. If it
        // fails, the unreadable file stays until a later save replaces it.
        fs::rename(file, aside, ec);
        if (ec)
            g_warning("Preferences file %s is unreadable (%s) and could not be moved aside (%s); starting with defaults",
                      file.c_str(), problem->c_str(), ec.message().c_str());
        else
            g_warning("Preferences file %s is unreadable (%s); moved it to %s and started with defaults",
                      file.c_str(), problem->c_str(), aside.c_str());
    }
    return store;
}

std::expected<std::shared_ptr<PreferencesStore>, std::string> PreferencesStore::openDefault() {
    return open(supportRoot() / kPreferencesFileName);
}

template <class T>
static std::optional<T> pick(const std::map<std::string, PreferenceValue>& values, const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    // The stored type must match exactly: a number asked for as a string gives nothing, the same
    // answer as for an absent key.
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
}

std::optional<std::string> PreferencesStore::getString(const std::string& key) const { return pick<std::string>(values_, key); }
std::optional<bool> PreferencesStore::getBool(const std::string& key) const { return pick<bool>(values_, key); }
std::optional<std::int64_t> PreferencesStore::getInt(const std::string& key) const { return pick<std::int64_t>(values_, key); }
std::optional<double> PreferencesStore::getDouble(const std::string& key) const {
    if (auto d = pick<double>(values_, key)) return d;
    // A real written without a fraction in the file, such as 2, is loaded as an integer; without
    // this step it would read as missing.
    if (auto i = pick<std::int64_t>(values_, key)) return static_cast<double>(*i);
    return std::nullopt;
}
std::optional<std::vector<std::string>> PreferencesStore::getStringList(const std::string& key) const {
    return pick<std::vector<std::string>>(values_, key);
}
bool PreferencesStore::contains(const std::string& key) const { return values_.contains(key); }

bool PreferencesStore::setString(const std::string& key, std::string value) { return set(key, std::move(value)); }
bool PreferencesStore::setBool(const std::string& key, bool value) { return set(key, value); }
bool PreferencesStore::setInt(const std::string& key, std::int64_t value) { return set(key, value); }
bool PreferencesStore::setDouble(const std::string& key, double value) { return set(key, value); }
bool PreferencesStore::setStringList(const std::string& key, std::vector<std::string> value) {
    return set(key, std::move(value));
}

bool PreferencesStore::set(const std::string& key, PreferenceValue value) {
    values_[key] = std::move(value);
    return save();
}

bool PreferencesStore::setAll(std::vector<std::pair<std::string, PreferenceValue>> entries) {
    // When a key occurs twice in `entries`, the later value wins.
    for (auto& [key, value] : entries) values_[key] = std::move(value);
    return save();
}

bool PreferencesStore::remove(const std::string& key) {
    // Removing an absent key counts as success and leaves the file alone.
    if (values_.erase(key) == 0) return true;
    return save();
}

bool PreferencesStore::save() const {
    json doc = json::object();
    for (auto& [key, value] : values_) {
        // A non-finite real has no JSON form; it is kept for the run only.
        if (auto* d = std::get_if<double>(&value); d && !std::isfinite(*d)) continue;
        doc[key] = toJson(value);
    }
    // With the replace handler, invalid UTF-8 is written as replacement characters instead of
    // making dump() throw; the map keeps the original bytes.
    auto written = writeFileAtomic(file_, doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    if (!written) g_warning("Could not write preferences: %s", written.error().what.c_str());
    return written.has_value();
}

}  // namespace pyrane::platform
