/*
 * Builds JSON token records whose access token has the three-part shape of a JWT, so tests can
 * choose the claims and expiry themselves; operatorClaims supplies claims that tokenRecord encodes
 * with base64Url.
 */
#pragma once
// Token records as the account service answers them, for the authentication and keyring tests.
#include <cstdint>
#include <string>

#include "pyrane/util/json.hpp"

namespace fake {

// Writes no padding: the single byte 0x4D gives index 19 from its top six bits, then its last two
// bits shifted left by 4 give 16, so "TQ".
inline std::string base64Url(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(acc >> bits) & 63]);
        }
    }
    if (bits) out.push_back(alphabet[(acc << (6 - bits)) & 63]);
    return out;
}

// A token record whose access token carries `claims`.
inline pyrane::util::Json tokenRecord(const pyrane::util::Json& claims, std::string refresh = "refresh-1") {
    auto access = base64Url(R"({"alg":"HS256"})") + "." + base64Url(claims.dump()) + ".c2ln";
    return pyrane::util::Json{{"access_token", access}, {"refresh_token", refresh}, {"token_type", "Bearer"},
                              {"expires_in", 99.9},     {"username", "op@x.pl"},  {"roles", {"r"}}};
}

inline pyrane::util::Json operatorClaims(std::int64_t exp, std::string type = "OPERATOR") {
    pyrane::util::Json c = {{"exp", exp}, {"id", "u1"}, {"firstName", "Ada"}, {"lastName", "Nowak"}, {"companyId", "c9"}};
    // An empty type leaves the claim out altogether.
    if (!type.empty()) c["Account-Type"] = type;
    return c;
}

}  // namespace fake
