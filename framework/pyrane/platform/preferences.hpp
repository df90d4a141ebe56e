#pragma once
// The user's key-value preferences store: one JSON file in the application's support folder, read
// once at open and rewritten atomically on every change. The framework's keys and the editor's
// typed preferences share it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pyrane::platform {

// The desktop's per-user application support folder: the application id under XDG_DATA_HOME.
std::filesystem::path supportRoot();
inline constexpr const char* kApplicationId = "app.talvo.editor";
inline constexpr const char* kPreferencesFileName = "preferences.json";
// The largest preferences file read; a bigger one is treated as corrupt.
inline constexpr std::uintmax_t kPreferencesMaxBytes = 4u << 20;

using PreferenceValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

class PreferencesStore {
public:
    // Opens the store at `file` (its folder is created when missing). A missing file is an empty
    // store; an unreadable or corrupt one is moved aside (".corrupt" appended), logged, and the
    // store starts empty. Fails only when the folder cannot be created.
    static std::expected<std::shared_ptr<PreferencesStore>, std::string> open(std::filesystem::path file);
    // The store in the support folder.
    static std::expected<std::shared_ptr<PreferencesStore>, std::string> openDefault();

    std::optional<std::string> getString(const std::string& key) const;
    std::optional<bool> getBool(const std::string& key) const;
    std::optional<std::int64_t> getInt(const std::string& key) const;
    std::optional<double> getDouble(const std::string& key) const;  // integers read as reals too
    std::optional<std::vector<std::string>> getStringList(const std::string& key) const;
    bool contains(const std::string& key) const;

    // Each setter answers whether the file was written; the value stays in force for the run either way.
    bool setString(const std::string& key, std::string value);
    bool setBool(const std::string& key, bool value);
    bool setInt(const std::string& key, std::int64_t value);
    bool setDouble(const std::string& key, double value);
    bool setStringList(const std::string& key, std::vector<std::string> value);
    // Several keys in one write of the file.
    bool setAll(std::vector<std::pair<std::string, PreferenceValue>> entries);
    bool remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

private:
    explicit PreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}
    bool set(const std::string& key, PreferenceValue value);
    bool save() const;

    std::filesystem::path file_;
    std::map<std::string, PreferenceValue> values_;
};

// Why an atomic write failed: the file it stopped at with the system's text, and the errno.
struct WriteFailure {
    std::string what;
    int code = 0;
};

// Replaces `target` by `bytes`: the temporary file `target` + ".tmp", flushed to the device, renamed
// over the target, then the folder flushed. A `target` that is a symbolic link is followed first, so
// the file it names is replaced and the link stays (a loop of links fails). The target's permission bits are kept. Fails
// (leaving the target untouched and no temporary file) when any step fails.
std::expected<void, WriteFailure> writeFileAtomic(const std::filesystem::path& target, std::string_view bytes);

// The file a path names once its symbolic links are followed (at most 40 in a row, as the kernel
// does); the path itself when it is no link. A link to nothing gives the path it points at.
std::filesystem::path followLinks(const std::filesystem::path& path);

// A seam for tests: when set, it is asked before each write of a temporary file and answers the
// errno that write fails with (0 lets it run), as a full or read-only device would.
extern std::function<int(const std::filesystem::path& target)> atomicWriteFault;

}  // namespace pyrane::platform
