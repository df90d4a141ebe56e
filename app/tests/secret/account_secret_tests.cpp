// The account's token in the desktop's secret store for real: a keyring daemon on a private bus,
// and, with no Secret Service at all, a session that lasts for the run and leaves no file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/secret_store.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "service/account/account_session_store.hpp"

using namespace pyrane;
using namespace talvo::service::account;

namespace {

// Picks which of the two tests runs: with the variable set the first skips and the second runs,
// without it the other way round. Only presence counts, so a variable set to an empty value still
// selects the run without a keyring.
bool noKeyringRun() { return std::getenv("TALVO_NO_KEYRING") != nullptr; }

struct SecretTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    std::filesystem::path home;

    SecretTest() {
        // Must be a writable array, not a pointer to a literal: g_mkdtemp replaces the X
        // characters in place and returns the same buffer.
        char tmpl[] = "/tmp/talvo-secret-XXXXXX";
        home = g_mkdtemp(tmpl);
        if (noKeyringRun()) {
            // The whole run's files land here, so nothing of it can hide elsewhere.
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        }
    }
    ~SecretTest() override { std::filesystem::remove_all(home); }

    template <class T>
    T await(core::Task<T> task) {
        // The check is an EXPECT because an ASSERT returns nothing and so can't be used in a
        // function that returns T.
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, std::chrono::seconds(60)));
        if constexpr (!std::is_void_v<T>) return task.result();
        else task.result();
    }
    std::shared_ptr<platform::PreferencesStore> prefs() { return *platform::PreferencesStore::open(home / "prefs.json"); }
};

const AccountUser kAnn{"u1", "a@b.c", "Ann", "", true};

TEST_F(SecretTest, TheTokenSurvivesANewStoreObjectAndClearingForgetsIt) {
    if (noKeyringRun()) GTEST_SKIP();
    auto keyring = std::make_shared<platform::KeyringSecureStorage>();
    AccountSessionStore first(prefs(), keyring);
    await(first.save("tok-3d9f", kAnn));
    ASSERT_TRUE(keyring->usingKeyring());

    // A new storage object for each store: what the second one loads can't come from memory held
    // by the first.
    AccountSessionStore second(prefs(), std::make_shared<platform::KeyringSecureStorage>());
    auto loaded = await(second.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first, "tok-3d9f");
    EXPECT_EQ(loaded->second, kAnn);

    await(second.clear());
    AccountSessionStore third(prefs(), std::make_shared<platform::KeyringSecureStorage>());
    EXPECT_FALSE(await(third.load()));
    // Asks the storage for the key itself. An empty load() would not prove on its own that the
    // token left the keyring.
    EXPECT_FALSE(await(std::make_shared<platform::KeyringSecureStorage>()->read(kTokenKey)));
}

TEST_F(SecretTest, WithoutASecretServiceTheSessionLastsTheRunAndNoFileHoldsTheToken) {
    if (!noKeyringRun()) GTEST_SKIP() << "runs in the process whose session bus is missing";
    auto keyring = std::make_shared<platform::KeyringSecureStorage>();
    AccountSessionStore store(prefs(), keyring);
    await(store.save("tok-7c1e", kAnn));
    // Checked after the save, so the answer describes a storage that has already been asked to
    // keep a token.
    EXPECT_FALSE(keyring->usingKeyring());
    auto loaded = await(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first, "tok-7c1e");
    std::size_t files = 0;
    // Searches raw bytes of every regular file under the home directory, which by now is also HOME
    // and the XDG base, so the token would be found in whichever store wrote it there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("tok-7c1e"), std::string::npos) << entry.path();
    }
    // Without this the loop above would pass on an empty directory and prove nothing.
    EXPECT_GE(files, 1u);  // the preferences with the user were written
}

}  // namespace
