/*
 * Drives the account state from the backend's answers. Sign-in, registration, provider sign-in and
 * password change all end in complete, which makes the token current, saves the session and then
 * emits the signed-in state. Sign-in failures are emitted as a failed state, while the other
 * operations hand their code back to the caller and leave the state alone. The constructor can
 * start restore, which shows the saved user first and asks the backend afterwards.
 */
#include "service/account/account_cubit.hpp"

#include "bloc/editor/editor_text.hpp"
#include "service/account/backend_config.hpp"
#include "service/platform/system_opener.hpp"

namespace talvo::service::account {

using bloc::editor::trimText;
using pyrane::core::Task;

AccountCubit::AccountCubit(std::shared_ptr<AccountApi> api, AccountSessionStore store, bool restoreNow)
    : Cubit(AccountState{}), api_(std::move(api)), store_(std::move(store)) {
    // Started in the body, when the members it uses are constructed. Without a restore an empty
    // coroutine fills the task, so restored() can be awaited either way.
    restoring_ = restoreNow ? restore() : [] -> Task<> { co_return; }();
}

AccountCubit::~AccountCubit() = default;

void AccountCubit::makeCurrent(std::optional<std::string> token) {
    // token_ keeps what AuthToken::set returns, not the argument itself.
    token_ = AuthToken::set(std::move(token));
}

Task<> AccountCubit::complete(std::string token, AccountUser user) {
    // The token comes first and the state last, so a listener reacting to the signed-in state
    // already finds hasToken() true.
    makeCurrent(token);
    auto saving = store_.save(std::move(token), user);
    co_await saving;
    emit(AccountState::signedIn(std::move(user)));
}

namespace {

// Awaits a started operation and answers its failure code, or none when it succeeded. A 2xx answer
// of the wrong shape ends as "failed", so no form stays busy.
Task<std::optional<std::string>> failureOf(Task<> running) {
    // AccountException must be caught before std::exception, its base; the other way round every
    // code would turn into kFormatFailure.
    try {
        co_await running;
    } catch (const AccountException& e) {
        co_return e.code();
    } catch (const std::exception&) {
        co_return std::string(kFormatFailure);
    }
    co_return std::nullopt;
}

}  // namespace

Task<> AccountCubit::completeWith(Task<AuthAnswer> asking) {
    // A refusal throws here, before anything is adopted, so the current token and the saved
    // session stay as they were.
    AuthAnswer answer = co_await asking;
    auto completing = complete(std::move(answer.token), std::move(answer.user));
    co_await completing;
}

Task<bool> AccountCubit::authAction(Task<AuthAnswer> asking) {
    // The busy state keeps the user and clears the last error; a failure then replaces it with a
    // signed-out state that has no user.
    emit(state().copyWith());
    auto running = failureOf(completeWith(std::move(asking)));
    auto code = co_await running;
    if (code) emit(AccountState::failed(*code));
    co_return !code;
}

Task<bool> AccountCubit::signIn(std::string email, std::string password) {
    // The e-mail is trimmed, the password is passed on exactly as typed.
    auto running = authAction(api_->login(trimText(email), std::move(password)));
    co_return co_await running;
}

Task<bool> AccountCubit::registerAccount(std::string email, std::string password, std::string displayName) {
    auto running = authAction(api_->registerAccount(trimText(email), std::move(password), trimText(displayName)));
    co_return co_await running;
}

Task<bool> AccountCubit::signInWithProvider(std::string provider) {
    emit(state().copyWith(true));
    // Reset before the first await, so a cancel that arrives while the start request runs is still
    // seen by the loop.
    cancelled_ = false;
    std::string code;
    try {
        auto starting = api_->oauthStart(provider);
        OAuthStart start = co_await starting;
        if (start.state.empty()) throw AccountException("oauth");
        auto opening = platform::SystemOpener::openUrl(start.url);
        if (!co_await opening) throw AccountException("browser_unavailable");
        // 150 polls with 2 s before each make at least 300 s of waiting, plus the time of the
        // requests.
        for (int poll = 0; poll < kOAuthMaxPolls && !cancelled_; ++poll) {
            co_await pyrane::core::delay(kOAuthPollInterval);
            // Checked again because the cancel may have come during the delay; no further poll is
            // sent then.
            if (cancelled_) break;
            auto polling = api_->oauthPoll(start.state);
            OAuthPoll result = co_await polling;
            if (result.error) throw AccountException(*result.error);
            // Both parts are required; a result with just one of them is polled again like a
            // pending one.
            if (result.token && result.user) {
                auto completing = complete(std::move(*result.token), std::move(*result.user));
                co_await completing;
                co_return true;
            }
        }
        // The loop ends by cancel or by running out of polls. A cancel gives a plain signed-out
        // state without an error.
        if (!cancelled_) throw AccountException("oauth_timeout");
        emit(AccountState::signedOut());
        co_return false;
    } catch (const AccountException& e) {
        code = e.code();
    } catch (const std::exception&) {
        code = kFormatFailure;
    }
    emit(AccountState::failed(code));
    co_return false;
}

Task<> AccountCubit::restore() {
    auto loading = store_.load();
    auto stored = co_await loading;
    if (!stored) co_return;
    auto [token, user] = std::move(*stored);
    makeCurrent(token);
    // The saved user is shown before the backend is asked, so an unreachable backend does not hold
    // up the session.
    emit(AccountState::signedIn(user));
    bool refused = false;
    try {
        auto asking = api_->me(token);
        AccountUser fresh = co_await asking;
        // Saving also moves a migrated token into the secret store.
        auto saving = store_.save(token, fresh);
        co_await saving;
        emit(AccountState::signedIn(std::move(fresh)));
    } catch (const AccountException& e) {
        // Only these two codes end the session; "network" or "http_500" keep the saved user signed
        // in.
        refused = e.code() == "invalid_token" || e.code() == "not_authenticated";
    } catch (const std::exception&) {
        // An answer of the wrong shape is treated like an unreachable backend: the stored user stays.
    }
    // Done after the try block because co_await is not allowed inside a catch handler.
    if (refused) {
        auto leaving = signOut();
        co_await leaving;
    }
}

Task<> AccountCubit::signOut() {
    makeCurrent(std::nullopt);
    auto clearing = store_.clear();
    co_await clearing;
    emit(AccountState::signedOut());
}

Task<std::optional<std::string>> AccountCubit::deleteAccount() {
    if (!token_) co_return "not_authenticated";
    auto deleting = failureOf(api_->deleteAccount(*token_));
    auto code = co_await deleting;
    // The local session is dropped only once the backend has confirmed the deletion; on failure
    // the user stays signed in.
    if (!code) {
        auto leaving = signOut();
        co_await leaving;
    }
    co_return code;
}

Task<std::optional<std::string>> AccountCubit::changePassword(std::string currentPassword, std::string newPassword) {
    if (!token_) co_return "not_authenticated";
    // Success adopts the new token and user through completeWith; a wrong current password only
    // returns its code.
    auto changing = failureOf(completeWith(api_->changePassword(std::move(currentPassword), std::move(newPassword), *token_)));
    co_return co_await changing;
}

// Needs no token, so it also works while signed out.
Task<std::optional<std::string>> AccountCubit::requestPasswordReset(std::string email) {
    auto asking = failureOf(api_->requestPasswordReset(trimText(email)));
    co_return co_await asking;
}

Task<std::optional<std::string>> AccountCubit::requestEmailVerification() {
    if (!token_) co_return "not_authenticated";
    auto asking = failureOf(api_->requestEmailVerification(*token_));
    co_return co_await asking;
}

}  // namespace talvo::service::account
