#include "bloc/editor/assets_cubit.hpp"

#include <algorithm>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor {

namespace {

using namespace timeline;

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

const FieldTable<MediaItem>& itemTable() {
    using M = MediaItem;
    static const FieldTable<M> t{
        fields::requiredText("id", &M::id),
        fields::requiredText("name", &M::name),
        fields::flag("isVideo", &M::isVideo, true, Write::always),
        fields::maybeText("path", &M::path),
        fields::text("duration", &M::duration, "--:--", Write::always),
        tagsField(),
        fields::integer("rating", &M::rating, 0, Write::unlessDefault),
        fields::maybeText("folderId", &M::folderId),
        fields::maybeText("thumbnailPath", &M::thumbnailPath),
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

Json BinFolder::toJson() const { return toObject(folderTable(), *this); }
BinFolder BinFolder::fromJson(const Json& object, const json::Path& at) {
    return fromObject(folderTable(), object, at);
}

}  // namespace talvo::bloc::editor
