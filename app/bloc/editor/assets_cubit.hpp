#pragma once
// The media bin's records: its items and its flat folders.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

using json::Json;

struct MediaItem {
    std::string id;
    std::string name;
    bool isVideo = true;
    std::optional<std::string> path;
    std::string duration = "--:--";
    std::optional<std::string> thumbnailPath;
    std::vector<std::int32_t> tags;  // a set, in the order the tags were added
    std::int32_t rating = 0;         // 0..5, 0 = none
    std::optional<std::string> folderId;

    struct Changes {
        std::optional<std::string> name;
        std::optional<std::vector<std::int32_t>> tags;
        std::optional<std::int32_t> rating;
        std::optional<std::string> folderId;
        std::optional<std::string> thumbnailPath;
        bool clearFolder = false;
    };
    MediaItem copyWith(const Changes& c) const;

    Json toJson() const;
    // Needs a text "id" and "name"; throws json::DecodeError otherwise.
    static MediaItem fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const MediaItem&) const = default;
};

struct BinFolder {
    std::string id;
    std::string name;

    Json toJson() const;
    static BinFolder fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const BinFolder&) const = default;
};

using MediaItems = std::shared_ptr<const std::vector<MediaItem>>;
using BinFolders = std::shared_ptr<const std::vector<BinFolder>>;

enum class AssetTab { media, effects, audio, transitions, notes };
enum class BinSort { added, name, rating };
// "AssetTab.media", "BinSort.name".
std::string assetTabText(AssetTab tab);
std::string binSortText(BinSort sort);

struct AssetsState {
    MediaItems items = std::make_shared<const std::vector<MediaItem>>();
    BinFolders folders = std::make_shared<const std::vector<BinFolder>>();
    AssetTab tab = AssetTab::media;
    std::optional<std::string> selectedId;
    std::optional<std::string> currentFolderId;  // none: the root, which shows every item
    std::optional<std::int32_t> filterTag;
    std::int32_t minRating = 0;
    std::string query;
    BinSort sort = BinSort::added;

    // The items the bin shows: the open folder's, filtered and sorted; built on every call.
    std::vector<MediaItem> visibleItems() const;
    bool hasFilter() const { return filterTag || minRating > 0 || !query.empty(); }
    bool operator==(const AssetsState&) const = default;
};

// Asks for an item's thumbnail; none when none can be made.
using Thumbnailer = std::function<pyrane::core::Task<std::optional<std::string>>(std::string path)>;

// What a look at a file found for its tile: the length (none for a still) and whether it has a picture.
struct ProbedMedia {
    std::optional<double> seconds;
    bool isVideo = true;
};
// Looks at a newly added file; none when nothing could be learnt.
using MediaProber = std::function<pyrane::core::Task<std::optional<ProbedMedia>>(std::string path)>;

class AssetsCubit : public pyrane::core::Cubit<AssetsState> {
public:
    // The editor passes the thumbnail service and the prober; without them, items get no
    // thumbnail and keep "--:--".
    explicit AssetsCubit(Thumbnailer thumbnails = {}, pyrane::core::EventLoop& loop = pyrane::core::loop(),
                         MediaProber prober = {});
    ~AssetsCubit() override;
    void close() override;

    MediaItem addMedia(const std::string& path);
    void restore(std::vector<MediaItem> items, std::vector<BinFolder> folders);
    void select(std::string id);
    void setTab(AssetTab tab);
    std::string addFolder(std::string_view name);
    void renameFolder(const std::string& id, std::string_view name);
    void removeFolder(const std::string& id);
    void setCurrentFolder(std::optional<std::string> id);
    void moveItemToFolder(const std::string& itemId, std::optional<std::string> folderId);
    void renameItem(const std::string& id, std::string_view name);
    void removeItem(const std::string& id);
    void toggleItemTag(const std::string& id, std::int32_t tag);
    void setItemRating(const std::string& id, std::int32_t rating);
    void setItemThumbnail(const std::string& id, const std::string& path);
    // What a probe found: the length shown on the tile (none for a still: it has no length of its
    // own) and whether the file has a picture.
    void setItemMedia(const std::string& id, std::optional<double> seconds, bool isVideo);
    void setQuery(std::string text);
    void setFilterTag(std::optional<std::int32_t> tag);
    void setMinRating(std::int32_t rating);
    void setSort(BinSort sort);
    void clearFilters();

private:
    void requestThumbnail(const MediaItem& item);
    void requestProbe(const MediaItem& item);
    void publishItems(std::vector<MediaItem> items);
    void changeItem(const std::string& id, const std::function<void(MediaItem&)>& change);
    Thumbnailer thumbnails_;
    MediaProber prober_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint64_t nextItem_ = 0, nextFolder_ = 0;
};

// A tile's length: "MM:SS", "H:MM:SS" from an hour on, rounded to the nearest second; "--:--" for
// none or a length that is not a finite number of seconds from 0 on.
std::string tileDuration(std::optional<double> seconds);

// One more than the highest number after the last "_" of the ids; 0 when none has one.
std::uint64_t nextIdNumber(const std::vector<std::string>& ids);

}  // namespace talvo::bloc::editor
