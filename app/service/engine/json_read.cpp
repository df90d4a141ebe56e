/*
 * Turns JSON text into a tree and reads typed values out of it. Text passes a size check and a
 * nesting scan before the library's event parser feeds a builder that assembles the tree. The
 * member readers look a member up first, so null counts as absent, then hand the value to a
 * type-checking reader along with its path. A failed check throws through one function, and the
 * path becomes text at that moment.
 */
#include "service/engine/json_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace talvo::json {

// Parents are reachable only from the child, so the chain is gathered leaf first and written in
// reverse: the root, "clips" and index 3 give "$.clips[3]". Each parent Path must still be alive
// here, as the links are plain pointers.
std::string Path::str() const {
    std::vector<const Path*> chain;
    for (const Path* p = this; p; p = p->parent) chain.push_back(p);
    std::string out = "$";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path* p = *it;
        if (!p->parent) continue;  // the root
        if (p->index >= 0) {
            out += '[';
            out += std::to_string(p->index);
            out += ']';
        } else {
            out += '.';
            out += p->key;
        }
    }
    return out;
}

DecodeError::DecodeError(const Path& at, std::string_view problem)
    : std::runtime_error(at.str() + ": " + std::string(problem)), path_(at.str()), problem_(problem) {}

void fail(const Path& at, std::string_view problem) { throw DecodeError(at, problem); }

namespace {

// The parser's tree, with each object's members gathered first and placed once at its end: an
// object grown member by member copies every member it holds at each growth, as its elements'
// keys are const. A repeated key keeps its first place and takes the last value, as before.
class TreeBuilder {
public:
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    // The literal's text is dropped, so a float keeps just the precision of a double.
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) {
        // An opened container waits on the stack and reaches its parent when its end event comes.
        open_.push_back({Json::object(), {}, {}});
        return true;
    }
    bool key(Json::string_t& k) {
        // Held until the member's value arrives. A nested object keeps its keys in its own stack
        // entry, so this one survives until that object ends.
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() {
        // The entry leaves the stack before `put` runs; otherwise the finished object would be
        // placed into itself instead of its parent.
        Open o = std::move(open_.back());
        open_.pop_back();
        auto& members = o.value.get_ref<Json::object_t&>();
        // Room for every gathered member, so the appends below never regrow the list; duplicates
        // merely leave some of it unused.
        members.reserve(o.members.size());
        for (auto& [k, v] : o.members) {
            // {"a":1,"b":2,"a":3} becomes a=3, b=2. The search is linear, so the work grows with
            // the square of the member count.
            auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
            if (same != members.end()) same->second = std::move(v);
            else members.emplace_back(std::move(k), std::move(v));
        }
        return put(std::move(o.value));
    }
    bool start_array(std::size_t) {
        open_.push_back({Json::array(), {}, {}});
        return true;
    }
    bool end_array() {
        Json v = std::move(open_.back().value);
        open_.pop_back();
        return put(std::move(v));
    }
    // Returning false stops the parser; `parse` then reads the kept message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        problem_ = e.what();
        return false;
    }

    const std::string& problem() const { return problem_; }
    // Moves the tree out, so it is good for one call after a successful parse.
    Json take() { return std::move(root_); }

private:
    // A container still being filled: array elements go straight into `value`, while object
    // members collect in `members` until the end event.
    struct Open {
        Json value;
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    // Places a finished value: as the root when nothing is open, else at the end of the innermost
    // array, or in the innermost object under its pending key.
    bool put(Json v) {
        if (open_.empty()) root_ = std::move(v);
        else if (Open& o = open_.back(); o.value.is_array()) o.value.get_ref<Json::array_t&>().push_back(std::move(v));
        else o.members.emplace_back(std::move(o.key), std::move(v));
        return true;
    }

    std::vector<Open> open_;
    Json root_;
    std::string problem_;
};

}  // namespace

Json parse(std::string_view text, std::size_t maxDepth) {
    if (text.size() > kMaxBytes) fail(kRoot, "document too large");
    // One pass over the text outside strings bounds the nesting before the parser recurses.
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            // With a limit of 64 the 64th open bracket passes and the 65th is refused. Bracket
            // kinds are not matched here and a stray closing one is ignored, since the parser
            // rejects both.
            if (++depth > maxDepth) fail(kRoot, "nesting too deep");
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    TreeBuilder builder;
    try {
        // The DecodeError thrown here is no nlohmann exception, so the handler below does not
        // catch it and wrap it a second time.
        if (!Json::sax_parse(text.begin(), text.end(), &builder)) fail(kRoot, "not JSON: " + builder.problem());
    } catch (const nlohmann::json::exception& e) {
        fail(kRoot, std::string("not JSON: ") + e.what());
    }
    return builder.take();
}

