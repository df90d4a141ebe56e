/*
 * Keeps the media bin's items and folders and turns every edit into a new state. The lists inside
 * a state are shared and constant, so an edit copies the list, changes the copy, wraps it again
 * and emits it; holders of an earlier state keep seeing the old list. Adding a file publishes its
 * item first and then asks for a thumbnail and a probe, whose answers come back later by item id
 * and go through the same path. Field tables convert items and folders to and from JSON, and
 * restoring saved records also sets the counters from which new ids are made.
 */
#include "bloc/editor/assets_cubit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "bloc/editor/editor_text.hpp"

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor {

namespace {

using namespace timeline;

// Handles "tags" by hand because the list must stay a set: reading keeps the first of each
// repeated tag, so [3, 1, 3] becomes [3, 1]. An empty list is not written, and a missing key reads
// back as an empty list, so the two agree.
Field<MediaItem> tagsField() {
    return {"tags",
            [](const MediaItem& m, Json& o) {
                if (!m.tags.empty()) put(o, "tags", Json(m.tags));
            },
            [](const Json& o, const Path& at, MediaItem& m) {
                m.tags.clear();
                const Json* v = json::find(o, "tags");
                if (!v) return;
                const Path here = at.child("tags");
                const auto& a = json::requireArray(*v, here);
                for (std::size_t i = 0; i < a.size(); ++i) {
                    auto tag = json::int32(a[i], here.item(i));
                    if (std::find(m.tags.begin(), m.tags.end(), tag) == m.tags.end()) m.tags.push_back(tag);
                }
            }};
}

// The same table drives both writing and reading, so a field added here takes part in both
// directions. It is built once, on first use.
const FieldTable<MediaItem>& itemTable() {
    using M = MediaItem;
    static const FieldTable<M> t{
        fields::requiredText("id", &M::id),
        fields::requiredText("name", &M::name),
        fields::flag("isVideo", &M::isVideo, true, Write::always),
        fields::maybePath("path", &M::path),
        fields::text("duration", &M::duration, "--:--", Write::always),
        tagsField(),
        fields::integer("rating", &M::rating, 0, Write::unlessDefault),
        fields::maybeText("folderId", &M::folderId),
        fields::maybePath("thumbnailPath", &M::thumbnailPath),
    };
    return t;
}

const FieldTable<BinFolder>& folderTable() {
    static const FieldTable<BinFolder> t{
        fields::requiredText("id", &BinFolder::id),
        fields::text("name", &BinFolder::name, "", Write::always),
    };
    return t;
}

}  // namespace

Json MediaItem::toJson() const { return toObject(itemTable(), *this); }
MediaItem MediaItem::fromJson(const Json& object, const json::Path& at) { return fromObject(itemTable(), object, at); }

// An unset change means "keep", so an empty folderId cannot express "no folder"; clearFolder does
// that. It is applied after folderId and wins when both are given.
MediaItem MediaItem::copyWith(const Changes& c) const {
    MediaItem m = *this;
    take(m.name, c.name);
    take(m.tags, c.tags);
    take(m.rating, c.rating);
    if (c.folderId) m.folderId = c.folderId;
    if (c.clearFolder) m.folderId.reset();
    if (c.thumbnailPath) m.thumbnailPath = c.thumbnailPath;
    return m;
}

Json BinFolder::toJson() const { return toObject(folderTable(), *this); }
BinFolder BinFolder::fromJson(const Json& object, const json::Path& at) {
    return fromObject(folderTable(), object, at);
}

namespace {

// The names stand in the order in which the enums declare their values; keep the two in step when
// adding one.
constexpr EnumNames<AssetTab, 5> kTabNames{"media", "effects", "audio", "transitions", "notes"};
constexpr EnumNames<BinSort, 3> kSortNames{"added", "name", "rating"};

// Used for an item's rating and for the filter's minimum alike, so both stay on the 0..5 scale: 9
// becomes 5 and -2 becomes 0.
std::int32_t stars(std::int32_t r) { return std::clamp(r, 0, 5); }

MediaItems shareItems(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

}  // namespace

std::string assetTabText(AssetTab tab) { return "AssetTab." + std::string(enumName(kTabNames, tab)); }
std::string binSortText(BinSort sort) { return "BinSort." + std::string(enumName(kSortNames, sort)); }

// Looks only at what follows the last underscore, so "added_3", "added_10" and "intro" give 11:
// the last has no underscore and is passed over.
std::uint64_t nextIdNumber(const std::vector<std::string>& ids) {
    std::uint64_t next = 0;
    for (const auto& id : ids) {
        auto cut = id.rfind('_');
        if (cut == std::string::npos) continue;
        std::string_view tail = std::string_view(id).substr(cut + 1);
        std::uint64_t n = 0;
        // Parsing stops at the first character that is not a digit, so the end is compared with
        // the tail's end: "added_3b" would otherwise count as 3.
        auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), n);
        // A number that does not fit, or whose successor would not, is skipped: counters never wrap.
        if (ec != std::errc{} || end != tail.data() + tail.size() || tail.empty() || n == UINT64_MAX) continue;
        next = std::max(next, n + 1);
    }
    return next;
}

