#pragma once
// One table per record drives its JSON: the key order, which keys are left out at their default and
// the default a missing key reads as. Reads check the type first and fail with the JSON path.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/ordered_map.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor::timeline {

using json::Json;
using json::Path;

// An envelope or ramp point: [frame or position, value].
using Point = std::array<double, 2>;
using Points = std::vector<Point>;
// EQ envelopes by band key ("low", "mid", "high").
using BandEnvelopes = OrderedMap<Points>;

template <class E, std::size_t N>
using EnumNames = std::array<std::string_view, N>;

template <class E, std::size_t N>
std::string_view enumName(const EnumNames<E, N>& names, E value) {
    auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : names[0];
}
template <class E, std::size_t N>
E enumFromName(const EnumNames<E, N>& names, std::string_view name, E fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    return fallback;
}

Json pointsJson(const Points& points);
Points readPoints(const Json& value, const Path& at);
Json bandsJson(const BandEnvelopes& bands);
BandEnvelopes readBands(const Json& value, const Path& at);

// Appends a member the table knows to be new, without searching the object first.
inline void put(Json& object, std::string_view key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(std::string(key), std::move(value));
}

// File names are bytes, JSON texts are UTF-8. A name that is not UTF-8 is written under its key
// readable (each broken byte as U+FFFD) and again, exactly, under its key followed by "Bytes",
// every byte outside printable ASCII and every "%" as "%" and two hexadecimal digits. Reading
// takes the exact form where it is there and well formed, else the key's text as it stands, so
// older documents read as they always did.
bool isUtf8(std::string_view text);
std::string escapedBytes(std::string_view bytes);
std::optional<std::string> unescapedBytes(std::string_view escaped);
// The exact form of the name under `key`, when the object has a well-formed one.
std::optional<std::string> exactPath(const Json& object, std::string_view key);
void putPath(Json& object, std::string_view key, const std::string& path);
std::optional<std::string> maybePath(const Json& object, std::string_view key, const Path& at);
std::string reqPath(const Json& object, std::string_view key, const Path& at);
std::string optPath(const Json& object, std::string_view key, const Path& at);

template <class R>
struct Field {
    std::string_view key;
    std::function<void(const R&, Json&)> write;
    std::function<void(const Json&, const Path&, R&)> read;
};
template <class R>
using FieldTable = std::vector<Field<R>>;

template <class R>
void writeFields(const FieldTable<R>& table, const R& r, Json& out) {
    for (const auto& f : table) f.write(r, out);
}
template <class R>
void readFields(const FieldTable<R>& table, const Json& o, const Path& at, R& r) {
    for (const auto& f : table)
        if (f.read) f.read(o, at, r);
}

// A record's JSON object, and a record read from one.
template <class R>
Json toObject(const FieldTable<R>& table, const R& r) {
    Json o = Json::object();
    o.get_ref<Json::object_t&>().reserve(table.size());
    writeFields(table, r, o);
    return o;
}
template <class R>
R fromObject(const FieldTable<R>& table, const Json& o, const Path& at) {
    json::requireObject(o, at);
    R r;
    readFields(table, o, at, r);
    return r;
}

// copyWith's replacements: a value given replaces the field; a non-finite number is ignored.
template <class V>
void take(V& field, const std::optional<V>& v) {
    if (v) field = *v;
}
void take(double& field, const std::optional<double>& v);

enum class Write { always, unlessDefault };

