// Sign-in and the account against the loopback fake: the answers' codes, the provider loop in
// virtual time, the restored session and where the token is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/secret_store.hpp"
#include "service/account/account_cubit.hpp"
#include "service/account/backend_config.hpp"
#include "service/platform/system_opener.hpp"
#include "tests/support/backend_pump.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using namespace talvo::service::account;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::platform::PlatformLookups;

namespace {

// Holds the same person as ann() below, so the two must change together: tests decode this text
// and compare the result with ann(). It is pasted unchanged into larger JSON bodies and has to
// stay a complete object.
const char* kUser = R"({"id":"u1","email":"a@b.c","display_name":"Ann","avatar_url":"","email_verified":true})";

// authBody("t1") gives {"token":"t1","user":{...}}. The token is pasted in without escaping, so
// one holding a quote or backslash would break the JSON.
std::string authBody(const std::string& token) { return R"({"token":")" + token + R"(","user":)" + kUser + "}"; }

AccountUser ann() {
    return AccountUser{"u1", "a@b.c", "Ann", "", true};
}

// Members are destroyed in reverse order, so the scoped loop goes before the loop it refers to.
// prefs and secrets are shared by the cubits a test builds, which lets a later cubit find what an
// earlier one stored.
struct AccountTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    // The process id keeps test processes running side by side apart. Tests within one process get
    // the same path, so the destructor has to empty it for the next one.
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("account_" + std::to_string(getpid()));
    std::shared_ptr<platform::PreferencesStore> prefs;
    std::shared_ptr<platform::MemorySecureStorage> secrets = std::make_shared<platform::MemorySecureStorage>();
    std::vector<std::string> opened;
    bool openerWorks = true;

    AccountTest() {
        std::filesystem::create_directories(dir);
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        prefs = *platform::PreferencesStore::open(dir / "prefs.json");
        // This hook is static and captures the fixture, so it must be replaced before the fixture
        // is gone. It starts no program: it records the last argument, which the tests compare
        // with the login address, and reports openerWorks as the outcome.
        PlatformLookups::spawn = [this](const std::string&, const std::vector<std::string>& args) {
            opened.push_back(args.empty() ? "" : args.back());
            return openerWorks;
        };
    }
    // The spawn hook, the environment variable and the current token belong to the process, not
    // the fixture. Left as they are, they would leak into the next test, and the hook would point
    // at a dead object.
    ~AccountTest() override {
        PlatformLookups::spawn = talvo::platform::detail::spawnDetached;
        unsetenv("TALVO_BACKEND_URL");
        AuthToken::set(std::nullopt);
        std::filesystem::remove_all(dir);
    }
    // Builds a fresh cubit over the shared stores and returns it once restored() is done, so a
    // test never races the start-up work. With restoreNow the saved session has been dealt with by
    // the time the caller sees the state.
    std::unique_ptr<AccountCubit> holder(bool restoreNow = false) {
        auto cubit = std::make_unique<AccountCubit>(std::make_shared<AccountApi>(), AccountSessionStore(prefs, secrets),
                                                    restoreNow);
        await(cubit->restored());
        return cubit;
    }
    // Drives the virtual clock and the fake backend together until the task is done; waiting on
    // either alone could stall a request or a delay. It uses EXPECT because ASSERT returns without
    // a value and cannot stand in a function that returns T.
    template <class T>
    T await(core::Task<T> task) {
        EXPECT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] { return task.done(); }));
        if constexpr (!std::is_void_v<T>) return task.result();
        else task.result();
    }
    // Reads the store directly instead of asking the cubit, so a check sees what was persisted and
    // not what is merely held in memory.
    std::optional<std::string> secret() { return await(secrets->read(kTokenKey)); }
};

