/*
 * Checks that secrets written through the storage class really land in the desktop keyring, and
 * that a signed-in session outlives a restart. The keyring tests write through
 * KeyringSecureStorage and then look the same key up directly with libsecret, so a value held only
 * in memory cannot pass for a stored one. An environment variable splits the tests between two
 * kinds of process, one with a reachable keyring and one without, and a test skips itself in the
 * wrong one. The sign-in test puts the framework's own registrations on top, with a fake server
 * and a preferences file shared by both runs.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "fake_server.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/secret_store.hpp"
#include "pyrane/service/default_authentication.hpp"
#include "token_records.hpp"

using namespace pyrane;
using client::Json;
using fake::operatorClaims;
using fake::tokenRecord;

namespace {

// The lookup matches on the schema's name as well as its attributes, so both have to agree with
// what the storage writes. The object is static because callers keep only the pointer, and the
// entry with a null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {platform::kSecretSchemaName,
                                   SECRET_SCHEMA_NONE,
                                   {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Goes round the storage class on purpose. A lookup error and an absent entry both come back as
// nullopt.
std::optional<std::string> inKeyring(const char* key) {
    GError* error = nullptr;
    gchar* v = secret_password_lookup_sync(schema(), nullptr, &error, "key", key, nullptr);
    if (error) g_error_free(error);
    if (!v) return std::nullopt;
    std::string out = v;
    // The lookup hands over ownership of the string, so it is copied first; this call wipes the
    // memory and then frees it.
    secret_password_free(v);
    return out;
}

// Only the variable's presence counts: PYRANE_NO_KEYRING=0 also selects the run without a keyring.
bool noKeyringRun() { return std::getenv("PYRANE_NO_KEYRING") != nullptr; }

// Installs a storage in the shared plugin table for one scope. The destructor empties the slot, it
// does not put back an earlier storage, so scopes must not be nested.
struct PluginScope {
    explicit PluginScope(std::shared_ptr<platform::SecureStorage> s) { platform::plugins().secureStorage = std::move(s); }
    ~PluginScope() { platform::plugins().secureStorage.reset(); }
};

}  // namespace

TEST(KeyringTest, SecretsRoundTripThroughTheDesktopKeyring) {
    if (noKeyringRun()) GTEST_SKIP();
    platform::KeyringSecureStorage store;
    fake::await(store.write("probe", "v1"));
    EXPECT_TRUE(store.usingKeyring());
    EXPECT_EQ(inKeyring("probe"), "v1");
    // A second write under the same key replaces the first value.
    fake::await(store.write("probe", "v2"));
    EXPECT_EQ(fake::await(store.read("probe")), "v2");
    fake::await(store.remove("probe"));
    EXPECT_EQ(fake::await(store.read("probe")), std::nullopt);
    EXPECT_EQ(inKeyring("probe"), std::nullopt);
}

// A secret service with no default keyring: storing there would have the desktop ask for a new
// keyring's password. Nothing asks; the secret stays in memory for the run.
TEST(KeyringTest, WithoutADefaultKeyringNothingAsksAndSecretsStayInMemory) {
    if (noKeyringRun()) GTEST_SKIP();
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    // A missing alias can return null without setting an error, so the message below has to cope
    // with both outcomes.
    SecretCollection* login = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(login) << (error ? error->message : "no default keyring to take away");
    // Setting the alias to no collection takes the default away but leaves the keyring and its
    // contents alone.
    ASSERT_TRUE(secret_service_set_alias_sync(service, "default", nullptr, nullptr, &error)) << error->message;
    // Puts the alias back even when a later assertion leaves the test early, since this is the
    // state of the whole session. The alias is set before the references it needs are dropped.
    struct Restore {
        SecretService* service;
        SecretCollection* login;
        ~Restore() {
            secret_service_set_alias_sync(service, "default", login, nullptr, nullptr);
            g_object_unref(login);
            g_object_unref(service);
        }
    } restore{service, login};

    fake::LogCapture log;
    platform::KeyringSecureStorage store;
    fake::await(store.write("access_token", "tok-5e2a"));
    EXPECT_FALSE(store.usingKeyring());
    EXPECT_EQ(fake::await(store.read("access_token")), "tok-5e2a");
    EXPECT_EQ(inKeyring("access_token"), std::nullopt);
    EXPECT_NE(log.all().find("no default keyring"), std::string::npos);
    // The log has to explain the fallback without showing the token.
    EXPECT_EQ(log.all().find("tok-5e2a"), std::string::npos);
    // The next run finds nothing.
    platform::KeyringSecureStorage next;
    EXPECT_EQ(fake::await(next.read("access_token")), std::nullopt);
}

TEST(KeyringTest, WithoutAKeyringSecretsStayInMemoryAndOneLineSaysSo) {
    if (!noKeyringRun()) GTEST_SKIP() << "runs in the process whose session bus is missing";
    fake::LogCapture log;
    platform::KeyringSecureStorage store;
    fake::await(store.write("access_token", "{\"secret\":\"s3cr3t\"}"));
    EXPECT_FALSE(store.usingKeyring());
    EXPECT_EQ(fake::await(store.read("access_token")), "{\"secret\":\"s3cr3t\"}");
    fake::await(store.remove("access_token"));
    EXPECT_EQ(fake::await(store.read("access_token")), std::nullopt);
    // One write, two reads and a remove went through the store, yet they log a single line
    // together.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("secrets stay in memory for this run"), std::string::npos);
    EXPECT_EQ(log.all().find("s3cr3t"), std::string::npos);
}

TEST(KeyringTest, OperatorSignInSurvivesARestartAndLogoutForgetsIt) {
    if (noKeyringRun()) GTEST_SKIP();
    fake::Server server;
    // An hour ahead, so the token is still valid when the second run picks it up.
    auto exp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600;
    server.handler = [&](const fake::Request& r) {
        if (r.path == "/login") return fake::Reply(200, tokenRecord(operatorClaims(exp)).dump());
        return fake::Reply(200, "[]");
    };
    // Declared before the registries so that it outlives both of them.
    PluginScope keyring(std::make_shared<platform::KeyringSecureStorage>());
    // A writable array, because g_mkdtemp fills in the X characters in place.
    char tmpl[] = "/tmp/pyrane-e2e-XXXXXX";
    std::filesystem::path dir = g_mkdtemp(tmpl);
    auto prefsFile = dir / "preferences.json";
    fake::LogCapture log;
    // One run of the program: the framework's registrations over the shared preferences file.
    auto start = [&](platform::DependencyRegistry& registry) {
        fake::await(launch::init(registry, prefsFile));
        auto http = fake::await(registry.get<client::HttpClient>());
        http->host = server.base();
        // The cast reaches started() and timerArmed(). It is unchecked, so the registered service
        // must really be the default one.
        auto auth = std::static_pointer_cast<service::DefaultAuthenticationService>(
            fake::await(registry.get<service::AuthenticationService>()));
        fake::await(auth->started());
        return std::pair(http, auth);
    };
    {
        platform::DependencyRegistry registry;
        auto [http, auth] = start(registry);
        EXPECT_TRUE(fake::await(auth->login({model::AccountType::operator_, "op@x.pl", "Hunter#22"})));
        ASSERT_EQ(server.requests.size(), 1u);
        EXPECT_EQ(server.requests[0].headers.at("account-type"), "operator");
        EXPECT_EQ(server.requests[0].body, R"({"username":"op@x.pl","password":"Hunter#22"})");
        EXPECT_FALSE(server.requests[0].has("authorization"));
        // Polls until the token can be seen in the keyring, before the block ends and takes the
        // first run's registry with it.
        ASSERT_TRUE(fake::runUntil([] { return inKeyring("access_token").has_value(); }));
    }
    EXPECT_EQ(log.all().find("Hunter#22"), std::string::npos);
    EXPECT_NE(log.all().find(R"("password":"***")"), std::string::npos);
    {
        platform::DependencyRegistry registry;
        auto [http, auth] = start(registry);
        // No login happened in this run, so an armed timer means the session was restored.
        EXPECT_TRUE(auth->timerArmed());
        EXPECT_EQ(fake::await(auth->getAccountType()), model::AccountType::operator_);
        fake::await(http->get(http->host + "/api/v1/offers/by-owner"));
        const auto& r = server.requests.back();
        EXPECT_EQ(r.path, "/api/v1/offers/by-owner");
        EXPECT_EQ(r.headers.at("authorization").rfind("Bearer ", 0), 0u);
        fake::await(auth->logout());
        EXPECT_FALSE(auth->timerArmed());
        ASSERT_TRUE(fake::runUntil([] { return !inKeyring("access_token").has_value(); }));
        // Opened afresh to see what the file holds after logout.
        auto prefs = *platform::PreferencesStore::open(prefsFile);
        EXPECT_FALSE(prefs->getString("user_attributes"));
        EXPECT_FALSE(prefs->getString("access_token"));  // the token never reaches the preferences file
    }
    std::filesystem::remove_all(dir);
}
