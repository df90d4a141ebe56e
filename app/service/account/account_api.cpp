/*
 * Speaks to the account backend in two layers. The endpoint methods put together a path, an
 * optional token and a JSON body, then go through raw, which makes the exchange and checks the
 * status, or through request, which also decodes the body into an object. Failures keep two kinds
 * apart: AccountException carries a code for a failed or refused exchange, AccountFormatError
 * marks a 2xx answer of the wrong shape. Operations that need nothing from the answer use raw, so
 * an empty 2xx body is enough for them.
 */
#include "service/account/account_api.hpp"

#include <glib.h>

#include "pyrane/client/http/run_client.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_client.hpp"

namespace talvo::service::account {

using pyrane::client::http::RunAnswer;
using pyrane::client::http::RunClient;
using pyrane::client::http::RunRequest;
using pyrane::core::Task;

namespace {

// A missing member and a null one both read as an empty text; a number or an object throws instead
// of being converted.
std::string textMember(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_string()) throw AccountFormatError(std::string("\"") + key + "\" is not a text");
    return it->get<std::string>();
}

// The reference points into `o` and is valid only as long as that object lives. A null member
// counts as present, so its type is left to the caller to check.
const Json& member(const Json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) throw AccountFormatError(std::string("no \"") + key + "\"");
    return *it;
}

// Stricter than textMember: missing and null both throw, though an empty text passes.
std::string requiredText(const Json& o, const char* key) {
    const Json& v = member(o, key);
    if (!v.is_string()) throw AccountFormatError(std::string("\"") + key + "\" is not a text");
    return v.get<std::string>();
}

AuthAnswer authAnswer(const Json& o) {
    std::string token = requiredText(o, "token");
    const Json& user = member(o, "user");
    if (!user.is_object()) throw AccountFormatError("\"user\" is not an object");
    return {std::move(token), AccountUser::fromJson(user)};
}

}  // namespace

// The keys are the ones fromJson reads, so a user written here reads back equal.
Json AccountUser::toJson() const {
    return Json{{"id", id}, {"email", email}, {"display_name", displayName}, {"avatar_url", avatarUrl},
                {"email_verified", emailVerified}};
}

// Absent or null members keep their defaults, so `{}` gives a user with empty texts and an
// unverified e-mail.
AccountUser AccountUser::fromJson(const Json& json) {
    if (!json.is_object()) throw AccountFormatError("the user is not an object");
    AccountUser u;
    u.id = textMember(json, "id");
    u.email = textMember(json, "email");
    u.displayName = textMember(json, "display_name");
    u.avatarUrl = textMember(json, "avatar_url");
    if (auto it = json.find("email_verified"); it != json.end() && !it->is_null()) {
        // Only a JSON boolean is taken: 1 or "true" throws.
        if (!it->is_boolean()) throw AccountFormatError("\"email_verified\" is not a yes/no value");
        u.emailVerified = it->get<bool>();
    }
    return u;
}

// The base class is initialised before code_, so the message is built from `code` before it is
// moved away.
AccountException::AccountException(std::string code) : std::runtime_error("AccountException(" + code + ")"), code_(std::move(code)) {}

