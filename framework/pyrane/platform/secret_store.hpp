#pragma once
// The desktop's secret store (Secret Service over D-Bus through libsecret). When no keyring answers,
// secrets stay in memory for the run and one log line says so; they never go to a file.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/platform/plugins.hpp"

namespace pyrane::platform {

inline constexpr const char* kSecretSchemaName = "app.talvo.editor.SecureStorage";

class MemorySecureStorage final : public SecureStorage {
public:
    core::Task<std::optional<std::string>> read(std::string key) override;
    core::Task<void> write(std::string key, std::string value) override;
    core::Task<void> remove(std::string key) override;

private:
    std::map<std::string, std::string> values_;
};

class KeyringSecureStorage final : public SecureStorage {
public:
    // Every call runs asynchronously on the GLib main loop.
    core::Task<std::optional<std::string>> read(std::string key) override;
    core::Task<void> write(std::string key, std::string value) override;
    core::Task<void> remove(std::string key) override;
    // False once the keyring failed to answer and secrets moved to memory.
    bool usingKeyring() const { return !fallback_; }

private:
    void fallBack(const std::string& why);
    std::shared_ptr<MemorySecureStorage> fallback_;
};

// The registered secure-storage plugin, or a memory store (logged once) when none is registered.
std::shared_ptr<SecureStorage> secureStorageOrMemory();

}  // namespace pyrane::platform
