#pragma once
// The backend's account endpoints: sign-in, registration, the provider sign-in's start and poll,
// password and verification mails, deletion. Every request has its own client, 6 s to connect and
// 20 s for the answer to begin, and is closed on every path.
#include <optional>
#include <stdexcept>
#include <string>

#include "pyrane/core/task.hpp"
#include "pyrane/util/json.hpp"

namespace talvo::service::account {

using pyrane::util::Json;

struct AccountUser {
    std::string id;
    std::string email;
    std::string displayName;
    std::string avatarUrl;
    bool emailVerified = false;

    Json toJson() const;
    // Throws AccountFormatError for a value of another type than the member's.
    static AccountUser fromJson(const Json& json);
    bool operator==(const AccountUser&) const = default;
};

// An account operation failed with a code the dialogs translate.
class AccountException : public std::runtime_error {
public:
    explicit AccountException(std::string code);
    const std::string& code() const { return code_; }
    // "AccountException(<code>)".
    std::string text() const { return what(); }

private:
    std::string code_;
};

// A 2xx answer that is not the object the operation expects.
class AccountFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AuthAnswer {
    std::string token;
    AccountUser user;
};

struct OAuthStart {
    std::string state;
    std::string url;
};

// A poll's result: an error code, a token with a user, or neither (still pending).
struct OAuthPoll {
    std::optional<std::string> token;
    std::optional<AccountUser> user;
    std::optional<std::string> error;
};

inline constexpr auto kAccountConnectLimit = std::chrono::seconds(6);
inline constexpr auto kAccountHeadLimit = std::chrono::seconds(20);

class AccountApi {
public:
    virtual ~AccountApi() = default;
    pyrane::core::Task<AuthAnswer> login(std::string email, std::string password);
    pyrane::core::Task<AuthAnswer> registerAccount(std::string email, std::string password, std::string displayName);
    pyrane::core::Task<AccountUser> me(std::string token);
    // The provider and the state travel as single percent-encoded path segments.
    pyrane::core::Task<OAuthStart> oauthStart(std::string provider);
    pyrane::core::Task<OAuthPoll> oauthPoll(std::string state);
    pyrane::core::Task<> requestPasswordReset(std::string email);
    pyrane::core::Task<AuthAnswer> changePassword(std::string currentPassword, std::string newPassword, std::string token);
    pyrane::core::Task<> requestEmailVerification(std::string token);
    pyrane::core::Task<> deleteAccount(std::string token);

    // The code of a refused answer: a non-empty text "detail" of a JSON object, else "http_<status>".
    static std::string errorCode(int status, const std::string& body);
    // The answer's body of a 2xx; throws AccountException otherwise.
    static pyrane::core::Task<std::string> raw(std::string method, std::string path, std::optional<std::string> token,
                                               std::optional<Json> body);
    // `raw` decoded as one JSON object; throws AccountFormatError when it is not one.
    static pyrane::core::Task<Json> request(std::string method, std::string path, std::optional<std::string> token,
                                            std::optional<Json> body);
};

}  // namespace talvo::service::account
