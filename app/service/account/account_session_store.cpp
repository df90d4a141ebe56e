/*
 * Keeps a session in two places and ties them together by order. save stores the user text first,
 * then the token, and drops the old token copy last; load needs both halves and answers none when
 * either is missing; clear empties preferences before it touches the secret store.
 */
#include "service/account/account_session_store.hpp"

#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/secret_store.hpp"

namespace talvo::service::account {

using pyrane::core::Task;

// The methods call secrets_ without a null check, so a store has to be settled here.
AccountSessionStore::AccountSessionStore(std::shared_ptr<pyrane::platform::PreferencesStore> preferences,
                                         std::shared_ptr<pyrane::platform::SecureStorage> secrets)
    : preferences_(std::move(preferences)),
      secrets_(secrets ? std::move(secrets) : pyrane::platform::secureStorageOrMemory()) {}

Task<> AccountSessionStore::save(std::string token, AccountUser user) {
    try {
        if (preferences_) preferences_->setString(kUserKey, user.toJson().dump());
        auto writing = secrets_->write(kTokenKey, token);
        co_await writing;
        // Only once the secret store holds the token does the old preferences copy go.
        if (preferences_) preferences_->remove(kTokenKey);
    } catch (const std::exception&) {
    }
}

Task<std::optional<std::pair<std::string, AccountUser>>> AccountSessionStore::load() {
    std::optional<std::pair<std::string, AccountUser>> out;
    try {
        if (!preferences_) co_return out;
        auto userText = preferences_->getString(kUserKey);
        if (!userText) co_return out;
        std::optional<std::string> token;
        // A failing secret store counts as holding no token. Without this inner catch, the outer
        // one would end the load before the older preferences copy is tried.
        try {
            auto reading = secrets_->read(kTokenKey);
            token = co_await reading;
        } catch (const std::exception&) {
            token.reset();
        }
        if (!token || token->empty()) token = preferences_->getString(kTokenKey);
        if (!token || token->empty()) co_return out;
        // User text that does not parse throws here, and the session then reads as absent.
        out.emplace(*token, AccountUser::fromJson(Json::parse(*userText)));
    } catch (const std::exception&) {
        out.reset();
    }
    co_return out;
}

Task<> AccountSessionStore::clear() {
    try {
        if (preferences_ && (!preferences_->remove(kUserKey) || !preferences_->remove(kTokenKey))) co_return;
        auto removing = secrets_->remove(kTokenKey);
        co_await removing;
    } catch (const std::exception&) {
    }
}

}  // namespace talvo::service::account
