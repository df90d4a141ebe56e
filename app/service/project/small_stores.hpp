#pragma once
// The small lists that outlive an editing session, each in its own file of the data folder: recent
// and pinned projects with their thumbnails, the clip clipboard, saved effect chains and export
// presets. Every operation is asynchronous, never fails, and gives the empty value on any failure.
// Every file is replaced atomically; the recent and pinned lists stay bare arrays.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/effect_chain_preset.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"
#include "pyrane/core/task.hpp"
#include "service/project/export_preset.hpp"

namespace talvo::project {

namespace fs = std::filesystem;
using pyrane::core::Task;
using Paths = std::vector<std::string>;

inline constexpr std::size_t kRecentLimit = 8;
inline constexpr const char* kRecentFile = "recent_projects.json";
inline constexpr const char* kPinnedFile = "pinned_projects.json";
inline constexpr const char* kClipboardFile = "clipboard.json";
inline constexpr const char* kEffectChainsFile = "effect_chains.json";
// Where a chains file that cannot be read is kept before the first write over it.
inline constexpr const char* kEffectChainsAside = "effect_chains.json.unreadable";
inline constexpr const char* kExportPresetsFile = "export_presets.json";

// 40 lower-case hexadecimal digits of the SHA-1 of the path's bytes.
std::string thumbKeyFor(const std::string& path);
Paths addRecent(const Paths& paths, const std::string& path);
Paths keepExisting(const Paths& paths, const std::function<bool(const std::string&)>& exists);
Paths togglePinned(const Paths& paths, const std::string& path);
Paths orderForDisplay(const Paths& pinned, const Paths& recent);

class RecentProjectsStore {
public:
    static Task<Paths> load();
    static Task<> save(Paths paths);
    static Task<> add(std::string path);
    static Task<> remove(std::string path);
    static Task<Paths> loadPinned();
    static Task<> savePinned(Paths paths);
    static Task<Paths> togglePin(std::string path);

    static Task<fs::path> thumbFile(std::string path);
    static Task<> saveThumb(std::string path, std::string pngBytes);
    static Task<std::optional<fs::path>> findThumb(std::string path);
};

using bloc::editor::timeline::TimelineClip;

std::string encodeClipboard(const std::vector<TimelineClip>& clips);
// Not an array, invalid JSON or a clip the reader refuses: empty. Elements that are not objects are skipped.
std::vector<TimelineClip> decodeClipboard(std::string_view text);

class ClipboardStore {
public:
    // The latest save wins: saves of the file run in the order they were asked for.
    static Task<> save(std::vector<TimelineClip> clips);
    static Task<std::vector<TimelineClip>> load();
};

using ChainPresets = std::vector<bloc::editor::EffectChainPreset>;

// What a read of the chains file found: no file, a list, or a file that cannot be read (broken,
// truncated, of a newer version, or with one preset that does not read).
enum class StoreFile { missing, read, unreadable };
struct ChainPresetsRead {
    StoreFile file = StoreFile::missing;
    ChainPresets presets;
};
// The reading of a chains file's text (none: no file).
ChainPresetsRead decodeChainPresets(const std::optional<std::string>& text);

class EffectChainPresetStore {
public:
    static Task<> save(ChainPresets presets);
    static Task<ChainPresets> load();
    static Task<> clear();
    static Task<ChainPresetsRead> read();
    // Reads the file again and writes `change` of what it holds (an empty list removes the file),
    // after the steps queued before it; a file that cannot be read is first renamed to
    // kEffectChainsAside, so nothing in it is lost. Completes with the list now stored; fails when
    // the file cannot be written or kept aside.
    static Task<ChainPresets> change(std::function<ChainPresets(ChainPresets)> change);
};

class ExportPresetsStore {
public:
    static Task<> save(std::vector<ExportPreset> presets);
    static Task<std::vector<ExportPreset>> load();
    static Task<> clear();
};

namespace detail {
// {"version": 1, key: [elements]} of a wrapped store, and its strict reading (throws).
std::string wrapList(std::string_view key, Json elements);
// The elements of the list `key`: none when the text is not an object; an absent list is empty.
// Throws when the list or an element is not of the right type.
std::optional<Json> unwrapList(std::string_view text, std::string_view key);
// The same, none also for a version newer than this one writes.
std::optional<Json> unwrapCurrentList(std::string_view text, std::string_view key);
// Whether the text is a wrapped list of this version whose every element reads as an R.
template <class R>
bool readsWhole(std::string_view text, std::string_view key) {
    try {
        auto list = unwrapCurrentList(text, key);
        if (!list) return false;
        const auto at = json::kRoot.child(key);
        for (std::size_t i = 0; i < list->size(); ++i) (void)R::fromJson((*list)[i], at.item(i));
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace detail

}  // namespace talvo::project
