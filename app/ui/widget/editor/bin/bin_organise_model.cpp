/*
 * Builds the texts, entries and answers of the bin's organising tools from an AssetsState and
 * plain values, with no widget involved. The functions share no state: each call reads its
 * arguments and returns a fresh value, except that the item lookup returns a pointer into the
 * state's own list. Menus come out as flat lists in display order, with translated text already in
 * place.
 */
#include "ui/widget/editor/bin/bin_organise_model.hpp"

#include <algorithm>
#include <cmath>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

using bloc::editor::AssetsState;
using bloc::editor::BinFolder;
using bloc::editor::MediaItem;
using pyrane::platform::tr;

namespace {

const BinFolder* folderOf(const AssetsState& state, const std::string& id) {
    auto it = std::find_if(state.folders->begin(), state.folders->end(), [&](const BinFolder& f) { return f.id == id; });
    return it == state.folders->end() ? nullptr : &*it;
}

}  // namespace

FolderFace folderFace(const AssetsState& state) {
    if (!state.currentFolderId) return {true, tr("bin_all")};
    const BinFolder* folder = folderOf(state, *state.currentFolderId);
    return {false, folder ? folder->name : "?"};
}

FolderFaceLook folderFaceLook(double buttonWidth, double innerWidth, double innerHeight) {
    // The negated comparison also sends a NaN width to the icon-only face. With a width of 40 and
    // an inside of 12.7 by 20, the smallest of 15, 12.7 and 20 is floored to 12; a negative inside
    // gives 0.
    if (!(buttonWidth >= kFolderIconOnlyBelow)) {
        const double fits = std::min({kFolderIconPx, innerWidth, innerHeight});
        return {true, fits > 0 ? std::floor(fits) : 0};
    }
    return {};
}

std::vector<FolderEntry> folderMenu(const AssetsState& state) {
    // Guards the dereference in the loop below; with no current folder the "all" entry takes the
    // check mark and renaming and deleting are disabled.
    const bool open = state.currentFolderId.has_value();
    std::vector<FolderEntry> menu{{FolderEntryKind::all, {}, tr("bin_all"), true, !open}};
    for (const BinFolder& folder : *state.folders)
        menu.push_back({FolderEntryKind::folder, folder.id, folder.name, true, open && *state.currentFolderId == folder.id});
    menu.push_back({FolderEntryKind::divider, {}, {}, false, false});
    menu.push_back({FolderEntryKind::newFolder, {}, tr("bin_new_folder"), true, false});
    menu.push_back({FolderEntryKind::renameFolder, {}, tr("bin_rename_folder"), open, false});
    menu.push_back({FolderEntryKind::deleteFolder, {}, tr("bin_delete_folder"), open, false});
    return menu;
}

// The folder the item is already in is the one disabled target. An item without a folder compares
// unequal to each folder id, so then only the root is disabled.
std::vector<ItemEntry> itemMenu(const AssetsState& state, const MediaItem& item) {
    std::vector<ItemEntry> menu{{ItemEntryKind::properties, {}, tr("bin_props"), true},
                                {ItemEntryKind::divider, {}, {}, false},
                                {ItemEntryKind::header, {}, tr("bin_move_to"), false},
                                {ItemEntryKind::root, {}, tr("bin_root"), item.folderId.has_value()}};
    for (const BinFolder& folder : *state.folders)
        menu.push_back({ItemEntryKind::folder, folder.id, folder.name, item.folderId != folder.id});
    menu.push_back({ItemEntryKind::divider, {}, {}, false});
    menu.push_back({ItemEntryKind::remove, {}, tr("bin_remove_item"), true});
    return menu;
}

std::int32_t starTap(std::int32_t current, std::int32_t k) { return current == k ? 0 : k; }

std::optional<std::string> promptAnswer(bool applied, std::string_view text) {
    if (!applied) return std::nullopt;
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    // Blank text has no first character to keep; leaving here also means the search from the end
    // must succeed, so " a b " gives first 1, last 3 and "a b".
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// The pointer leads into the list the state holds, so use it only while that list lives unchanged.
const MediaItem* binItem(const AssetsState& state, const std::string& id) {
    auto it = std::find_if(state.items->begin(), state.items->end(), [&](const MediaItem& i) { return i.id == id; });
    return it == state.items->end() ? nullptr : &*it;
}

}  // namespace talvo::ui::editor
