#pragma once
// The media bin's records: its items and its flat folders.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace talvo::bloc::editor
