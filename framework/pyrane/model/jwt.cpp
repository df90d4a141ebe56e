/*
 * Reads sign-in JSON into checked records, writes those records back, and pulls claims out of an
 * access token. The record readers fetch keys through two small helpers and throw DecodeError at
 * the first value of the wrong shape, so a caller gets a whole record or none. An expiry question
 * takes the longest path: the stored token is split at its dots, its middle part goes through
 * base64url and JSON parsing, and the "exp" claim becomes a time. Nothing is cached, so each such
 * question decodes the token again.
 */
#include "pyrane/model/jwt.hpp"

#include "pyrane/util/text.hpp"

namespace pyrane::model {

std::optional<AccountType> tryParseAccountType(std::string_view text) {
    auto upper = util::toUpper(text);
    if (upper == "CUSTOMER") return AccountType::customer;
    if (upper == "OPERATOR") return AccountType::operator_;
    return std::nullopt;
}

AccountType parseAccountType(std::string_view text) {
    if (auto t = tryParseAccountType(text)) return *t;
    throw DecodeError("unknown account type \"" + std::string(text) + "\" (supported: customer, operator)");
}

std::optional<std::string> decodeBase64Url(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Four characters carry three bytes; a rest of 2 or 3 characters gives 1 or 2 more bytes, but
    // a rest of 1 holds just 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else return std::nullopt;
        // Only the low `bits` bits of `acc` still count; older ones shift out of the unsigned
        // value harmlessly. For "TWE" the values are 19, 22 and 4: after two characters 12 bits
        // are held, giving byte 77 ('M') and leaving 4; the third makes 10, giving 97 ('a'), and
        // the last 2 bits are dropped.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    return out;
}

namespace {

// A missing key and an explicit null look the same to callers. The result refers into `json` or to
// the static null, so `json` must outlive it.
const Json& member(const Json& json, const char* key) {
    static const Json null;
    auto it = json.find(key);
    return it == json.end() ? null : *it;
}

std::string requiredText(const Json& json, const char* key) {
    const auto& v = member(json, key);
    if (!v.is_string()) throw DecodeError(std::string("\"") + key + "\" must be a text");
    return v.get<std::string>();
}

}  // namespace

JWT JWT::fromJson(const Json& json) {
    if (!json.is_object()) throw DecodeError("a token record must be a JSON object");
    JWT t;
    t.accessToken = requiredText(json, "access_token");
    const auto& refresh = member(json, "refresh_token");
    if (refresh.is_string()) t.refreshToken = refresh.get<std::string>();
    else if (!refresh.is_null()) throw DecodeError("\"refresh_token\" must be a text");
    t.tokenType = requiredText(json, "token_type");
    const auto& expires = member(json, "expires_in");
    if (!expires.is_number()) throw DecodeError("\"expires_in\" must be a number");
    t.expiresIn = expires.is_number_float() ? std::int64_t(expires.get<double>()) : expires.get<std::int64_t>();
    t.username = requiredText(json, "username");
    const auto& roles = member(json, "roles");
    if (roles.is_array()) {
        // Made before the loop so that an empty list stays present: toJson then writes [] for it,
        // and null for absent roles.
        t.roles.emplace();
        for (const auto& r : roles) {
            if (!r.is_string()) throw DecodeError("\"roles\" must hold texts");
            t.roles->push_back(r.get<std::string>());
        }
    } else if (!roles.is_null()) {
        throw DecodeError("\"roles\" must be a list");
    }
    return t;
}

Json JWT::toJson() const {
    Json j = Json::object();
    j["access_token"] = accessToken;
    j["refresh_token"] = refreshToken ? Json(*refreshToken) : Json(nullptr);
    j["token_type"] = tokenType;
    j["expires_in"] = expiresIn;
    j["username"] = username;
    j["roles"] = roles ? Json(*roles) : Json(nullptr);
    return j;
}

Json JWT::decode() const {
    std::vector<std::string_view> parts;
    std::string_view rest = accessToken;
    for (;;) {
        auto dot = rest.find('.');
        // Empty pieces count as parts, so "a..b" has three and "a.b" two. The views point into
        // accessToken and copy nothing.
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() != 3) throw DecodeError("the access token has no three parts");
    auto payload = decodeBase64Url(parts[1]);
    if (!payload) throw DecodeError("the access token's payload is not base64url");
    Json claims;
    try {
        claims = util::parseJson(*payload);
    } catch (const util::JsonDecodeError& e) {
        throw DecodeError(std::string("the access token's payload: ") + e.what());
    }
    if (!claims.is_object()) throw DecodeError("the access token's payload is not a JSON object");
    return claims;
}

WallTime JWT::expirationDate() const {
    auto claims = decode();
    // `exp` refers into `claims`, which is why the decoded object is kept in a local variable.
    const auto& exp = member(claims, "exp");
    if (!exp.is_number()) throw DecodeError("the access token has no \"exp\" claim");
    auto seconds = exp.is_number_float() ? std::int64_t(exp.get<double>()) : exp.get<std::int64_t>();
    return WallTime(std::chrono::seconds(seconds));
}

UserAttributes UserAttributes::fromJson(const Json& json, AccountType as) {
    if (!json.is_object()) throw DecodeError("user attributes must be a JSON object");
    UserAttributes a;
    a.id = requiredText(json, "id");
    a.accountType = parseAccountType(requiredText(json, "Account-Type"));
    a.firstName = requiredText(json, "firstName");
    a.lastName = requiredText(json, "lastName");
    if (as == AccountType::operator_) a.companyId = requiredText(json, "companyId");
    return a;
}

std::optional<UserAttributes> UserAttributes::tryFromJson(const Json& json) {
    try {
        if (!json.is_object()) return std::nullopt;
        const auto& type = member(json, "Account-Type");
        if (!type.is_string()) return std::nullopt;
        auto as = tryParseAccountType(type.get<std::string>());
        if (!as) return std::nullopt;
        return fromJson(json, *as);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

Json UserAttributes::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["Account-Type"] = accountType == AccountType::customer ? "CUSTOMER" : "OPERATOR";
    j["firstName"] = firstName;
    j["lastName"] = lastName;
    if (companyId) j["companyId"] = *companyId;
    return j;
}

}  // namespace pyrane::model
