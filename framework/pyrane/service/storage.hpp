/*
 * Lets callers read and write strings and flags by key without knowing the store behind them. They
 * hold a StorageService and await its tasks: a read answers with an optional, and a failed write
 * arrives as an exception, not as a result. The implementation here shares ownership of its
 * PreferencesStore, so the store lives at least as long as the service.
 */
#pragma once
// The framework's narrow interface to the preferences store.
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"

namespace pyrane::platform {
class PreferencesStore;
}

namespace pyrane::service {

class StorageService {
public:
    virtual ~StorageService() = default;
    // Parameters are taken by value, so a coroutine keeps its own copies and a caller's temporary
    // may end while the task is pending.
    virtual core::Task<std::optional<std::string>> readString(std::string key) = 0;
    virtual core::Task<void> writeString(std::string key, std::string value) = 0;
    virtual core::Task<std::optional<bool>> readBool(std::string key) = 0;
    virtual core::Task<void> writeBool(std::string key, bool value) = 0;
    virtual core::Task<void> remove(std::string key) = 0;
};

class PreferencesStorageService final : public StorageService {
public:
    static core::Task<std::shared_ptr<StorageService>> create(std::shared_ptr<platform::PreferencesStore> client);

    core::Task<std::optional<std::string>> readString(std::string key) override;
    core::Task<void> writeString(std::string key, std::string value) override;
    core::Task<std::optional<bool>> readBool(std::string key) override;
    core::Task<void> writeBool(std::string key, bool value) override;
    core::Task<void> remove(std::string key) override;

private:
    explicit PreferencesStorageService(std::shared_ptr<platform::PreferencesStore> client) : client_(std::move(client)) {}
    std::shared_ptr<platform::PreferencesStore> client_;
};

// A failed write of the preferences file.
class StorageWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pyrane::service