// A body of {"detail":"invalid_token"} gives "invalid_token". With status 422 and a list as
// "detail", or a body that is not JSON, the result is "http_422"; the parser's exception ends
// here, so a strange error page still yields a code.
std::string AccountApi::errorCode(int status, const std::string& body) {
    try {
        Json decoded = Json::parse(body);
        if (decoded.is_object())
            if (auto it = decoded.find("detail"); it != decoded.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
                return it->get<std::string>();
    } catch (const std::exception&) {
    }
    return "http_" + std::to_string(status);
}

// The parameters are taken by value because they live on in the coroutine while it is suspended;
// references to a caller's temporaries would dangle.
Task<std::string> AccountApi::raw(std::string method, std::string path, std::optional<std::string> token,
                                  std::optional<Json> body) {
    RunClient client({.connectLimit = kAccountConnectLimit});
    RunRequest request{.method = method, .url = BackendConfig::baseUrl() + path, .headLimit = kAccountHeadLimit};
    request.headers.set("content-type", "application/json; charset=utf-8");
    if (token) request.headers.set("authorization", "Bearer " + *token);
    if (body) request.body = body->dump();
    // Copied first, since the request is moved into send and the address is still needed for the
    // log afterwards.
    std::string url = request.url;
    auto sending = client.send(std::move(request));
    RunAnswer answer = co_await sending;
    client.abort();
    service::ai::logRefused(answer, url);
    // Checked before the status, so a 500 whose body is not valid UTF-8 ends as "network", not
    // "http_500". The length is passed explicitly, which also makes a NUL byte in the body
    // invalid.
    if (answer.failure != pyrane::client::http::RunFailure::none ||
        !g_utf8_validate(answer.body.data(), gssize(answer.body.size()), nullptr))
        throw AccountException("network");
    if (answer.status < 200 || answer.status > 299) throw AccountException(errorCode(answer.status, answer.body));
    // The move is spelled out because a member of a local variable is not moved implicitly on
    // co_return.
    co_return std::move(answer.body);
}

Task<Json> AccountApi::request(std::string method, std::string path, std::optional<std::string> token,
                               std::optional<Json> body) {
    auto sending = raw(std::move(method), std::move(path), std::move(token), std::move(body));
    std::string text = co_await sending;
    Json decoded;
    try {
        decoded = Json::parse(text);
    } catch (const std::exception&) {
        // The parser's own exception is replaced, so callers meet one type for every malformed
        // answer, an empty body included.
        throw AccountFormatError("the answer is not JSON");
    }
    if (!decoded.is_object()) throw AccountFormatError("the answer is not an object");
    co_return decoded;
}

Task<AuthAnswer> AccountApi::login(std::string email, std::string password) {
    auto asking = request("POST", "/auth/login", std::nullopt, Json{{"email", email}, {"password", password}});
    Json answer = co_await asking;
    co_return authAnswer(answer);
}

Task<AuthAnswer> AccountApi::registerAccount(std::string email, std::string password, std::string displayName) {
    auto asking = request("POST", "/auth/register", std::nullopt,
                          Json{{"email", email}, {"password", password}, {"display_name", displayName}});
    Json answer = co_await asking;
    co_return authAnswer(answer);
}

// The answer is the user object itself, not wrapped in "user" as in the sign-in answers.
Task<AccountUser> AccountApi::me(std::string token) {
    auto asking = request("GET", "/auth/me", token, std::nullopt);
    Json answer = co_await asking;
    co_return AccountUser::fromJson(answer);
}

Task<OAuthStart> AccountApi::oauthStart(std::string provider) {
    auto asking = request("GET", "/auth/oauth/" + encodeUriComponent(provider) + "/start", std::nullopt, std::nullopt);
    Json answer = co_await asking;
    co_return OAuthStart{requiredText(answer, "state"), requiredText(answer, "url")};
}

Task<OAuthPoll> AccountApi::oauthPoll(std::string state) {
    // Without a state the path would end at "poll/", so this fails before a request is made.
    if (state.empty()) throw AccountException("oauth");
    auto asking = request("GET", "/auth/oauth/poll/" + encodeUriComponent(state), std::nullopt, std::nullopt);
    Json answer = co_await asking;
    // A missing or null status counts as pending. Pending, like a status not handled below,
    // returns a poll with all three members empty.
    std::string status = "pending";
    if (auto it = answer.find("status"); it != answer.end() && !it->is_null()) {
        if (!it->is_string()) throw AccountFormatError("\"status\" is not a text");
        status = it->get<std::string>();
    }
    OAuthPoll poll;
    if (status == "ok") {
        if (auto it = answer.find("token"); it != answer.end() && !it->is_null()) {
            if (!it->is_string()) throw AccountFormatError("\"token\" is not a text");
            // An empty token is left unset, so a caller testing the optional does not take it for
            // a sign-in.
            if (!it->get_ref<const std::string&>().empty()) poll.token = it->get<std::string>();
        }
        if (auto it = answer.find("user"); it != answer.end() && !it->is_null()) {
            if (!it->is_object()) throw AccountFormatError("\"user\" is not an object");
            poll.user = AccountUser::fromJson(*it);
        }
    } else if (status == "error") {
        std::string code = textMember(answer, "error");
        // The error is set even when the backend names no code, since an empty optional would read
        // as still pending.
        poll.error = code.empty() ? "oauth" : code;
    }
    co_return poll;
}

Task<> AccountApi::requestPasswordReset(std::string email) {
    auto asking = raw("POST", "/auth/password/forgot", std::nullopt, Json{{"email", email}});
    co_await asking;
}

// The answer has the form of a sign-in, with a token and a user that the caller has to adopt in
// place of the old ones.
Task<AuthAnswer> AccountApi::changePassword(std::string currentPassword, std::string newPassword, std::string token) {
    auto asking = request("POST", "/auth/password/change", token,
                          Json{{"current_password", currentPassword}, {"new_password", newPassword}});
    Json answer = co_await asking;
    co_return authAnswer(answer);
}

Task<> AccountApi::requestEmailVerification(std::string token) {
    auto asking = raw("POST", "/auth/verify-email/request", token, std::nullopt);
    co_await asking;
}

Task<> AccountApi::deleteAccount(std::string token) {
    // Sends `{}` as the body, whereas requestEmailVerification sends none.
    auto asking = raw("DELETE", "/auth/account", token, Json::object());
    co_await asking;
}

}  // namespace talvo::service::account
