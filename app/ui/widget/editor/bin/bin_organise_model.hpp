#pragma once
// The bin's organising tools without the toolkit: what the folder selector's face and menu show,
// the entries of a tile's menu, the star rule of the rating rows and the text prompt's answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"

namespace talvo::ui::editor {

// Icon-font glyphs of these views.
namespace bin_icons {
inline constexpr char32_t folderOpen = 0xF24B;  // filled: the open folder, the root
inline constexpr char32_t folder = 0xF256;      // outlined
inline constexpr char32_t folderOff = 0xF258;
inline constexpr char32_t filter = 0xF232;
inline constexpr char32_t star = 0xF4CE;
inline constexpr char32_t starOutline = 0xF4D2;
inline constexpr char32_t tag = 0xF4F9;
inline constexpr char32_t trash = 0xF1C0;
inline constexpr char32_t menuDown = 0xF35D;
inline constexpr char32_t film = 0xF22F;
}  // namespace bin_icons

inline constexpr int kSwatchSide = 22;
inline constexpr int kSwatchGap = 8;
inline constexpr int kTagCount = 8;
inline constexpr int kFilterDialogWidth = 300;
inline constexpr int kItemDialogWidth = 280;
inline constexpr int kFolderNameMax = 90;     // px of the face's name before the ellipsis
inline constexpr int kFolderIconOnlyBelow = 60;  // px of width below which the face is the icon alone

// The selector's face: the root shows "All" with the open-folder icon; a folder id that names no
// folder shows "?".
struct FolderFace {
    bool root = true;
    std::string text;
};
FolderFace folderFace(const bloc::editor::AssetsState& state);

// How the face fits the button: from kFolderIconOnlyBelow px of width on, the 15-px icon, the
// name and the arrow; below, the icon alone, scaled down to fit the space inside the button
// (0 when there is none).
inline constexpr double kFolderIconPx = 15;
struct FolderFaceLook {
    bool iconOnly = false;
    double iconPx = kFolderIconPx;
    bool operator==(const FolderFaceLook&) const = default;
};
FolderFaceLook folderFaceLook(double buttonWidth, double innerWidth, double innerHeight);

enum class FolderEntryKind { all, folder, divider, newFolder, renameFolder, deleteFolder };
struct FolderEntry {
    FolderEntryKind kind;
    std::string folderId;  // for a folder entry
    std::string text;      // translated, or the folder's name
    bool enabled = true;
    bool checked = false;
    bool operator==(const FolderEntry&) const = default;
};
std::vector<FolderEntry> folderMenu(const bloc::editor::AssetsState& state);

enum class ItemEntryKind { properties, divider, header, root, folder, remove };
struct ItemEntry {
    ItemEntryKind kind;
    std::string folderId;
    std::string text;
    bool enabled = true;
    bool operator==(const ItemEntry&) const = default;
};
std::vector<ItemEntry> itemMenu(const bloc::editor::AssetsState& state, const bloc::editor::MediaItem& item);

// The rating a tap on star k (1..5) asks for: k, or 0 when the rating was k already.
std::int32_t starTap(std::int32_t current, std::int32_t k);

// The prompt's answer: the trimmed text when applied and not blank; otherwise none.
std::optional<std::string> promptAnswer(bool applied, std::string_view text);

// The item of the id in the state, or none.
const bloc::editor::MediaItem* binItem(const bloc::editor::AssetsState& state, const std::string& id);

}  // namespace talvo::ui::editor