// Three kinds of failure are told apart. A refusal shows its detail if that is non-empty text and
// otherwise "http_" plus the status, so a 422 with a list gives "http_422". A success whose body
// is not valid UTF-8 counts as "network", while valid JSON of the wrong shape gives
// kFormatFailure.
TEST_F(AccountTest, SignInAnswersTable) {
    struct Case {
        const char* name;
        Step answer;
        bool ok;
        std::optional<std::string> error;
    } cases[] = {
        {"signed in", Step{200, authBody("t1")}, true, std::nullopt},
        {"detail", Step{401, R"({"detail":"invalid_credentials"})"}, false, "invalid_credentials"},
        {"not JSON", Step{500, "<html>oops</html>"}, false, "http_500"},
        {"list detail", Step{422, R"({"detail":[{"loc":"email"}]})"}, false, "http_422"},
        {"empty detail", Step{400, R"({"detail":""})"}, false, "http_400"},
        {"not UTF-8", Step{200, "{\"token\":\"\xff\"}"}, false, "network"},
        {"no token", Step{200, std::string(R"({"user":)") + kUser + "}"}, false, kFormatFailure},
        {"user of the wrong type", Step{200, R"({"token":"t","user":"ann"})"}, false, kFormatFailure},
        {"member of the wrong type", Step{200, R"({"token":"t","user":{"email_verified":"yes"}})"}, false, kFormatFailure},
        {"not an object", Step{200, "[1]"}, false, kFormatFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("POST", "/auth/login", {c.answer});
        auto cubit = holder();
        std::vector<AccountState> seen;
        // Listening starts before signIn so that the busy state is caught as the first change. The
        // callback writes into seen, which is declared earlier and therefore outlives the
        // subscription.
        auto sub = cubit->listen([&](const AccountState& s) { seen.push_back(s); });
        // Blanks around the address are trimmed, but the password goes out exactly as typed
        // because spaces can be part of it. The body check below pins both.
        EXPECT_EQ(await(cubit->signIn("  a@b.c \t", " pass word ")), c.ok);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().status, AccountStatus::busy);
        EXPECT_EQ(cubit->state().error, c.error);
        // A failed sign-in does not stay busy: it falls back to signedOut with the error set, so
        // the user can try again.
        EXPECT_EQ(cubit->state().status, c.ok ? AccountStatus::signedIn : AccountStatus::signedOut);
        EXPECT_EQ(backend.log().back().body, R"({"email":"a@b.c","password":" pass word "})");
        if (c.ok) {
            EXPECT_EQ(cubit->state().user, ann());
            EXPECT_EQ(AuthToken::current(), "t1");
            EXPECT_EQ(secret(), "t1");
        }
        // Runs after failed rows too. It clears the token and the stored session, so the next
        // row's cubit starts from nothing.
        await(cubit->signOut());
    }
    // Unreachable: "network".
    setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(fake_backend::closedPort())).c_str(), 1);
    // The address now points at a port nobody listens on, so the connection itself fails. That
    // gives the same "network" code as the undecodable body in the table.
    auto cubit = holder();
    EXPECT_FALSE(await(cubit->signIn("a@b.c", "p")));
    EXPECT_EQ(cubit->state().error, "network");
}

TEST_F(AccountTest, RegisterTrimsTheNameAndKeepsThePassword) {
    backend.script("POST", "/auth/register", {Step{200, authBody("t2")}});
    auto cubit = holder();
    EXPECT_TRUE(await(cubit->registerAccount(" a@b.c ", "  pw", " Ann ")));
    // The address and the display name lose their outer blanks, while the password keeps its two
    // leading spaces.
    EXPECT_EQ(backend.log().back().body, R"({"email":"a@b.c","password":"  pw","display_name":"Ann"})");
    // No token exists yet, so the request must not carry an authorization header at all, not even
    // an empty one.
    EXPECT_FALSE(backend.log().back().headers.contains("authorization"));
}

