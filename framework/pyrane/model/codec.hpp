#pragma once
// One table-driven codec for every wire record: each record lists its keys with the member they
// fill; whether a key is required follows from the member's type (std::optional is optional).
// Every value's JSON type is checked before it is read.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "pyrane/model/jwt.hpp"
#include "pyrane/model/text_map.hpp"

namespace pyrane::model {

// A set of texts that keeps the order of first insertion.
struct TextSet {
    std::vector<std::string> items;
    TextSet() = default;
    TextSet(std::initializer_list<std::string> l) {
        for (auto& s : l) insert(s);
    }
    void insert(std::string s);
    bool contains(const std::string& s) const;
    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    bool operator==(const TextSet&) const = default;
};


// A point in time, kept in UTC to the microsecond.
struct DateTime {
    std::chrono::sys_time<std::chrono::microseconds> utc;
    // ISO 8601 with or without zone (none: local time); fails with DecodeError.
    static DateTime parse(const std::string& text);
    // "2024-05-01T10:20:30.000Z": milliseconds always, microseconds when not zero.
    std::string iso() const;
    // The local date and time without zone, as the account forms write birth dates.
    std::string isoLocal() const;
    bool operator==(const DateTime&) const = default;
};

template <class E>
struct EnumInfo;  // name, and values: pairs of enumerator and JSON value

template <class E>
const char* enumJson(E value) {
    for (auto& [v, json] : EnumInfo<E>::values)
        if (v == value) return json;
    return "";
}

namespace codec {

std::string supportedList(const std::vector<std::string>& values);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class E>
std::vector<std::string> enumValues() {
    std::vector<std::string> out;
    for (auto& [v, json] : EnumInfo<E>::values) out.push_back(json);
    return out;
}

[[noreturn]] void wrongType(const char* key, const char* wanted);
// A JSON number as a 64-bit integer: fractions cut toward zero; a value outside the range, or not
// finite, fails naming the key instead of being cast (which is undefined).
std::int64_t readInteger(const Json& v, const char* key);

template <class T>
struct Value {
    static T read(const Json& v, const char* key) {
        if constexpr (std::is_same_v<T, std::string>) {
            if (!v.is_string()) wrongType(key, "a text");
            return v.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!v.is_boolean()) wrongType(key, "true or false");
            return v.get<bool>();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            if (!v.is_number()) wrongType(key, "a number");
            return readInteger(v, key);
        } else if constexpr (std::is_same_v<T, double>) {
            if (!v.is_number()) wrongType(key, "a number");
            return v.get<double>();
        } else if constexpr (std::is_same_v<T, TextSet>) {
            if (!v.is_array()) wrongType(key, "a list of texts");
            TextSet s;
            for (const auto& e : v) s.insert(Value<std::string>::read(e, key));
            return s;
        } else if constexpr (std::is_same_v<T, TextMap>) {
            if (!v.is_object()) wrongType(key, "an object of texts");
            TextMap m;
            for (auto it = v.begin(); it != v.end(); ++it) m[it.key()] = Value<std::string>::read(it.value(), key);
            return m;
        } else if constexpr (std::is_same_v<T, DateTime>) {
            return DateTime::parse(Value<std::string>::read(v, key));
        } else if constexpr (std::is_enum_v<T>) {
            auto text = Value<std::string>::read(v, key);
            for (auto& [e, json] : EnumInfo<T>::values)
                if (text == json) return e;
            throw DecodeError(std::string("\"") + key + "\": \"" + text + "\" is no " + EnumInfo<T>::name + " value (supported: " +
                              supportedList(enumValues<T>()) + ")");
        } else if constexpr (IsVector<T>::value) {
            if (!v.is_array()) wrongType(key, "a list");
            T out;
            for (const auto& e : v) out.push_back(Value<typename T::value_type>::read(e, key));
            return out;
        } else {
            if (!v.is_object()) wrongType(key, "an object");
            return T::fromJson(v);
        }
    }
    static Json write(const T& value) {
        if constexpr (std::is_same_v<T, TextSet>) {
            return Json(value.items);
        } else if constexpr (std::is_same_v<T, TextMap>) {
            Json o = Json::object();
            for (auto& [k, s] : value) o[k] = s;
            return o;
        } else if constexpr (std::is_same_v<T, DateTime>) {
            return value.iso();
        } else if constexpr (std::is_enum_v<T>) {
            return enumJson(value);
        } else if constexpr (IsVector<T>::value) {
            Json a = Json::array();
            for (const auto& e : value) a.push_back(Value<typename T::value_type>::write(e));
            return a;
        } else if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
            return value.toJson();
        } else {
            return Json(value);
        }
    }
    static std::string missing(const char* key) {
        if constexpr (std::is_enum_v<T>)
            return std::string("\"") + key + "\" is missing (supported " + EnumInfo<T>::name +
                   " values: " + supportedList(enumValues<T>()) + ")";
        else
            return std::string("\"") + key + "\" is missing";
    }
};

template <class R>
struct Field {
    const char* key;
    std::function<void(R&, const Json*)> read;  // null pointer: the key is absent
    std::function<void(const R&, Json&)> write;
};

// A key filling member `m`; required unless the member is optional.
template <class R, class M>
Field<R> field(const char* key, M R::*m) {
    return {key,
            [m, key](R& r, const Json* v) {
                if constexpr (IsOptional<M>::value) {
                    if (!v || v->is_null()) r.*m = std::nullopt;
                    else r.*m = Value<typename M::value_type>::read(*v, key);
                } else {
                    if (!v || v->is_null()) throw DecodeError(Value<M>::missing(key));
                    r.*m = Value<M>::read(*v, key);
                }
            },
            [m, key](const R& r, Json& out) {
                if constexpr (IsOptional<M>::value)
                    out[key] = (r.*m) ? Value<typename M::value_type>::write(*(r.*m)) : Json(nullptr);
                else
                    out[key] = Value<M>::write(r.*m);
            }};
}

// A key whose absence or null reads as the member's value in a fresh record.
template <class R, class M>
Field<R> fieldOrEmpty(const char* key, M R::*m) {
    auto f = field(key, m);
    auto read = f.read;
    f.read = [read, m](R& r, const Json* v) {
        if (!v || v->is_null()) r.*m = R{}.*m;
        else read(r, v);
    };
    return f;
}

template <class R>
using Table = std::vector<Field<R>>;

template <class R>
R read(const Json& json, const Table<R>& table, const char* record) {
    if (!json.is_object()) throw DecodeError(std::string(record) + " must be a JSON object");
    R r{};
    for (const auto& f : table) {
        auto it = json.find(f.key);
        f.read(r, it == json.end() ? nullptr : &*it);
    }
    return r;
}

template <class R>
Json write(const R& r, const Table<R>& table) {
    Json out = Json::object();
    for (const auto& f : table) f.write(r, out);
    return out;
}

}  // namespace codec
}  // namespace pyrane::model
