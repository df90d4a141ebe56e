#pragma once
// The signed-in session across restarts: the user in the preferences store, the token only in the
// desktop's secret store (or in memory for the run when none answers). A token copy that older
// preferences may hold is read once for migration and removed on the next save and on sign-out.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pyrane/core/task.hpp"
#include "service/account/account_api.hpp"

namespace pyrane::platform {
class PreferencesStore;
class SecureStorage;
}  // namespace pyrane::platform

namespace talvo::service::account {

inline constexpr const char* kUserKey = "account.user";
inline constexpr const char* kTokenKey = "account.token";

class AccountSessionStore {
public:
    // Null stores read as empty and are not written; the secret store defaults to the desktop's.
    explicit AccountSessionStore(std::shared_ptr<pyrane::platform::PreferencesStore> preferences,
                                 std::shared_ptr<pyrane::platform::SecureStorage> secrets = nullptr);

    // None of these fails; every error inside is swallowed.
    pyrane::core::Task<> save(std::string token, AccountUser user);
    pyrane::core::Task<std::optional<std::pair<std::string, AccountUser>>> load();
    pyrane::core::Task<> clear();

private:
    std::shared_ptr<pyrane::platform::PreferencesStore> preferences_;
    std::shared_ptr<pyrane::platform::SecureStorage> secrets_;
};

}  // namespace talvo::service::account
