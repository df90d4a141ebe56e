#pragma once
// Files dropped from the desktop onto the media bin, without the toolkit: which dropped entries
// become bin items and how many are reported as skipped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::bloc::editor {
class AssetsCubit;
}

namespace talvo::ui::editor {

// A video or picture by its name: the text after the path's last "." in any case. Folders with a
// dot count by name too; the engine refuses what it cannot read when the item is used.
bool isDroppableMediaPath(std::string_view path);

// The URIs of a text/uri-list, comment lines left out.
std::vector<std::string> urisOfList(std::string_view uriList);

struct FileDropPlan {
    std::vector<std::string> paths;  // local file names as the file system's bytes, in drop order
    int rejected = 0;                // other URIs and names that are not media
};
// Only local file:// URIs become paths.
FileDropPlan planFileDrop(const std::vector<std::string>& uris);

// "Skipped unsupported files: N", none when nothing was skipped.
std::optional<std::string> dropRejectedMessage(int rejected);

// Adds the plan's files to the bin in order (one already there is only selected, so the last one
// handled ends up selected) and answers the message to show.
std::optional<std::string> dropOnBin(bloc::editor::AssetsCubit& assets, const FileDropPlan& plan);

}  // namespace talvo::ui::editor
