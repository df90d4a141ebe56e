/*
 * Keeps a user signed in: it obtains a token by login or refresh, holds it with the user
 * attributes in memory, writes both to storage, and arms a timer that renews the token near its
 * expiry. Login and refresh both end in onSuccessfulLogin, which adopts the token, derives the
 * attributes from its claims and arms the timer. Reads prefer the in-memory copy and fall back to
 * the stores, so a session survives a restart. At start a check posted to the event loop refreshes
 * an expired token and arms the timer. Logout cancels the timer and clears both copies.
 */
#include "pyrane/service/default_authentication.hpp"

#include "pyrane/platform/secret_store.hpp"
#include "pyrane/service/storage.hpp"
#include "pyrane/util/log.hpp"

namespace pyrane::service {

using model::AccountType;
using model::JWT;
using model::UserAttributes;

namespace {

// Changes no letters itself; the result is the Account-Type header that login and refresh send.
std::string lowerName(AccountType t) { return model::accountTypeName(t); }

// Store writes are started and not awaited; a failure is logged, never the value.
void detach(core::Task<void> task, std::string what) {
    // The callback captures the task itself so that its error can still be read on completion. The
    // text in what finishes the sentence, as in "Could not store the token: ...".
    task.onComplete([task, what] {
        if (auto e = task.error()) util::debugLog("Could not " + what + ": " + core::describe(e));
    });
}

}  // namespace

// A null secrets pointer selects the platform's store or its in-memory substitute, and an empty
// clock the system clock. Expiry decisions read the time through clock_, so a supplied clock
// controls them.
DefaultAuthenticationService::DefaultAuthenticationService(std::shared_ptr<client::HttpClient> http,
                                                           std::shared_ptr<StorageService> storage,
                                                           std::shared_ptr<platform::SecureStorage> secrets,
                                                           WallClock clock)
    : http_(std::move(http)),
      storage_(std::move(storage)),
      secrets_(secrets ? std::move(secrets) : platform::secureStorageOrMemory()),
      clock_(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      loop_(&core::loop()) {}

core::Task<std::shared_ptr<AuthenticationService>> DefaultAuthenticationService::create(
    std::shared_ptr<client::HttpClient> http, std::shared_ptr<StorageService> storage,
    std::shared_ptr<platform::SecureStorage> secrets, WallClock clock) {
    std::shared_ptr<DefaultAuthenticationService> self(
        new DefaultAuthenticationService(std::move(http), std::move(storage), std::move(secrets), std::move(clock)));
    core::Completer<void> started(*self->loop_);
    // Returned to the caller before the check has run; init_ is what completes when the check is
    // over.
    self->init_ = started.task();
    self->loop_->post([self, started] {
        auto check = self->init();
        check.onComplete([check, started] {
            // The check ends silently on any failure: the stored values stay, no timer is armed.
            if (auto e = check.error()) util::debugLog("Sign-in check at start ended: " + core::describe(e));
            // Reached after success and failure alike, so whoever waits on init_ is released and
            // sees no error from the check.
            started.complete();
        });
    });
    co_return self;
}

core::Task<std::optional<JWT>> DefaultAuthenticationService::accessToken() {
    // A value read from the store is not copied into token_, so until a token is set in this
    // process each call reads the store again.
    if (token_) co_return token_;
    auto reading = secrets_->read(kAccessTokenKey);
    auto stored = co_await reading;
    if (!stored) co_return std::nullopt;
    co_return JWT::fromJson(util::parseJson(*stored));
}

// Unlike accessToken, stored text that is not valid JSON counts as no attributes instead of
// failing the task.
core::Task<std::optional<UserAttributes>> DefaultAuthenticationService::userAttributes() {
    if (attributes_) co_return attributes_;
    auto reading = storage_->readString(kUserAttributesKey);
    auto stored = co_await reading;
    if (!stored) co_return std::nullopt;
    try {
        co_return UserAttributes::tryFromJson(util::parseJson(*stored));
    } catch (const util::JsonDecodeError&) {
        co_return std::nullopt;
    }
}

core::Task<bool> DefaultAuthenticationService::tokenHasExpired() {
    auto reading = accessToken();
    auto token = co_await reading;
    // A missing token counts as expired.
    co_return !token || token->isExpired(clock_());
}

core::Task<std::optional<AccountType>> DefaultAuthenticationService::getAccountType() {
    auto reading = userAttributes();
    auto attributes = co_await reading;
    co_return attributes ? std::optional<AccountType>(attributes->accountType) : std::nullopt;
}

void DefaultAuthenticationService::setAccessToken(JWT token) {
    // The text is made before the token is moved away. The member is set before the write starts,
    // so later reads see the new token without waiting for the store.
    auto text = token.toJson().dump();
    token_ = std::move(token);
    detach(secrets_->write(kAccessTokenKey, std::move(text)), "store the token");
}

void DefaultAuthenticationService::setUserAttributes(UserAttributes attributes) {
    auto text = attributes.toJson().dump();
    attributes_ = std::move(attributes);
    detach(storage_->writeString(kUserAttributesKey, std::move(text)), "store the user attributes");
}

void DefaultAuthenticationService::removeAccessToken() {
    token_.reset();
    detach(secrets_->remove(kAccessTokenKey), "remove the token");
}

void DefaultAuthenticationService::removeUserAttributes() {
    attributes_.reset();
    detach(storage_->remove(kUserAttributesKey), "remove the user attributes");
}

core::Task<void> DefaultAuthenticationService::init() {
    auto readingToken = accessToken();
    // The result is dropped, but the await matters: a stored token that cannot be read throws here
    // and ends the check before any refresh.
    co_await readingToken;
    auto readingAttributes = userAttributes();
    co_await readingAttributes;
    auto expiredCheck = tokenHasExpired();
    // With nobody signed in this is true as well; refresh then returns false without a request and
    // startRefreshCron arms nothing.
    if (co_await expiredCheck) {
        auto refreshing = refresh();
        co_await refreshing;
    }
    auto arming = startRefreshCron();
    co_await arming;
}

core::Task<bool> DefaultAuthenticationService::login(model::Credentials credentials) {
    client::PostOptions options;
    options.body = credentials.toJson();
    options.headers.set("Account-Type", lowerName(credentials.accountType));
    options.secret = true;
    auto posting = http_->post(http_->host + "/login", std::move(options));
    auto response = co_await posting;
    auto body = util::parseJson(response.body);
    // An answer that is JSON but not an object leaves the current session untouched; text that
    // does not parse fails the task instead.
    if (!body.is_object()) co_return false;
    auto adopting = onSuccessfulLogin(JWT::fromJson(body), credentials.accountType, std::nullopt);
    co_await adopting;
    co_return true;
}

// Refresh passes the claims it has already decoded; login passes none and they are decoded here. A
// failure while reading them is rethrown after the clean-up, so the caller gets the original
// error.
core::Task<void> DefaultAuthenticationService::onSuccessfulLogin(JWT token, AccountType type,
                                                                 std::optional<model::Json> claims) {
    setAccessToken(token);
    std::exception_ptr failure;
    try {
        auto read = claims ? *claims : token.decode();
        setUserAttributes(UserAttributes::fromJson(read, type));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A token whose claims cannot be read is not kept half-adopted.
        timer_.cancel();
        removeAccessToken();
        removeUserAttributes();
        std::rethrow_exception(failure);
    }
    util::debugLog("Successful logged in!");
    auto arming = startRefreshCron();
    co_await arming;
}

// Arms one shot, not a repeating timer. With 300 s left it fires after 270 s; with 20 s left,
// after 20.001 s. Exactly 30 s is not above the margin and gives 30.001 s. Without a token, or
// with one already expired, no timer is armed.
core::Task<void> DefaultAuthenticationService::startRefreshCron() {
    // Dropping the earlier timer first lets init call this right after a refresh that has armed
    // one.
    timer_.cancel();
    timer_ = {};
    auto reading = accessToken();
    auto token = co_await reading;
    if (!token) co_return;
    auto now = clock_();
    auto expiry = token->expirationDate();
    if (now > expiry) co_return;
    auto remaining = std::chrono::duration_cast<core::Duration>(expiry - now);
    if (remaining.count() < 0) co_return;
    constexpr core::Duration margin = std::chrono::seconds(30);
    // The last firing comes just after the expiry: exactly at it the token still counts as valid.
    auto delay = remaining > margin ? remaining - margin : remaining + std::chrono::milliseconds(1);
    // A weak pointer, so a pending timer does not keep the service alive.
    std::weak_ptr<DefaultAuthenticationService> weak = weak_from_this();
    timer_ = loop_->postDelayed(delay, [weak] {
        // A failure here has no caller: the task hands it to the uncaught-error hook.
        if (auto self = weak.lock()) self->checkAndRefreshToken();
    });
    util::debugLog("Token refresh scheduled in " + std::to_string(delay.count() / 1000000) + " seconds");
}

// The early firing finds the token still valid and only re-arms: from 30 s before expiry the next
// delay lands just past it. That second firing sees an expired token and refreshes, and the next
// timer is then armed through onSuccessfulLogin.
core::Task<void> DefaultAuthenticationService::checkAndRefreshToken() {
    auto expiredCheck = tokenHasExpired();
    if (!co_await expiredCheck) {
        auto arming = startRefreshCron();
        co_await arming;
        co_return;
    }
    auto refreshing = refresh();
    bool ok = co_await refreshing;
    util::debugLog(std::string("Token refresh") + (ok ? "ed via cron" : " failed via cron"));
}

// False means there was nothing to refresh with, either no token or no refresh token in it; a
// failed request or an unreadable answer throws instead.
core::Task<bool> DefaultAuthenticationService::refresh() {
    auto reading = accessToken();
    auto token = co_await reading;
    if (!token || !token->refreshToken) co_return false;
    client::PostOptions options;
    options.body = model::TokenRefreshRequest{*token->refreshToken}.toJson();
    // Looks only at the attributes in memory; ones that exist only in storage add no header.
    if (attributes_) options.headers.set("Account-Type", lowerName(attributes_->accountType));
    options.secret = true;
    auto posting = http_->post(http_->host + "/oauth/access_token", std::move(options));
    auto response = co_await posting;
    auto fresh = JWT::fromJson(util::parseJson(response.body));
    auto claims = fresh.decode();
    auto type = claims.find("Account-Type");
    // The fresh token is adopted only if its "Account-Type" claim is a string that parses as an
    // account type. The type is checked before the string is taken out.
    if (type != claims.end() && type->is_string()) {
        if (auto matched = model::tryParseAccountType(type->get<std::string>())) {
            // The iterator points into claims, but matched already holds the parsed value, so
            // claims can be moved away here.
            auto adopting = onSuccessfulLogin(std::move(fresh), *matched, std::move(claims));
            co_await adopting;
        }
    }
    co_return true;
}

// Purely local, with no request to the server. The timer goes first so that no scheduled refresh
// follows, and the task completes without waiting for the store removals.
core::Task<void> DefaultAuthenticationService::logout() {
    timer_.cancel();
    timer_ = {};
    removeUserAttributes();
    removeAccessToken();
    co_return;
}

}  // namespace pyrane::service
