#pragma once
// JSON helpers of the REST side: bounded parsing, blank-text cleaning and secret masking.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace pyrane::util {

using Json = nlohmann::ordered_json;

// Deeper input is refused: printing or destroying it would recurse that deep.
inline constexpr int kJsonMaxDepth = 128;

class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses `text`; fails with JsonDecodeError on bad syntax or nesting deeper than kJsonMaxDepth.
Json parseJson(std::string_view text);

struct JsonUtils {
    // A copy with every blank text (spaces, tabs, line feeds only; also "") at any depth made null.
    static Json convertBlankStringsToNull(const Json& value);
};

// A copy of `value` whose secret members, at any depth, read "***".
Json maskSecrets(const Json& value);
// `url` with the value of an "access_token" query parameter replaced by "***".
std::string maskUrl(std::string_view url);
// True when `key` names a secret member.
bool isSecretKey(std::string_view key);

}  // namespace pyrane::util
