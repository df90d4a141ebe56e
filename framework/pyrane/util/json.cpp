/*
 * Parses JSON under a depth limit and rewrites parsed values for other uses: blank strings turned
 * to null, or secrets masked. The rewriting functions walk objects and arrays recursively and
 * return new values, leaving their input untouched. maskUrl does the masking for a query string,
 * working on the text itself.
 */
#include "pyrane/util/json.hpp"

#include <array>

#include "pyrane/util/text.hpp"

namespace pyrane::util {

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            // Checked during parsing, so too deep a text stops before its whole tree is built.
            if (depth > kJsonMaxDepth) throw JsonDecodeError("JSON nested too deeply");
            return true;
        });
    } catch (const Json::exception& e) {
        throw JsonDecodeError(std::string("not JSON: ") + e.what());
    }
}

// Keys stay even when their values go: {"a": " ", "b": ["", 1]} becomes {"a": null, "b": [null,
// 1]}.
Json JsonUtils::convertBlankStringsToNull(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = convertBlankStringsToNull(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& v : value) out.push_back(convertBlankStringsToNull(v));
        return out;
    }
    if (value.is_string() && isBlank(value.get_ref<const std::string&>())) return nullptr;
    return value;
}

// Matches the whole key, case included, which is why several spellings of one name are listed.
bool isSecretKey(std::string_view key) {
    static constexpr std::array<std::string_view, 12> keys{
        "password", "repeatPassword", "newPassword", "refresh_token", "code",  "resetCode",    "access_token",
        "accessToken", "refreshToken", "token",     "authorization", "activationCode"};
    for (auto k : keys)
        if (k == key) return true;
    return false;
}

Json maskSecrets(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        // A secret key hides its whole value, even an object, without descending; null stays null,
        // so a log reader can still tell that nothing was set.
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = isSecretKey(it.key()) && !it.value().is_null() ? Json("***") : maskSecrets(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& v : value) out.push_back(maskSecrets(v));
        return out;
    }
    return value;
}

std::string maskUrl(std::string_view url) {
    std::string out(url);
    static constexpr std::string_view name = "access_token=";
    auto query = out.find('?');
    if (query == std::string::npos) return out;
    // The search starts at the question mark, so a match lies at least one character after it and
    // pos - 1 is valid.
    for (auto pos = out.find(name, query); pos != std::string::npos; pos = out.find(name, pos + 1)) {
        char before = out[pos - 1];
        // Skips names that merely end the same way, such as my_access_token.
        if (before != '?' && before != '&') continue;
        auto start = pos + name.size();
        auto end = out.find_first_of("&#", start);
        if (end == std::string::npos) end = out.size();
        // For "/a?access_token=abc&y=2#f" this gives "/a?access_token=***&y=2#f". The length may
        // change, so the next search goes by pos, which the replacement does not shift.
        out.replace(start, end - start, "***");
    }
    return out;
}

}  // namespace pyrane::util
