#pragma once
// The sign-in records: the server's token record, the credentials sent, the user the token names.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pyrane/model/account_type.hpp"
#include "pyrane/util/json.hpp"

namespace pyrane::model {

using util::Json;
using WallTime = std::chrono::system_clock::time_point;

// A record that does not have the shape its reader needs.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any mix of upper and lower case of "customer" or "operator".
std::optional<AccountType> tryParseAccountType(std::string_view text);
AccountType parseAccountType(std::string_view text);

// Base64url without padding (padding accepted); nothing for a character outside the alphabet or a bad length.
std::optional<std::string> decodeBase64Url(std::string_view text);

struct JWT {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::string tokenType;
    std::int64_t expiresIn = 0;
    std::string username;
    std::optional<std::vector<std::string>> roles;

    static JWT fromJson(const Json& json);
    Json toJson() const;

    // The claims of the access token's payload. The signature is not checked (there is no key),
    // so no local decision about access may rest on these claims: the server decides.
    Json decode() const;
    WallTime expirationDate() const;
    bool isExpired(WallTime now) const { return now > expirationDate(); }
    bool operator==(const JWT&) const = default;
};

struct Credentials {
    AccountType accountType = AccountType::customer;
    std::string username;
    std::string password;
    // The account type travels in a header, not in the body.
    Json toJson() const { return Json{{"username", username}, {"password", password}}; }
};

// The signed-in user as the token describes it; an operator also has a company.
struct UserAttributes {
    std::string id;
    AccountType accountType = AccountType::customer;
    std::string firstName;
    std::string lastName;
    std::optional<std::string> companyId;  // operators only

    // Reads the form `as` names; "Account-Type" must name a known type, every key is a required text.
    static UserAttributes fromJson(const Json& json, AccountType as);
    // Reads the form the record's own "Account-Type" names; nothing when it cannot be read.
    static std::optional<UserAttributes> tryFromJson(const Json& json);
    Json toJson() const;
    bool operator==(const UserAttributes&) const = default;
};

struct TokenRefreshRequest {
    std::string refreshToken;
    Json toJson() const { return Json{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}; }
};

}  // namespace pyrane::model