// An item must pass every active filter to be shown. The result holds copies in the order the
// items were added, which is also the final order when the sort is "added".
std::vector<MediaItem> AssetsState::visibleItems() const {
    const std::string q = lowerText(query);
    std::vector<MediaItem> out;
    for (const auto& item : *items) {
        // Once a folder is open, items that belong to no folder are hidden too, since an empty
        // folderId differs from the open one.
        if (currentFolderId && item.folderId != currentFolderId) continue;
        if (filterTag && std::find(item.tags.begin(), item.tags.end(), *filterTag) == item.tags.end()) continue;
        if (item.rating < minRating) continue;
        if (!q.empty() && lowerText(item.name).find(q) == std::string::npos) continue;
        out.push_back(item);
    }
    if (sort == BinSort::name) {
        // Lower-cased names are computed once per item instead of in each comparison. Only the
        // text is compared, so the stable sort leaves equal names in the order they were added;
        // the index then tells which item to move, and each index occurs once.
        std::vector<std::pair<std::string, std::size_t>> keys;
        for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(lowerText(out[i].name), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<MediaItem> sorted;
        for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
        out = std::move(sorted);
    } else if (sort == BinSort::rating) {
        // Highest rating first, with equal ratings left in the order they were added. The
        // comparison must stay strict, as the sort requires.
        std::stable_sort(out.begin(), out.end(), [](const MediaItem& a, const MediaItem& b) { return a.rating > b.rating; });
    }
    return out;
}

AssetsCubit::AssetsCubit(Thumbnailer thumbnails, pyrane::core::EventLoop& loop, MediaProber prober)
    : Cubit(AssetsState{}, loop), thumbnails_(std::move(thumbnails)), prober_(std::move(prober)) {}

// Waiting requests hold their own reference to this flag, so they can still read it after the
// cubit is gone.
AssetsCubit::~AssetsCubit() { *alive_ = false; }

// The flag drops before the base closes, so an answer arriving from then on no longer tries to
// emit.
void AssetsCubit::close() {
    *alive_ = false;
    Cubit::close();
}

// The lambda captures nothing and takes all it needs as parameters: those are kept in the
// coroutine's frame, while captures would vanish with the temporary lambda at the end of the
// statement. The id is passed by value because the item may not outlive the wait.
void AssetsCubit::requestThumbnail(const MediaItem& item) {
    if (!thumbnails_ || !item.path) return;
    // The answer may come after the item was removed or the holder closed; then it changes nothing.
    [](AssetsCubit* self, std::shared_ptr<bool> alive, std::string id, pyrane::core::Task<std::optional<std::string>> asked)
        -> pyrane::core::Task<> {
        std::optional<std::string> answer;
        try {
            // A failed request is swallowed and leaves the answer empty, so the item simply keeps
            // the thumbnail it had.
            answer = co_await asked;
        } catch (...) {
        }
        // The flag is tested after the wait and before self is touched, because the cubit may have
        // been destroyed in the meantime.
        if (*alive && answer && !answer->empty()) self->setItemThumbnail(id, *answer);
    }(this, alive_, item.id, thumbnails_(*item.path));
}

// Follows the same pattern as requestThumbnail, including the capture-free lambda and the late
// check of the flag.
void AssetsCubit::requestProbe(const MediaItem& item) {
    if (!prober_ || !item.path) return;
    [](AssetsCubit* self, std::shared_ptr<bool> alive, std::string id,
       pyrane::core::Task<std::optional<ProbedMedia>> asked) -> pyrane::core::Task<> {
        std::optional<ProbedMedia> answer;
        try {
            answer = co_await asked;
        } catch (...) {
        }
        // An answer without a length is still passed on: a still has none, yet its picture flag
        // matters.
        if (*alive && answer) self->setItemMedia(id, answer->seconds, answer->isVideo);
    }(this, alive_, item.id, prober_(*item.path));
}

void AssetsCubit::publishItems(std::vector<MediaItem> items) {
    auto next = state();
    next.items = shareItems(std::move(items));
    emit(std::move(next));
}

// Runs the change on a copy of the list and publishes it. An unknown id changes nothing, but the
// equal list still goes to emit.
void AssetsCubit::changeItem(const std::string& id, const std::function<void(MediaItem&)>& change) {
    auto items = *state().items;
    for (auto& item : items)
        if (item.id == id) change(item);
    publishItems(std::move(items));
}

// A path already in the bin is not added twice: its item is selected and returned, with no new
// requests. Otherwise "/a/b/clip.mov" becomes an item named "clip.mov" in the open folder, and is
// selected. The returned copy does not receive the thumbnail or length that arrive later.
MediaItem AssetsCubit::addMedia(const std::string& path) {
    for (const auto& item : *state().items)
        if (item.path == path) {
            auto next = state();
            next.selectedId = item.id;
            emit(std::move(next));
            return item;
        }
    auto slash = path.rfind('/');
    MediaItem item{.id = "added_" + std::to_string(nextItem_),
                   .name = slash == std::string::npos ? path : path.substr(slash + 1),
                   .path = path,
                   .folderId = state().currentFolderId};
    if (nextItem_ < UINT64_MAX) ++nextItem_;
    auto next = state();
    auto items = *next.items;
    items.push_back(item);
    next.items = shareItems(std::move(items));
    next.selectedId = item.id;
    emit(std::move(next));
    // Requests come after the emit because their answers look the item up by id in the current
    // state; an answer that came before the item was there would be lost.
    requestThumbnail(item);
    requestProbe(item);
    return item;
}

// Starts from a fresh state, so selection, open folder, filters, tab and sort return to their
// defaults. Only thumbnails are asked for; lengths stay as the records carry them.
void AssetsCubit::restore(std::vector<MediaItem> items, std::vector<BinFolder> folders) {
    std::vector<std::string> itemIds, folderIds;
    for (const auto& i : items) itemIds.push_back(i.id);
    for (const auto& f : folders) folderIds.push_back(f.id);
    // The counters move past the restored ids before anything is published, so an item added
    // afterwards cannot take the id of a restored one.
    nextItem_ = nextIdNumber(itemIds);
    nextFolder_ = nextIdNumber(folderIds);
    AssetsState next;
    next.items = shareItems(std::move(items));
    next.folders = std::make_shared<const std::vector<BinFolder>>(std::move(folders));
    // Emits a copy, since the loop below still walks this list; holding it here also keeps it
    // alive if an answer publishes a newer one meanwhile.
    emit(next);
    for (const auto& item : *next.items) requestThumbnail(item);
}

void AssetsCubit::select(std::string id) {
    auto next = state();
    next.selectedId = std::move(id);
    emit(std::move(next));
}

void AssetsCubit::setTab(AssetTab tab) {
    auto next = state();
    next.tab = tab;
    emit(std::move(next));
}

// A name that is blank after trimming becomes "Folder". The new folder is opened at once, so media
// added next lands in it.
std::string AssetsCubit::addFolder(std::string_view name) {
    std::string trimmed = trimText(name);
    BinFolder folder{"fld_" + std::to_string(nextFolder_), trimmed.empty() ? "Folder" : trimmed};
    if (nextFolder_ < UINT64_MAX) ++nextFolder_;
    auto next = state();
    auto folders = *next.folders;
    folders.push_back(folder);
    next.folders = std::make_shared<const std::vector<BinFolder>>(std::move(folders));
    next.currentFolderId = folder.id;
    emit(std::move(next));
    return folder.id;
}

void AssetsCubit::renameFolder(const std::string& id, std::string_view name) {
    auto next = state();
    auto folders = *next.folders;
    for (auto& f : folders)
        if (f.id == id) f.name = trimText(name);
    next.folders = std::make_shared<const std::vector<BinFolder>>(std::move(folders));
    emit(std::move(next));
}

// The folder's items are kept and return to the root. Folders, items and the open folder change in
// one emit, so listeners never see items pointing at the removed folder. If it was open, the bin
// goes back to the root, as filtering by its id would show nothing.
void AssetsCubit::removeFolder(const std::string& id) {
    auto next = state();
    std::vector<BinFolder> folders;
    for (const auto& f : *next.folders)
        if (f.id != id) folders.push_back(f);
    auto items = *next.items;
    for (auto& i : items)
        if (i.folderId == id) i.folderId.reset();
    next.folders = std::make_shared<const std::vector<BinFolder>>(std::move(folders));
    next.items = shareItems(std::move(items));
    if (next.currentFolderId == id) next.currentFolderId.reset();
    emit(std::move(next));
}

void AssetsCubit::setCurrentFolder(std::optional<std::string> id) {
    auto next = state();
    next.currentFolderId = std::move(id);
    emit(std::move(next));
}

void AssetsCubit::moveItemToFolder(const std::string& itemId, std::optional<std::string> folderId) {
    changeItem(itemId, [&](MediaItem& m) { m.folderId = folderId; });
}

// A blank name leaves the old one in place.
void AssetsCubit::renameItem(const std::string& id, std::string_view name) {
    std::string trimmed = trimText(name);
    changeItem(id, [&](MediaItem& m) {
        if (!trimmed.empty()) m.name = trimmed;
    });
}

// Drops the selection too if it named this item. A thumbnail or probe answer still on its way then
// finds no matching id and changes nothing.
void AssetsCubit::removeItem(const std::string& id) {
    auto next = state();
    std::vector<MediaItem> items;
    for (const auto& i : *next.items)
        if (i.id != id) items.push_back(i);
    next.items = shareItems(std::move(items));
    if (next.selectedId == id) next.selectedId.reset();
    emit(std::move(next));
}

// A tag that is switched off and on again moves to the end: toggling 2 twice turns [2, 5] into [5]
// and then [5, 2].
void AssetsCubit::toggleItemTag(const std::string& id, std::int32_t tag) {
    changeItem(id, [&](MediaItem& m) {
        auto it = std::find(m.tags.begin(), m.tags.end(), tag);
        if (it != m.tags.end()) m.tags.erase(it);
        else m.tags.push_back(tag);
    });
}

void AssetsCubit::setItemRating(const std::string& id, std::int32_t rating) {
    changeItem(id, [&](MediaItem& m) { m.rating = stars(rating); });
}

std::string tileDuration(std::optional<double> seconds) {
    // Beyond 100000 hours no file is real: the guard also keeps the cast in range.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 3.6e8) return "--:--";
    // Rounding happens before the split into units, so 59.6 gives "01:00" and not "00:60"; 3725.4
    // becomes 3725 and shows as "1:02:05".
    const auto total = static_cast<std::int64_t>(std::llround(*seconds));
    const auto h = total / 3600, m = total / 60 % 60, s = total % 60;
    char text[32];
    if (h > 0) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h),
                             static_cast<long long>(m), static_cast<long long>(s));
    else std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    return text;
}

