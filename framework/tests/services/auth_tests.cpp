/*
 * Runs the token model and the authentication service from sign-in through timed renewal to
 * log-out and restart, without a network or real waiting. The fixture answers requests from a
 * recording client, keeps tokens in memory and preferences in a temporary file, and derives the
 * wall clock from a virtual event loop. Advancing that loop therefore moves token expiry and
 * timers together. A service has to finish its start-up check before a test acts on it, and a
 * second service built over the same stores plays the part of a restarted program.
 */
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/secret_store.hpp"
#include "pyrane/service/default_authentication.hpp"
#include "pyrane/service/storage.hpp"
#include "recording_client.hpp"
#include "token_records.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using client::Json;
using fake::operatorClaims;
using fake::tokenRecord;
using model::AccountType;

TEST(JwtTest, DecodesClaimsWithoutCheckingTheSignature) {
    model::JWT rfc{"eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
                   "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ."
                   "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
                   std::nullopt, "Bearer", 0, "joe", std::nullopt};
    auto claims = rfc.decode();
    EXPECT_EQ(claims["iss"], "joe");
    EXPECT_EQ(claims["http://example.com/is_root"], true);
    // The expiry comes from the exp claim, not from the expiresIn field, which is 0 here. The
    // comparison is strict: at 1300819380 the token is still valid, and one second later it has
    // expired.
    EXPECT_EQ(rfc.expirationDate(), model::WallTime(1300819380s));
    EXPECT_TRUE(rfc.isExpired(model::WallTime(1300819381s)));
    EXPECT_FALSE(rfc.isExpired(model::WallTime(1300819380s)));

    // Two and four parts are refused for their count. The other three have the right count, but a
    // middle part that can't be read as a claims object.
    for (const char* bad : {"abc.def", "a.b.c.d", "x.e30*.y", "x.eyJ.y", "x.bnVsbA.y"}) {
        model::JWT t{bad, std::nullopt, "Bearer", 0, "u", std::nullopt};
        EXPECT_THROW(t.decode(), model::DecodeError) << bad;
    }
    auto record = model::JWT::fromJson(tokenRecord(operatorClaims(5)));
    EXPECT_EQ(record.expiresIn, 99);
    EXPECT_EQ(model::JWT::fromJson(record.toJson()), record);
    // Each round starts from a fresh, complete record, so the one erased key is the only possible
    // cause of the error.
    for (const char* key : {"access_token", "token_type", "expires_in", "username"}) {
        auto j = tokenRecord(operatorClaims(5));
        j.erase(key);
        EXPECT_THROW(model::JWT::fromJson(j), model::DecodeError) << key;
    }
    // A null refresh token and an absent roles entry are both legal, unlike the four keys above.
    auto noRefresh = tokenRecord(operatorClaims(5));
    noRefresh["refresh_token"] = nullptr;
    noRefresh.erase("roles");
    EXPECT_FALSE(model::JWT::fromJson(noRefresh).refreshToken);
}

TEST(JwtTest, AttributesAndAccountTypes) {
    // Account types are matched without regard to case, and an unknown name gives nullopt instead
    // of an exception.
    EXPECT_EQ(model::tryParseAccountType("Customer"), AccountType::customer);
    EXPECT_EQ(model::tryParseAccountType("oPeRaToR"), AccountType::operator_);
    EXPECT_EQ(model::tryParseAccountType("admin"), std::nullopt);
    auto a = model::UserAttributes::fromJson(operatorClaims(1, "Operator"), AccountType::operator_);
    EXPECT_EQ(a.companyId, "c9");
    // Comparing the dumped text pins the key order and the upper-case account type, although the
    // claim was spelled "Operator".
    EXPECT_EQ(a.toJson().dump(), R"({"id":"u1","Account-Type":"OPERATOR","firstName":"Ada","lastName":"Nowak","companyId":"c9"})");
    EXPECT_EQ(model::UserAttributes::tryFromJson(a.toJson()), a);
    EXPECT_EQ(model::UserAttributes::tryFromJson(operatorClaims(1, "nobody")), std::nullopt);
    // companyId depends on the account type: without it the record still reads as a customer, but
    // reading the same record as an operator throws.
    auto customer = operatorClaims(1, "Customer");
    customer.erase("companyId");
    EXPECT_EQ(model::UserAttributes::tryFromJson(customer)->accountType, AccountType::customer);
    EXPECT_THROW(model::UserAttributes::fromJson(customer, AccountType::operator_), model::DecodeError);
}