namespace fields {

template <class R>
Field<R> requiredText(std::string_view key, std::string R::*m) {
    return {key, [=](const R& r, Json& o) { o[std::string(key)] = r.*m; },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::reqText(o, key, at); }};
}
template <class R>
Field<R> text(std::string_view key, std::string R::*m, std::string def, Write w) {
    return {key,
            [=](const R& r, Json& o) {
                if (w == Write::always || r.*m != def) put(o, key, r.*m);
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::optText(o, key, at, def); }};
}
template <class R>
Field<R> maybeText(std::string_view key, std::optional<std::string> R::*m) {
    return {key,
            [=](const R& r, Json& o) {
                if (r.*m) put(o, key, *(r.*m));
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::maybeText(o, key, at); }};
}
// File names, kept byte for byte (see putPath).
template <class R>
Field<R> requiredPath(std::string_view key, std::string R::*m) {
    return {key, [=](const R& r, Json& o) { putPath(o, key, r.*m); },
            [=](const Json& o, const Path& at, R& r) { r.*m = reqPath(o, key, at); }};
}
template <class R>
Field<R> maybePath(std::string_view key, std::optional<std::string> R::*m) {
    return {key,
            [=](const R& r, Json& o) {
                if (r.*m) putPath(o, key, *(r.*m));
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = timeline::maybePath(o, key, at); }};
}
template <class R>
Field<R> requiredNumber(std::string_view key, double R::*m) {
    return {key, [=](const R& r, Json& o) { o[std::string(key)] = json::finite(r.*m); },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::reqNumber(o, key, at); }};
}
template <class R>
Field<R> number(std::string_view key, double R::*m, double def, Write w) {
    return {key,
            [=](const R& r, Json& o) {
                if (w == Write::always || r.*m != def) put(o, key, json::finite(r.*m));
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::optNumber(o, key, at, def); }};
}
template <class R>
Field<R> maybeNumber(std::string_view key, std::optional<double> R::*m) {
    return {key,
            [=](const R& r, Json& o) {
                if (r.*m) put(o, key, json::finite(*(r.*m)));
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::maybeNumber(o, key, at); }};
}
// Any number, truncated toward zero; outside 32 signed bits it is refused like a wrong type.
template <class R>
Field<R> integer(std::string_view key, std::int32_t R::*m, std::int32_t def, Write w) {
    return {key,
            [=](const R& r, Json& o) {
                if (w == Write::always || r.*m != def) put(o, key, r.*m);
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::optInt32(o, key, at, def); }};
}
template <class R>
Field<R> flag(std::string_view key, bool R::*m, bool def, Write w) {
    return {key,
            [=](const R& r, Json& o) {
                if (w == Write::always || r.*m != def) put(o, key, r.*m);
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::optBool(o, key, at, def); }};
}
template <class R>
Field<R> colour(std::string_view key, std::uint32_t R::*m, std::uint32_t def, Write w) {
    return {key,
            [=](const R& r, Json& o) {
                if (w == Write::always || r.*m != def) put(o, key, r.*m);
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::optArgb(o, key, at, def); }};
}
template <class R>
Field<R> maybeColour(std::string_view key, std::optional<std::uint32_t> R::*m) {
    return {key,
            [=](const R& r, Json& o) {
                if (r.*m) put(o, key, *(r.*m));
            },
            [=](const Json& o, const Path& at, R& r) { r.*m = json::maybeArgb(o, key, at); }};
}
// Written by value name; a name that matches none, or none at all, reads as the fallback.
template <class R, class E, std::size_t N>
Field<R> enumeration(std::string_view key, E R::*m, const EnumNames<E, N>& names, E fallback) {
    return {key, [=, &names](const R& r, Json& o) { o[std::string(key)] = std::string(enumName(names, r.*m)); },
            [=, &names](const Json& o, const Path& at, R& r) {
                const Json* v = json::find(o, key);
                r.*m = v ? enumFromName(names, json::text(*v, at.child(key)), fallback) : fallback;
            }};
}
template <class R>
Field<R> points(std::string_view key, Points R::*m) {
    return {key,
            [=](const R& r, Json& o) {
                if (!(r.*m).empty()) put(o, key, pointsJson(r.*m));
            },
            [=](const Json& o, const Path& at, R& r) {
                const Json* v = json::find(o, key);
                r.*m = v ? readPoints(*v, at.child(key)) : Points{};
            }};
}
template <class R>
Field<R> bands(std::string_view key, BandEnvelopes R::*m) {
    return {key,
            [=](const R& r, Json& o) {
                if (!(r.*m).empty()) put(o, key, bandsJson(r.*m));
            },
            [=](const Json& o, const Path& at, R& r) {
                const Json* v = json::find(o, key);
                r.*m = v ? readBands(*v, at.child(key)) : BandEnvelopes{};
            }};
}

}  // namespace fields

}  // namespace talvo::bloc::editor::timeline