// Compares the shown text, not the seconds, so going from 12.1 to 12.3 publishes nothing: both
// read "00:12".
void AssetsCubit::setItemMedia(const std::string& id, std::optional<double> seconds, bool isVideo) {
    const std::string shown = tileDuration(seconds);
    auto items = *state().items;
    bool changed = false;
    for (auto& i : items)
        if (i.id == id && (i.duration != shown || i.isVideo != isVideo)) {
            i.duration = shown;
            i.isVideo = isVideo;
            changed = true;
        }
    if (changed) publishItems(std::move(items));
}

// Publishes only when the path differs, so a repeated answer causes no needless update.
void AssetsCubit::setItemThumbnail(const std::string& id, const std::string& path) {
    auto items = *state().items;
    bool changed = false;
    for (auto& i : items)
        if (i.id == id && i.thumbnailPath != path) {
            i.thumbnailPath = path;
            changed = true;
        }
    if (changed) publishItems(std::move(items));
}

void AssetsCubit::setQuery(std::string text) {
    auto next = state();
    next.query = std::move(text);
    emit(std::move(next));
}

void AssetsCubit::setFilterTag(std::optional<std::int32_t> tag) {
    auto next = state();
    next.filterTag = tag;
    emit(std::move(next));
}

void AssetsCubit::setMinRating(std::int32_t rating) {
    auto next = state();
    next.minRating = stars(rating);
    emit(std::move(next));
}

void AssetsCubit::setSort(BinSort sort) {
    auto next = state();
    next.sort = sort;
    emit(std::move(next));
}

// Resets exactly what hasFilter looks at, in a single emit; the open folder and the sort stay.
void AssetsCubit::clearFilters() {
    auto next = state();
    next.filterTag.reset();
    next.minRating = 0;
    next.query.clear();
    emit(std::move(next));
}

}  // namespace talvo::bloc::editor
