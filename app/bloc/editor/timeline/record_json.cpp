/*
 * Converts file names, points and band envelopes to JSON and back. Writing a path tests it with
 * isUtf8 first: valid text goes in unchanged, anything else as a readable form plus an escaped
 * companion member. Reading takes the plain text first and lets exactPath replace it when the
 * companion decodes. The point and band readers extend the JSON path as they descend, so a failure
 * names the element it came from.
 */
#include "bloc/editor/timeline/record_json.hpp"

#include <cmath>

namespace talvo::bloc::editor::timeline {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0.
std::size_t sequenceAt(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned c = byte(at);
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they get 0,
    // as does a continuation byte found in lead position.
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    const unsigned c1 = byte(at + 1);
    unsigned lo = 0x80, hi = 0xBF;
    // Only the second byte has lead-dependent limits: after E0 or F0 a lower one would be
    // overlong, after ED a higher one is a surrogate, and after F4 a higher one passes U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (c1 < lo || c1 > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return n;
}

std::string readable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = sequenceAt(bytes, at);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping one byte, not a whole assumed sequence, keeps the valid text that follows:
            // 61 C3 62 becomes "a", U+FFFD, "b".
            ++at;
        } else {
            out.append(bytes.substr(at, n));
            at += n;
        }
    }
    return out;
}

std::string bytesKey(std::string_view key) { return std::string(key) + "Bytes"; }

}  // namespace

std::optional<std::string> exactPath(const Json& o, std::string_view key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(bytesKey(key));
    // A companion that is not a string counts as absent and raises no error, so the reader falls
    // back to the plain text.
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return unescapedBytes(it->get_ref<const std::string&>());
}

bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = sequenceAt(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string escapedBytes(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        // "%" is escaped too, or a name containing "%41" would come back as "A". Byte E9 becomes
        // "%E9" and "%" becomes "%25".
        if (c >= 0x20 && c < 0x7F && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> unescapedBytes(std::string_view escaped) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out += escaped[i];
            continue;
        }
        // Two digits must follow: "%41" passes with i = 0 and size 3, "%4" is refused.
        if (i + 2 >= escaped.size()) return std::nullopt;
        int a = digit(escaped[i + 1]), b = digit(escaped[i + 2]);
        if (a < 0 || b < 0) return std::nullopt;
        out += static_cast<char>(a * 16 + b);
        i += 2;
    }
    return out;
}

void putPath(Json& object, std::string_view key, const std::string& path) {
    if (isUtf8(path)) {
        put(object, key, path);
        return;
    }
    // Both members are appended without a search, so the object must hold neither key yet.
    put(object, key, readable(path));
    put(object, bytesKey(key), escapedBytes(path));
}

std::optional<std::string> maybePath(const Json& object, std::string_view key, const Path& at) {
    auto text = json::maybeText(object, key, at);
    if (auto exact = exactPath(object, key)) return exact;
    return text;
}

std::string reqPath(const Json& object, std::string_view key, const Path& at) {
    // Read before the exact form is tried, so a plain member that reqText refuses still fails when
    // a good companion exists.
    auto text = json::reqText(object, key, at);
    if (auto exact = exactPath(object, key)) return *exact;
    return text;
}

std::string optPath(const Json& object, std::string_view key, const Path& at) {
    auto text = json::optText(object, key, at);
    if (auto exact = exactPath(object, key)) return *exact;
    return text;
}

// Being no template, this overload is preferred to the generic take for double fields.
void take(double& field, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) field = *v;
}

Json pointsJson(const Points& points) {
    Json a = Json::array();
    for (const auto& p : points) a.push_back(Json::array({json::finite(p[0]), json::finite(p[1])}));
    return a;
}

Points readPoints(const Json& value, const Path& at) {
    json::requireArray(value, at);
    Points out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        Path ip = at.item(i);
        const Json& p = json::requireArray(value[i], ip);
        // Numbers after the second are ignored.
        if (p.size() < 2) json::fail(ip, "a point needs two numbers");
        out.push_back({json::number(p[0], ip.item(0)), json::number(p[1], ip.item(1))});
    }
    return out;
}

Json bandsJson(const BandEnvelopes& bands) {
    Json o = Json::object();
    for (const auto& [k, v] : bands) o[k] = pointsJson(v);
    return o;
}

BandEnvelopes readBands(const Json& value, const Path& at) {
    json::requireObject(value, at);
    BandEnvelopes out;
    for (auto it = value.begin(); it != value.end(); ++it) out.set(it.key(), readPoints(*it, at.child(it.key())));
    return out;
}

}  // namespace talvo::bloc::editor::timeline
