#pragma once
// The editor shell whose account holder talks to a loopback fake backend, with its session kept in
// the test's own preferences and an in-memory secret store.
#include <cstdlib>
#include <memory>

#include "../support/shell_widget.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/secret_store.hpp"
#include "service/account/account_cubit.hpp"
#include "service/account/backend_config.hpp"
#include "tests/support/fake_backend.hpp"

namespace talvo::testing {

class AccountShellTest : public ShellWidgetTest {
protected:
    std::unique_ptr<fake_backend::FakeBackend> backend;
    std::shared_ptr<pyrane::platform::PreferencesStore> accountPrefs;
    std::shared_ptr<pyrane::platform::MemorySecureStorage> secrets = std::make_shared<pyrane::platform::MemorySecureStorage>();
    std::shared_ptr<service::account::AccountCubit> account;
    // Whether the holder restores the stored session as soon as it is made.
    bool restoreAtOnce = true;

    void prepare() override {
        backend = std::make_unique<fake_backend::FakeBackend>();
        ::setenv("TALVO_BACKEND_URL", backend->baseUrl().c_str(), 1);
        accountPrefs = *pyrane::platform::PreferencesStore::open(home / "account.json");
    }
    void configure(ui::view::EditorShellOptions& options) override {
        options.holders.makeAccount = [this] {
            account = std::make_shared<service::account::AccountCubit>(
                std::make_shared<service::account::AccountApi>(),
                service::account::AccountSessionStore(accountPrefs, secrets), restoreAtOnce);
            return account;
        };
    }
    void TearDown() override {
        ShellWidgetTest::TearDown();
        ::unsetenv("TALVO_BACKEND_URL");
        service::account::AuthToken::set(std::nullopt);
    }
};

}  // namespace talvo::testing
