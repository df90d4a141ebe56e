#pragma once
// The media storage panel without the toolkit: which names count as media, the one-level folder
// listing (run on a worker) and the panel's favourites, selection and latest listing.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyrane::core {
class EventLoop;
}
namespace talvo::platform {
class AppPreferences;
}

namespace talvo::ui::editor {

inline constexpr std::size_t kStorageListCap = 1000;
inline constexpr int kStorageHeaderHeight = 28;
inline constexpr int kStorageFavouritesMax = 168;

// True when the name has a "." that is not its last character and the text after the last "."
// is one of the panel's video, sound or image extensions, in any case.
bool isStorageMedia(std::string_view name);

// The last segment of a path, a trailing "/" ignored.
std::string storageDisplayName(std::string_view path);

// The media files lying directly in `folder`, sorted by lower-case name in character-code order.
// Entries are examined with lstat relative to the folder and never opened: links, FIFOs, sockets,
// devices and sub-folders are skipped. Reading stops once `cap` files are kept. A folder that is
// missing, unreadable or no folder gives an empty list. Safe off the UI thread.
std::vector<std::string> listMedia(const std::string& folder, std::size_t cap = kStorageListCap);

struct StorageState {
    std::vector<std::string> favourites;
    std::optional<std::string> selected;
    bool listing = false;                // a listing of the selected folder is running
    std::vector<std::string> files;      // the latest answered listing
};

// The favourites and the listing of the selected folder. Listings run on a worker and come back
// through `loop`; an answer for a folder selected before the latest selection is dropped.
class MediaStorageModel {
public:
    using Lister = std::function<std::vector<std::string>(const std::string& folder)>;
    // Favourites are read from `preferences` (none without one or without its store) and written
    // back after each change; without a store they last as long as the model.
    MediaStorageModel(std::shared_ptr<platform::AppPreferences> preferences, pyrane::core::EventLoop& loop,
                      Lister lister = {});
    ~MediaStorageModel();
    MediaStorageModel(const MediaStorageModel&) = delete;
    MediaStorageModel& operator=(const MediaStorageModel&) = delete;

    const StorageState& state() const { return state_; }
    void onChange(std::function<void()> changed) { changed_ = std::move(changed); }

    // The first favourite becomes the selection (once, when there is one).
    void start();
    void select(const std::string& path);
    // Appends the path unless it is a favourite already; selects it in every case.
    void addFolder(const std::string& path);
    void removeFolder(const std::string& path);

private:
    void persist();
    void changed();
    std::shared_ptr<platform::AppPreferences> preferences_;
    pyrane::core::EventLoop& loop_;
    Lister lister_;
    StorageState state_;
    std::uint64_t generation_ = 0;
    bool started_ = false;
    std::function<void()> changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo::ui::editor
