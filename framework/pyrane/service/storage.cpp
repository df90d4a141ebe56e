/*
 * Implements StorageService over a PreferencesStore. Reads hand on the store's optional answer,
 * while writes and removals turn a false result into a StorageWriteError that surfaces when the
 * task is awaited. The bodies are coroutines only to fit the interface: none of them awaits
 * anything.
 */
#include "pyrane/service/storage.hpp"

#include "pyrane/platform/preferences.hpp"

namespace pyrane::service {

core::Task<std::shared_ptr<StorageService>> PreferencesStorageService::create(
    std::shared_ptr<platform::PreferencesStore> client) {
    co_return std::shared_ptr<StorageService>(new PreferencesStorageService(std::move(client)));
}

core::Task<std::optional<std::string>> PreferencesStorageService::readString(std::string key) {
    co_return client_->getString(key);
}

core::Task<void> PreferencesStorageService::writeString(std::string key, std::string value) {
    // Only the value is moved; `key` is kept intact because the error text needs it.
    if (!client_->setString(key, std::move(value))) throw StorageWriteError("could not store " + key);
    co_return;
}

core::Task<std::optional<bool>> PreferencesStorageService::readBool(std::string key) { co_return client_->getBool(key); }

core::Task<void> PreferencesStorageService::writeBool(std::string key, bool value) {
    if (!client_->setBool(key, value)) throw StorageWriteError("could not store " + key);
    co_return;
}

core::Task<void> PreferencesStorageService::remove(std::string key) {
    if (!client_->remove(key)) throw StorageWriteError("could not remove " + key);
    co_return;
}

}  // namespace pyrane::service
