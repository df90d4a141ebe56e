#pragma once
// The sign-in state of the editor session: e-mail and provider sign-in, registration, the restored
// session, password and verification mails, deletion. The holder keeps the current token and
// publishes it through AuthToken; it never appears in the state, a log or the preferences.
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/account/account_api.hpp"
#include "service/account/account_session_store.hpp"

namespace talvo::service::account {

enum class AccountStatus { signedOut, busy, signedIn };

struct AccountState {
    AccountStatus status = AccountStatus::signedOut;
    std::optional<AccountUser> user;
    std::optional<std::string> error;
    bool oauthPending = false;

    // The busy form: same user, no error, the pending flag given or kept.
    AccountState copyWith(std::optional<bool> pending = std::nullopt) const {
        return {AccountStatus::busy, user, std::nullopt, pending.value_or(oauthPending)};
    }
    static AccountState signedOut() { return {}; }
    static AccountState signedIn(AccountUser user) { return {AccountStatus::signedIn, std::move(user), std::nullopt, false}; }
    static AccountState failed(std::string code) { return {AccountStatus::signedOut, std::nullopt, std::move(code), false}; }
    bool operator==(const AccountState&) const = default;
};

inline constexpr int kOAuthMaxPolls = 150;
inline constexpr auto kOAuthPollInterval = std::chrono::seconds(2);
// The code of an operation whose 2xx answer was not the expected object.
inline constexpr const char* kFormatFailure = "failed";

class AccountCubit : public pyrane::core::Cubit<AccountState> {
public:
    // Starts restoring the stored session at once unless told not to.
    AccountCubit(std::shared_ptr<AccountApi> api, AccountSessionStore store, bool restoreNow = true);
    ~AccountCubit() override;

    pyrane::core::Task<> restore();
    // The restore started by the constructor (done at once when none was).
    pyrane::core::Task<> restored() const { return restoring_; }

    pyrane::core::Task<bool> signIn(std::string email, std::string password);
    pyrane::core::Task<bool> registerAccount(std::string email, std::string password, std::string displayName);
    pyrane::core::Task<bool> signInWithProvider(std::string provider);
    void cancelOAuth() { cancelled_ = true; }
    pyrane::core::Task<> signOut();

    // Each answers an error code, or none on success.
    pyrane::core::Task<std::optional<std::string>> deleteAccount();
    pyrane::core::Task<std::optional<std::string>> changePassword(std::string currentPassword, std::string newPassword);
    pyrane::core::Task<std::optional<std::string>> requestPasswordReset(std::string email);
    pyrane::core::Task<std::optional<std::string>> requestEmailVerification();

    bool hasToken() const { return token_.has_value(); }

private:
    pyrane::core::Task<bool> authAction(pyrane::core::Task<AuthAnswer> asking);
    pyrane::core::Task<> completeWith(pyrane::core::Task<AuthAnswer> asking);
    pyrane::core::Task<> complete(std::string token, AccountUser user);
    void makeCurrent(std::optional<std::string> token);

    std::shared_ptr<AccountApi> api_;
    AccountSessionStore store_;
    std::optional<std::string> token_;
    bool cancelled_ = false;
    pyrane::core::Task<> restoring_;
};

}  // namespace talvo::service::account
