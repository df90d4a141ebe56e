#pragma once
// Sign-in to the framework's REST service: the token record lives in the desktop's secret store,
// the user's attributes in the preferences store, and a timer renews the token around its expiry.
#include <functional>
#include <memory>
#include <optional>

#include "pyrane/client/http.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/model/jwt.hpp"
#include "pyrane/service/authentication.hpp"

namespace pyrane::platform {
class SecureStorage;
}

namespace pyrane::service {

class StorageService;

class DefaultAuthenticationService final : public AuthenticationService,
                                           public std::enable_shared_from_this<DefaultAuthenticationService> {
public:
    static constexpr const char* kAccessTokenKey = "access_token";
    static constexpr const char* kUserAttributesKey = "user_attributes";
    using WallClock = std::function<model::WallTime()>;

    // Starts the start-up check on the loop without waiting for it, so a registry holds the
    // service before the check's first request asks for it. `secrets` defaults to the registered
    // plugin (memory when none), `clock` to the system clock.
    static core::Task<std::shared_ptr<AuthenticationService>> create(std::shared_ptr<client::HttpClient> http,
                                                                     std::shared_ptr<StorageService> storage,
                                                                     std::shared_ptr<platform::SecureStorage> secrets = {},
                                                                     WallClock clock = {});

    core::Task<bool> login(model::Credentials credentials) override;
    core::Task<bool> refresh();
    core::Task<void> logout() override;
    core::Task<std::optional<model::JWT>> accessToken() override;
    core::Task<std::optional<model::UserAttributes>> userAttributes();
    core::Task<bool> tokenHasExpired();
    core::Task<std::optional<model::AccountType>> getAccountType();
    core::Task<std::optional<model::AccountType>> accountType() override { return getAccountType(); }
    void setAccessToken(model::JWT token);
    void setUserAttributes(model::UserAttributes attributes);
    void removeAccessToken();

    // The start-up check (tests wait for it).
    const core::Task<void>& started() const { return init_; }
    bool timerArmed() const { return timer_.active(); }

private:
    DefaultAuthenticationService(std::shared_ptr<client::HttpClient> http, std::shared_ptr<StorageService> storage,
                                 std::shared_ptr<platform::SecureStorage> secrets, WallClock clock);
    core::Task<void> init();
    core::Task<void> onSuccessfulLogin(model::JWT token, model::AccountType type, std::optional<model::Json> claims);
    core::Task<void> startRefreshCron();
    core::Task<void> checkAndRefreshToken();
    void removeUserAttributes();

    std::shared_ptr<client::HttpClient> http_;
    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<platform::SecureStorage> secrets_;
    WallClock clock_;
    core::EventLoop* loop_;
    core::TimerHandle timer_;
    core::Task<void> init_;
    std::optional<model::JWT> token_;
    std::optional<model::UserAttributes> attributes_;
};

}  // namespace pyrane::service