// A value that is not an object also gives nullptr, so optional readers fall back silently unless
// the caller checked with `requireObject`. The result points into `object` and lasts no longer
// than that member does.
const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& requireObject(const Json& v, const Path& at) {
    if (!v.is_object()) fail(at, "expected an object");
    return v;
}
const Json& requireArray(const Json& v, const Path& at) {
    if (!v.is_array()) fail(at, "expected an array");
    return v;
}
// Integers are accepted too; beyond 2^53 they may lose their last digits in the conversion.
double number(const Json& v, const Path& at) {
    if (!v.is_number()) fail(at, "expected a number");
    double d = v.get<double>();
    // The parser turns a literal beyond the double range into infinity.
    if (!std::isfinite(d)) fail(at, "number out of range");
    return d;
}
// Refers to the string inside `v`, so it must not outlive that value.
const std::string& text(const Json& v, const Path& at) {
    if (!v.is_string()) fail(at, "expected a text");
    return v.get_ref<const std::string&>();
}
bool boolean(const Json& v, const Path& at) {
    if (!v.is_boolean()) fail(at, "expected a bool");
    return v.get<bool>();
}
std::int32_t int32(const Json& v, const Path& at) {
    if (v.is_number_integer()) {
        // `is_number_integer` is true for unsigned values as well. They are compared as unsigned,
        // because one above INT64_MAX could turn negative as a signed number and slip past the
        // range check.
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT32_MAX)) fail(at, "integer out of range");
            return static_cast<std::int32_t>(u);
        }
        auto i = v.get<std::int64_t>();
        if (i < INT32_MIN || i > INT32_MAX) fail(at, "integer out of range");
        return static_cast<std::int32_t>(i);
    }
    // Truncation comes before the range check: -2.9 gives -2, and 2147483647.9 still fits as
    // 2147483647, while 2147483648.0 is refused.
    double d = std::trunc(number(v, at));
    if (!(d >= INT32_MIN && d <= INT32_MAX)) fail(at, "integer out of range");
    return static_cast<std::int32_t>(d);
}
// 4278190080 (0xFF000000) passes and -1 is refused, but -0.5 truncates to zero first and is
// accepted as 0.
std::uint32_t argb(const Json& v, const Path& at) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > 0xFFFFFFFFull) fail(at, "colour out of range");
        return static_cast<std::uint32_t>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0 || i > 0xFFFFFFFFll) fail(at, "colour out of range");
        return static_cast<std::uint32_t>(i);
    }
    double d = std::trunc(number(v, at));
    if (!(d >= 0 && d <= 4294967295.0)) fail(at, "colour out of range");
    return static_cast<std::uint32_t>(d);
}

// A member that is present but null is reported as missing too.
double reqNumber(const Json& o, std::string_view key, const Path& at) {
    const Json* v = find(o, key);
    if (!v) fail(at.child(key), "missing");
    return number(*v, at.child(key));
}
// The fallback covers an absent or null member only; a value of the wrong type still fails. The
// other `opt` and `maybe` readers keep the same rule.
double optNumber(const Json& o, std::string_view key, const Path& at, double fallback) {
    const Json* v = find(o, key);
    return v ? number(*v, at.child(key)) : fallback;
}
std::optional<double> maybeNumber(const Json& o, std::string_view key, const Path& at) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return number(*v, at.child(key));
}
std::int32_t optInt32(const Json& o, std::string_view key, const Path& at, std::int32_t fallback) {
    const Json* v = find(o, key);
    return v ? int32(*v, at.child(key)) : fallback;
}
std::string reqText(const Json& o, std::string_view key, const Path& at) {
    const Json* v = find(o, key);
    if (!v) fail(at.child(key), "missing");
    return text(*v, at.child(key));
}
std::string optText(const Json& o, std::string_view key, const Path& at, std::string_view fallback) {
    const Json* v = find(o, key);
    return v ? text(*v, at.child(key)) : std::string(fallback);
}
std::optional<std::string> maybeText(const Json& o, std::string_view key, const Path& at) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return text(*v, at.child(key));
}
bool optBool(const Json& o, std::string_view key, const Path& at, bool fallback) {
    const Json* v = find(o, key);
    return v ? boolean(*v, at.child(key)) : fallback;
}
std::optional<bool> maybeBool(const Json& o, std::string_view key, const Path& at) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return boolean(*v, at.child(key));
}
// Returns a copy, so later changes to it do not reach the document.
std::optional<Json> maybeObject(const Json& o, std::string_view key, const Path& at) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return requireObject(*v, at.child(key));
}
std::vector<std::string> texts(const Json& o, std::string_view key, const Path& at) {
    std::vector<std::string> out;
    const Json* list = find(o, key);
    if (!list) return out;
    // Named rather than temporary, because each item's path points back to it.
    const Path listAt = at.child(key);
    requireArray(*list, listAt);
    // One element that is not a text fails the whole read, with its own index in the path.
    for (std::size_t i = 0; i < list->size(); ++i) out.push_back(text((*list)[i], listAt.item(i)));
    return out;
}
std::optional<std::uint32_t> maybeArgb(const Json& o, std::string_view key, const Path& at) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return argb(*v, at.child(key));
}
std::uint32_t optArgb(const Json& o, std::string_view key, const Path& at, std::uint32_t fallback) {
    return maybeArgb(o, key, at).value_or(fallback);
}

// JSON has no NaN or infinity, and the library would write null, which `find` later treats as an
// absent member.
Json finite(double v) {
    if (std::isfinite(v)) return v;
    logLine("a non-finite number was written as 0");
    return 0.0;
}

void logLine(std::string_view message) {
    // A string_view need not end in NUL, so its length is passed as the precision.
    std::fprintf(stderr, "talvo: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace talvo::json
