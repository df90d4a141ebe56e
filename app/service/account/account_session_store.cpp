#include "service/account/account_session_store.hpp"

#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/secret_store.hpp"

namespace talvo::service::account {

using pyrane::core::Task;

AccountSessionStore::AccountSessionStore(std::shared_ptr<pyrane::platform::PreferencesStore> preferences,
                                         std::shared_ptr<pyrane::platform::SecureStorage> secrets)
    : preferences_(std::move(preferences)),
      secrets_(secrets ? std::move(secrets) : pyrane::platform::secureStorageOrMemory()) {}

// Each operation holds its stores itself: the store object may be gone before a write returns.
Task<> AccountSessionStore::save(std::string token, AccountUser user) {
    auto prefs = preferences_;
    auto secrets = secrets_;
    try {
        if (prefs) prefs->setString(kUserKey, user.toJson().dump());
        auto writing = secrets->write(kTokenKey, token);
        co_await writing;
        // Only once the secret store holds the token does the old preferences copy go.
        if (prefs) prefs->remove(kTokenKey);
    } catch (const std::exception&) {
    }
}

Task<std::optional<std::pair<std::string, AccountUser>>> AccountSessionStore::load() {
    auto prefs = preferences_;
    auto secrets = secrets_;
    std::optional<std::pair<std::string, AccountUser>> out;
    try {
        if (!prefs) co_return out;
        auto userText = prefs->getString(kUserKey);
        if (!userText) co_return out;
        std::optional<std::string> token;
        try {
            auto reading = secrets->read(kTokenKey);
            token = co_await reading;
        } catch (const std::exception&) {
            token.reset();
        }
        if (!token || token->empty()) token = prefs->getString(kTokenKey);
        if (!token || token->empty()) co_return out;
        out.emplace(*token, AccountUser::fromJson(Json::parse(*userText)));
    } catch (const std::exception&) {
        out.reset();
    }
    co_return out;
}

Task<> AccountSessionStore::clear() {
    auto prefs = preferences_;
    auto secrets = secrets_;
    try {
        if (prefs && (!prefs->remove(kUserKey) || !prefs->remove(kTokenKey))) co_return;
        auto removing = secrets->remove(kTokenKey);
        co_await removing;
    } catch (const std::exception&) {
    }
}

}  // namespace talvo::service::account