// Runs the whole provider sign-in: fetch the start answer, open the browser, then poll until a
// final status, a failure or the timeout. The virtual clock lets the 150-poll row finish without
// really waiting.
TEST_F(AccountTest, ProviderLoop) {
    // The state holds characters that would end or split a path. It must be percent-encoded into a
    // single segment, so "s/1?x#y" is polled as s%2F1%3Fx%23y.
    backend.script("GET", "/auth/oauth/google/start", {Step{200, R"({"state":"s/1?x#y","url":"https://idp.example/login"})"}});
    struct Case {
        const char* name;
        std::vector<Step> polls;
        bool ok;
        std::optional<std::string> error;
        // Number of polls the row must cause. In the first row {} and an "ok" without a token both
        // count as still pending, so it takes three. The refused poll stops after one although a
        // second answer is scripted. The "never" row has a single scripted answer that serves all
        // 150 polls.
        std::size_t polled;
    } cases[] = {
        {"no status is pending, then ok",
         {Step{200, "{}"}, Step{200, std::string(R"({"status":"ok","user":)") + kUser + "}"},
          Step{200, std::string(R"({"status":"ok","token":"t3","user":)") + kUser + "}"}},
         true, std::nullopt, 3},
        {"error without a code", {Step{200, R"({"status":"error"})"}}, false, "oauth", 1},
        {"error with a code", {Step{200, R"({"status":"error","error":"oauth_denied"})"}}, false, "oauth_denied", 1},
        {"a refused poll", {Step{500, R"({"detail":"x"})"}, Step{200, "{}"}}, false, "x", 1},
        {"wrong type", {Step{200, R"({"status":7})"}}, false, kFormatFailure, 1},
        {"never", {Step{200, R"({"status":"waiting"})"}}, false, "oauth_timeout", 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("GET", "/auth/oauth/poll/s%2F1%3Fx%23y", c.polls);
        // The fake's count runs on across the rows, so each row compares the difference from this
        // starting value.
        std::size_t before = backend.count("GET", "/auth/oauth/poll/s%2F1%3Fx%23y");
        auto cubit = holder();
        // Virtual time, used for the lower bound below: each poll is preceded by a 2 s wait, so
        // three polls take at least 6 s and 150 at least 300 s.
        auto start = vloop.now();
        auto running = cubit->signInWithProvider("google");
        // Checked before anything is pumped: the call must set the pending flag before its first
        // suspension, so the state is already right when it returns.
        EXPECT_TRUE(cubit->state().oauthPending);
        EXPECT_EQ(await(running), c.ok);
        EXPECT_EQ(cubit->state().error, c.error);
        EXPECT_FALSE(cubit->state().oauthPending);
        EXPECT_EQ(backend.count("GET", "/auth/oauth/poll/s%2F1%3Fx%23y") - before, c.polled);
        // The first poll comes 2 s after the browser opened.
        EXPECT_GE(vloop.now() - start, 2s * int(c.polled));
        EXPECT_EQ(opened.back(), "https://idp.example/login");
        if (c.ok) EXPECT_EQ(AuthToken::current(), "t3");
        await(cubit->signOut());
    }
}

// Each of these attempts ends before any polling. An address that is not an absolute web address
// is refused even though the opener would have accepted it, and it gives the same code as an
// opener that fails.
TEST_F(AccountTest, ProviderRefusals) {
    auto cubit = holder();
    struct Case {
        const char* name;
        std::string provider;
        Step start;
        bool opener;
        std::string error;
    } cases[] = {
        {"not a web address", "google", Step{200, R"({"state":"s","url":"file:///etc/passwd"})"}, true, "browser_unavailable"},
        {"relative", "google", Step{200, R"({"state":"s","url":"/login"})"}, true, "browser_unavailable"},
        {"opener fails", "google", Step{200, R"({"state":"s","url":"https://x.example"})"}, false, "browser_unavailable"},
        {"empty state", "google", Step{200, R"({"state":"","url":"https://x.example"})"}, true, "oauth"},
        {"no url", "google", Step{200, R"({"state":"s"})"}, true, kFormatFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.script("GET", "/auth/oauth/google/start", {c.start});
        // The spawn hook reads this flag when it is called, so it has to be set before the sign-in
        // starts.
        openerWorks = c.opener;
        opened.clear();
        EXPECT_FALSE(await(cubit->signInWithProvider(c.provider)));
        // Compares the whole state and not just the error, so a leftover pending flag or user
        // would show. The cubit is reused from row to row, which also checks that one failure does
        // not block the next attempt.
        EXPECT_EQ(cubit->state(), AccountState::failed(c.error));
    }
    // A provider name cannot reach another path.
    backend.script("GET", "/auth/oauth/..%2Fme/start", {Step{404, "{}"}});
    EXPECT_FALSE(await(cubit->signInWithProvider("../me")));
    // The slash becomes %2F while the dots stay as they are, so "../me" remains one segment below
    // /auth/oauth/ and is not resolved to a parent path.
    EXPECT_EQ(backend.log().back().target, "/auth/oauth/..%2Fme/start");
}

TEST_F(AccountTest, CancelDuringAWaitEndsWithinTwoSeconds) {
    backend.script("GET", "/auth/oauth/google/start", {Step{200, R"({"state":"s","url":"https://x.example"})"}});
    backend.script("GET", "/auth/oauth/poll/s", {Step{200, R"({"status":"pending"})"}});
    auto cubit = holder();
    auto running = cubit->signInWithProvider("google");
    // Part-way into the wait after the first poll's answer.
    ASSERT_TRUE(backend_pump::pumpUntil(vloop, backend, [&] {
        // Waits until the first poll has been counted and the fake has settled, so that the
        // cancellation lands between two polls and not during a request.
        return backend.count("GET", "/auth/oauth/poll/s") == 1 && backend.settled();
    }));
    // Moves 500 ms into the 2 s wait between polls, which leaves the next poll 1.5 s away when the
    // cancellation comes.
    vloop.advance(500ms);
    cubit->cancelOAuth();
    auto at = vloop.now();
    EXPECT_FALSE(await(running));
    // The wait need not be cut short: the cancellation may be noticed when the current wait runs
    // out, hence the 2 s bound.
    EXPECT_LE(vloop.now() - at, 2s);
    // Cancelling is not an error, so the state is the plain signed-out one with no code for the
    // user to see.
    EXPECT_EQ(cubit->state(), AccountState::signedOut());
    // Still one poll: the cancellation has to be seen before the next request is sent, not after
    // its answer.
    EXPECT_EQ(backend.count("GET", "/auth/oauth/poll/s"), 1u);
}

// A saved session ends only if the backend rejects its token. When the backend cannot be reached
// or answers in the wrong shape, the user stays signed in with the saved data, so being offline
// does not sign anyone out.
TEST_F(AccountTest, RestoreTable) {
    struct Case {
        const char* name;
        bool storeToken;
        std::optional<Step> me;  // none: unreachable
        AccountStatus status;
        // Whether the saved user is still in the preferences afterwards. It stays in the row
        // without a token, because there nothing was rejected.
        bool keptStored;
    } cases[] = {
        {"fresh user", true, Step{200, R"({"id":"u1","email":"new@b.c"})"}, AccountStatus::signedIn, true},
        {"unreachable", true, std::nullopt, AccountStatus::signedIn, true},
        {"wrong shape", true, Step{200, "[]"}, AccountStatus::signedIn, true},
        {"invalid token", true, Step{401, R"({"detail":"invalid_token"})"}, AccountStatus::signedOut, false},
        {"not authenticated", true, Step{401, R"({"detail":"not_authenticated"})"}, AccountStatus::signedOut, false},
        {"no token anywhere", false, Step{200, kUser}, AccountStatus::signedOut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each row, since a rejected token in an earlier row removes it.
        prefs->setString(kUserKey, ann().toJson().dump());
        if (c.storeToken) await(secrets->write(kTokenKey, "stored"));
        else await(secrets->remove(kTokenKey));
        if (c.me) {
            setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
            backend.script("GET", "/auth/me", {*c.me});
        } else {
            setenv("TALVO_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(fake_backend::closedPort())).c_str(), 1);
        }
        std::size_t before = backend.count("GET", "/auth/me");
        auto cubit = holder(true);
        EXPECT_EQ(cubit->state().status, c.status);
        // Even a rejected token leaves no error: the user did not start this check, so it ends as
        // a quiet sign-out.
        EXPECT_EQ(cubit->state().error, std::nullopt);
        EXPECT_EQ(prefs->getString(kUserKey).has_value(), c.keptStored);
        if (c.name == std::string("fresh user")) {
            EXPECT_EQ(cubit->state().user->email, "new@b.c");
            EXPECT_EQ(backend.log().back().headers.at("authorization"), "Bearer stored");
        }
        // With no token there is nothing to verify, so the backend must not be asked at all.
        if (!c.storeToken) EXPECT_EQ(backend.count("GET", "/auth/me"), before);
        if (c.status == AccountStatus::signedOut) EXPECT_FALSE(AuthToken::current());
        // These rows do not sign out, and the current token belongs to the process. Without this
        // the token of one row would still be set in the next.
        AuthToken::set(std::nullopt);
    }
}

// Operations on the account need a token and fail locally without one. Asking for a password reset
// is the exception, because it serves people who cannot sign in.
TEST_F(AccountTest, OperationsWithoutATokenSendNothing) {
    auto cubit = holder();
    std::size_t before = backend.log().size();
    EXPECT_EQ(await(cubit->deleteAccount()), "not_authenticated");
    EXPECT_EQ(await(cubit->changePassword("a", "b")), "not_authenticated");
    EXPECT_EQ(await(cubit->requestEmailVerification()), "not_authenticated");
    EXPECT_EQ(backend.log().size(), before);
    // The two answers are used in order: the empty 204 counts as success, shown by an empty
    // result, and the 429 hands back its detail as the code.
    backend.script("POST", "/auth/password/forgot", {Step{204, ""}, Step{429, R"({"detail":"slow_down"})"}});
    EXPECT_EQ(await(cubit->requestPasswordReset(" a@b.c ")), std::nullopt);
    EXPECT_EQ(backend.log().back().body, R"({"email":"a@b.c"})");
    EXPECT_EQ(await(cubit->requestPasswordReset("a@b.c")), "slow_down");
}

// Follows one session from sign-in to deletion and checks at each step which token is in use. The
// order matters: each step relies on the token the previous one left behind.
TEST_F(AccountTest, PasswordChangeVerificationAndDeletion) {
    backend.script("POST", "/auth/login", {Step{200, authBody("old")}});
    backend.script("POST", "/auth/password/change",
                   {Step{400, R"({"detail":"invalid_credentials"})"}, Step{200, authBody("new")}});
    backend.script("POST", "/auth/verify-email/request", {Step{202, "{}"}});
    backend.script("DELETE", "/auth/account", {Step{500, "x"}, Step{204, ""}});
    auto cubit = holder();
    ASSERT_TRUE(await(cubit->signIn("a@b.c", "pw")));
    EXPECT_EQ(await(cubit->changePassword("pw", "pw2")), "invalid_credentials");
    // A refused change must leave the old token working, otherwise a mistyped password would sign
    // the user out.
    EXPECT_EQ(AuthToken::current(), "old");
    EXPECT_EQ(await(cubit->changePassword("pw", "pw2")), std::nullopt);
    // Takes a copy of the log entry, so later requests cannot change what is checked here.
    auto sent = backend.log().back();
    EXPECT_EQ(sent.body, R"({"current_password":"pw","new_password":"pw2"})");
    EXPECT_EQ(sent.headers.at("authorization"), "Bearer old");
    // The change was sent with the old token and its answer brought a new one. That replaces the
    // old token both in memory and in the secret store; if only memory changed, the next start
    // would restore a stale token.
    EXPECT_EQ(AuthToken::current(), "new");
    EXPECT_EQ(secret(), "new");
    EXPECT_EQ(await(cubit->requestEmailVerification()), std::nullopt);
    EXPECT_EQ(backend.log().back().headers.at("authorization"), "Bearer new");
    EXPECT_EQ(await(cubit->deleteAccount()), "http_500");
    // The account still exists after a failed deletion, so the session must survive. Only the
    // successful second attempt clears it.
    EXPECT_EQ(cubit->state().status, AccountStatus::signedIn);
    EXPECT_EQ(await(cubit->deleteAccount()), std::nullopt);
    EXPECT_EQ(backend.log().back().body, "{}");
    EXPECT_EQ(cubit->state(), AccountState::signedOut());
    // Deletion has to clear three places: the token in memory, the token in the secret store and
    // the user in the preferences. One left over could bring the session back at the next start.
    EXPECT_FALSE(AuthToken::current());
    EXPECT_FALSE(secret());
    EXPECT_FALSE(prefs->getString(kUserKey));
}

TEST_F(AccountTest, APreferencesCopyIsReadOnceThenMovesToTheSecretStore) {
    prefs->setString(kUserKey, ann().toJson().dump());
    prefs->setString(kTokenKey, "legacy");
    AccountSessionStore store(prefs, secrets);
    // The secret store is empty here, so the token comes from the preferences. The result is a
    // pair of the token and the decoded user.
    auto loaded = await(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->first, "legacy");
    EXPECT_EQ(loaded->second, ann());
    EXPECT_TRUE(prefs->getString(kTokenKey));  // reading does not move it
    await(store.save("legacy", ann()));
    EXPECT_EQ(secret(), "legacy");
    EXPECT_FALSE(prefs->getString(kTokenKey));
    // Reads the file from disk instead of asking the preferences object, to show that the token is
    // gone from what was written and not just from memory.
    std::ifstream in(dir / "prefs.json");
    std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file.find("legacy"), std::string::npos);
    // A user that does not decode gives nothing.
    prefs->setString(kUserKey, "{broken");
    // The secret store still holds the token at this point, but a token without a readable user is
    // not a session, so the whole load comes back empty.
    EXPECT_FALSE(await(store.load()));
}

}  // namespace