namespace {

// Declaration order matters: the virtual loop must exist before ScopedLoop takes it, and is
// destroyed after everything below it.
struct AuthTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    // Virtual time zero maps to this fixed instant, so each expected delay can be worked out
    // exactly.
    model::WallTime origin = model::WallTime(1'700'000'000s);
    std::shared_ptr<fake::RecordingClient> http = std::make_shared<fake::RecordingClient>();
    std::shared_ptr<platform::SecureStorage> secrets = std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<platform::PreferencesStore> prefs;
    std::shared_ptr<service::StorageService> storage;
    fake::LogCapture log;
    // g_mkdtemp replaces the six X characters in place, so this has to be a writable array and not
    // a string literal.
    char dir[32] = "/tmp/pyrane-auth-XXXXXX";

    AuthTest() {
        g_mkdtemp(dir);
        prefs = *platform::PreferencesStore::open(std::string(dir) + "/preferences.json");
        storage = run(service::PreferencesStorageService::create(prefs));
    }
    ~AuthTest() override { std::filesystem::remove_all(dir); }

    model::WallTime wall() const { return origin + vloop.now(); }
    // Gives an exp claim relative to the current virtual time. Before any advance,
    // wallSeconds(100s) is 1700000100; after 70 virtual seconds the same call gives 1700000170.
    std::int64_t wallSeconds(std::chrono::seconds after) const {
        return std::chrono::duration_cast<std::chrono::seconds>((wall() + after).time_since_epoch()).count();
    }
    template <class T>
    T run(core::Task<T> t) {
        // Drives the virtual loop until the task has ended; result() then hands over its value or
        // rethrows its exception, which the EXPECT_THROW checks rely on.
        EXPECT_TRUE(vloop.runUntil([&] { return t.done(); }));
        if constexpr (std::is_void_v<T>) t.result();
        else return t.result();
    }
    // Waits for started() so that the start-up check has ended before the test looks at requests
    // or timers. The clock callback holds the fixture, so the service must not use it after the
    // test.
    std::shared_ptr<service::DefaultAuthenticationService> make() {
        auto made = run(service::DefaultAuthenticationService::create(http, storage, secrets, [this] { return wall(); }));
        auto self = std::static_pointer_cast<service::DefaultAuthenticationService>(made);
        run(self->started());
        return self;
    }
    // Compares whole lines, so the expected text must be complete. It searches everything logged
    // since the lines were last cleared.
    bool logged(const std::string& line) const {
        return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
    }
    // Counts renewals by the end of the address, so sign-in requests in the same list don't
    // matter.
    std::size_t refreshes() const {
        return std::count_if(http->sent.begin(), http->sent.end(),
                             [](const fake::Sent& s) { return s.url.ends_with("/oauth/access_token"); });
    }
};

TEST_F(AuthTest, OperatorSignInSendsTypeHeaderAndOnlyNameAndPassword) {
    auto auth = make();
    EXPECT_TRUE(http->sent.empty());  // nothing stored: the start-up check sends nothing
    // The record is built when the request arrives, so its expiry counts from the virtual time of
    // the answer.
    http->answer = [&](const fake::Sent&) { return fake::RecordingClient::ok(tokenRecord(operatorClaims(wallSeconds(100s))).dump()); };
    EXPECT_TRUE(run(auth->login({AccountType::operator_, "op@x.pl", "Secret#123"})));
    ASSERT_EQ(http->sent.size(), 1u);
    const auto& s = http->sent[0];
    EXPECT_EQ(s.url, std::string(client::kDefaultHost) + "/login");
    // The header carries the type in lower case, while the stored attributes spell it in upper
    // case. The body has just the two credentials, since the type travels in the header alone.
    EXPECT_EQ(s.headers.get("Account-Type"), "operator");
    EXPECT_EQ(s.body->dump(), R"({"username":"op@x.pl","password":"Secret#123"})");
    EXPECT_TRUE(s.secret);
    EXPECT_TRUE(logged("Successful logged in!"));
    EXPECT_EQ(run(auth->getAccountType()), AccountType::operator_);
    // The token goes to the secret storage and the attributes to the preferences; the last check
    // makes sure that no token ends up in the preferences file.
    EXPECT_TRUE(run(secrets->read("access_token")).has_value());
    EXPECT_NE(prefs->getString("user_attributes")->find("\"companyId\":\"c9\""), std::string::npos);
    EXPECT_FALSE(prefs->getString("access_token"));
}

TEST_F(AuthTest, RefreshTimerFiresThirtySecondsEarlyThenRenewsAfterTheExpiry) {
    auto auth = make();
    http->answer = [&](const fake::Sent& s) {
        // The request is already in the sent list when it is answered, so the sign-in yields
        // "refresh-1" and the renewal "refresh-2". That tells the old and new tokens apart below.
        return fake::RecordingClient::ok(tokenRecord(operatorClaims(wallSeconds(100s)), "refresh-" + std::to_string(http->sent.size())).dump());
    };
    run(auth->login({AccountType::operator_, "op@x.pl", "pw"}));
    // The token lives 100 seconds and the timer leads by 30, so the first delay is 100 - 30 = 70.
    EXPECT_TRUE(logged("Token refresh scheduled in 70 seconds"));
    vloop.advance(69s);
    EXPECT_EQ(refreshes(), 0u);
    vloop.advance(1s);  // first firing: still valid, so it re-arms for the rest
    // With 30 seconds left, subtracting the lead again would give no delay at all, so the whole
    // remainder is used.
    EXPECT_TRUE(logged("Token refresh scheduled in 30 seconds"));
    EXPECT_EQ(refreshes(), 0u);
    // The extra millisecond takes the clock past the expiry, because a token still counts as valid
    // at the exact second.
    vloop.advance(30s + 1ms);
    vloop.runUntilIdle();
    ASSERT_EQ(refreshes(), 1u);
    const auto& r = http->sent.back();
    EXPECT_EQ(r.body->dump(), R"({"grant_type":"refresh_token","refresh_token":"refresh-1"})");
    EXPECT_EQ(r.headers.get("Account-Type"), "operator");  // attributes are held after a sign-in
    EXPECT_TRUE(logged("Token refreshed via cron"));
    EXPECT_TRUE(auth->timerArmed());  // the new token arms the next round
    EXPECT_EQ(run(auth->accessToken())->refreshToken, "refresh-2");

    // Logging out cancels the timer; nothing follows.
    run(auth->logout());
    EXPECT_FALSE(auth->timerArmed());
    // The renewed token lives 100 seconds, so 200 seconds would have covered its timer and its
    // expiry had the timer survived.
    vloop.advance(200s);
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_FALSE(run(secrets->read("access_token")));
    EXPECT_FALSE(prefs->getString("user_attributes"));
}

// Covers lifetimes shorter than the 30-second lead, tokens that arrive already expired, and a
// restart that finds such a token.
TEST_F(AuthTest, ShortAndExpiredTokensAndTheStartUpRefresh) {
    auto auth = make();
    // A 20-second lifetime is below the lead, so the delay is the full 20 seconds and not 20 - 30.
    http->answer = [&](const fake::Sent&) { return fake::RecordingClient::ok(tokenRecord(operatorClaims(wallSeconds(20s))).dump()); };
    run(auth->login({AccountType::operator_, "op@x.pl", "pw"}));
    EXPECT_TRUE(logged("Token refresh scheduled in 20 seconds"));

    // Cleared so that the log checks below see the second sign-in only.
    log.lines.clear();
    // The expiry lies five seconds in the past: the sign-in goes through, but no timer is armed,
    // not even one with a zero delay.
    http->answer = [&](const fake::Sent&) { return fake::RecordingClient::ok(tokenRecord(operatorClaims(wallSeconds(-5s))).dump()); };
    run(auth->login({AccountType::operator_, "op@x.pl", "pw"}));
    EXPECT_FALSE(auth->timerArmed());
    EXPECT_FALSE(logged("Token refresh scheduled in 0 seconds"));

    // A restart over the same stores finds the expired token and refreshes it, without the type header.
    http->sent.clear();
    http->answer = [&](const fake::Sent&) { return fake::RecordingClient::ok(tokenRecord(operatorClaims(wallSeconds(600s))).dump()); };
    // The first service has no armed timer, so the single refresh counted next comes from the
    // restarted one.
    auto restarted = make();
    ASSERT_EQ(refreshes(), 1u);
    EXPECT_FALSE(http->sent[0].headers.contains("Account-Type"));
    EXPECT_TRUE(restarted->timerArmed());
    // 600 seconds of life minus the 30-second lead gives 570.
    EXPECT_TRUE(logged("Token refresh scheduled in 570 seconds"));
    EXPECT_FALSE(run(restarted->tokenHasExpired()));
}

TEST_F(AuthTest, RefreshWithoutTypeClaimKeepsTheOldTokenAndBadAnswers) {
    auto auth = make();
    auto first = tokenRecord(operatorClaims(wallSeconds(10s)));
    http->answer = [&](const fake::Sent&) { return fake::RecordingClient::ok(first.dump()); };
    run(auth->login({AccountType::operator_, "op@x.pl", "pw"}));
    // The renewed record has an empty account type. The refresh still reports success, yet the
    // stored token stays the first one.
    http->answer = [&](const fake::Sent&) { return fake::RecordingClient::ok(tokenRecord(operatorClaims(wallSeconds(900s), "")).dump()); };
    EXPECT_TRUE(run(auth->refresh()));
    EXPECT_EQ(run(auth->accessToken())->accessToken, first["access_token"]);

    // A JSON null answer means a refused sign-in and gives false, whereas text that isn't JSON
    // throws.
    http->answer = [](const fake::Sent&) { return fake::RecordingClient::ok("null"); };
    EXPECT_FALSE(run(auth->login({AccountType::customer, "c@x.pl", "pw"})));
    http->answer = [](const fake::Sent&) { return fake::RecordingClient::ok("<html>"); };
    EXPECT_THROW(run(auth->login({AccountType::customer, "c@x.pl", "pw"})), util::JsonDecodeError);

    // Claims without the attributes' keys: the error is reported and nothing stays half signed in.
    Json claims = {{"exp", wallSeconds(900s)}, {"Account-Type", "OPERATOR"}};
    http->answer = [&](const fake::Sent&) { return fake::RecordingClient::ok(tokenRecord(claims).dump()); };
    EXPECT_THROW(run(auth->login({AccountType::operator_, "op@x.pl", "pw"})), model::DecodeError);
    // Lets any work still queued after the exception finish before the state is inspected.
    vloop.runUntilIdle();
    // The earlier operator sign-in isn't restored either: token, attributes and timer are all
    // gone.
    EXPECT_FALSE(run(auth->accessToken()));
    EXPECT_FALSE(run(auth->userAttributes()));
    EXPECT_FALSE(prefs->getString("user_attributes"));
    EXPECT_FALSE(auth->timerArmed());
}

TEST_F(AuthTest, StoredValuesThatCannotBeRead) {
    // Both stores are filled before the service is built, so its start-up check meets the damaged
    // values.
    run(secrets->write("access_token", "{broken"));
    prefs->setString("user_attributes", R"({"id":"1","Account-Type":"ROBOT","firstName":"a","lastName":"b"})");
    auto auth = make();  // the start-up check ends silently
    EXPECT_FALSE(auth->timerArmed());
    // An unreadable token is reported to a caller who asks for it, while unreadable attributes
    // count as absent, whether the account type is unknown or the text isn't JSON.
    EXPECT_THROW(run(auth->accessToken()), util::JsonDecodeError);
    EXPECT_EQ(run(auth->userAttributes()), std::nullopt);
    prefs->setString("user_attributes", "][");
    EXPECT_EQ(run(auth->getAccountType()), std::nullopt);
}

}  // namespace
