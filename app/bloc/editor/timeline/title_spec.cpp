/*
 * Converts titles and the items drawn with them to JSON and back. Each of the two types has a
 * field table that serves both directions, and the "items" row of the title calls the item
 * conversion for each element, passing down the path of that element. Most rows come from the
 * shared field helpers; the switched colours, "z" and "items" have their own write and read
 * functions.
 */
#include "bloc/editor/timeline/title_spec.hpp"

namespace talvo::bloc::editor::timeline {

namespace f = fields;

namespace {

// A colour written only while its switch is on; off, it reads back as its default.
template <class R>
Field<R> switchedColour(std::string_view key, std::uint32_t R::*m, bool R::*on, std::uint32_t def) {
    // With shadow off and shadowColor 0xFF00FF00, no key is written and the colour reads back as
    // 0x96000000, so such a title does not equal itself after a round trip. The reader does not
    // look at the switch: a colour that is present is read even when the switch is off. The
    // lambdas capture by value because the row outlives this call; key is only a view, so it must
    // be given a literal.
    return {key,
            [=](const R& r, Json& o) {
                if (r.*on) put(o, key, r.*m);
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::optArgb(o, key, at, def); }};
}

const FieldTable<TitleItem>& itemTable() {
    using T = TitleItem;
    static const FieldTable<T> table{
        f::enumeration("type", &T::type, kTitleItemTypeNames, TitleItemType::rect),
        f::number("x", &T::x, 0, Write::always),
        f::number("y", &T::y, 0, Write::always),
        f::number("w", &T::w, 400, Write::always),
        f::number("h", &T::h, 200, Write::always),
        f::colour("color", &T::color, 0xC8000000, Write::always),
        f::colour("borderColor", &T::borderColor, 0, Write::unlessDefault),
        f::number("borderWidth", &T::borderWidth, 0, Write::unlessDefault),
        f::maybePath("imagePath", &T::imagePath),
        {"z", [](const T& r, Json& o) { o["z"] = r.z; },
         [](const Json& o, const Path& at, T& r) {
             // An item without "z" gets -1. The writer puts the key in every time, so this default
             // serves records that came without it.
             const Json* v = json::find(o, "z");
             r.z = v ? json::int32(*v, at.child("z")) : -1;
         }},
        f::flag("gradient", &T::gradient, false, Write::unlessDefault),
        switchedColour("gradientColor", &T::gradientColor, &T::gradient, 0xFF000000),
    };
    return table;
}

const FieldTable<TitleSpec>& specTable() {
    using T = TitleSpec;
    // The rows repeat the title's defaults, such as size 80 and outline 2; a new member of
    // TitleSpec needs a row here to be saved.
    static const FieldTable<T> table{
        f::text("text", &T::text, "", Write::always),
        f::text("fontFamily", &T::fontFamily, "", Write::unlessDefault),
        f::number("fontSize", &T::fontSize, 80, Write::always),
        f::colour("color", &T::color, 0xFFFFFFFF, Write::always),
        f::colour("outlineColor", &T::outlineColor, 0xFF000000, Write::always),
        f::number("outline", &T::outline, 2, Write::always),
        f::enumeration("align", &T::align, kTitleAlignNames, TitleAlign::center),
        f::flag("bold", &T::bold, false, Write::always),
        f::flag("shadow", &T::shadow, false, Write::unlessDefault),
        switchedColour("shadowColor", &T::shadowColor, &T::shadow, 0x96000000),
        f::flag("gradient", &T::gradient, false, Write::unlessDefault),
        switchedColour("gradientColor", &T::gradientColor, &T::gradient, 0xFF000000),
        f::number("offsetX", &T::offsetX, 0, Write::unlessDefault),
        f::number("offsetY", &T::offsetY, 0, Write::unlessDefault),
        {"items",
         [](const T& r, Json& o) {
             // An empty list leaves the key out, which matches the reader: a missing key adds no
             // items.
             if (r.items.empty()) return;
             Json a = Json::array();
             for (const auto& i : r.items) a.push_back(i.toJson());
             put(o, "items", std::move(a));
         },
         [](const Json& o, const Path& at, T& r) {
             const Json* v = json::find(o, "items");
             if (!v) return;
             Path ip = at.child("items");
             // Checked before the loop, which indexes the value as an array.
             json::requireArray(*v, ip);
             // Items are appended in array order, so r has to arrive with an empty list. The path
             // carries the index, so the third item is read with ip.item(2).
             for (std::size_t i = 0; i < v->size(); ++i) r.items.push_back(TitleItem::fromJson((*v)[i], ip.item(i)));
         }},
    };
    return table;
}

}  // namespace

Json TitleItem::toJson() const { return toObject(itemTable(), *this); }

TitleItem TitleItem::fromJson(const Json& o, const Path& at) { return fromObject(itemTable(), o, at); }

// Type, border and image path are carried over from this item. A gradientColor set while gradient
// is off stays in the copy, but toJson leaves it out.
TitleItem TitleItem::copyWith(const TitleItemChanges& c) const {
    TitleItem r = *this;
    take(r.x, c.x);
    take(r.y, c.y);
    take(r.w, c.w);
    take(r.h, c.h);
    take(r.color, c.color);
    take(r.z, c.z);
    take(r.gradient, c.gradient);
    take(r.gradientColor, c.gradientColor);
    return r;
}

Json TitleSpec::toJson() const { return toObject(specTable(), *this); }

TitleSpec TitleSpec::fromJson(const Json& o, const Path& at) { return fromObject(specTable(), o, at); }

}  // namespace talvo::bloc::editor::timeline
