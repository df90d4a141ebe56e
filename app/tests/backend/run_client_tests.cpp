// The per-run transport against the loopback fake, its time limits driven in virtual time.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "pyrane/client/http/run_client.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using client::http::RunAnswer;
using client::http::RunClient;
using client::http::RunFailure;
using client::http::RunRequest;
using fake_backend::FakeBackend;
using fake_backend::Step;

namespace {

// Checks how RunClient reports the end of a request: a failure comes back as a kind inside the
// RunAnswer, next to the status and body. A test starts `send`, pumps the virtual loop through
// `wait` and inspects the answer. The time-limit tests first pump until the request is under way
// and only then move the clock by hand, so the limit is already running when time passes. The
// transport rule at the end is a plain function and needs neither loop nor backend.
struct RunClientTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;

    // An unfinished task fails the expectation and gives a default answer, so the caller can go on
    // without reading a result that is not there.
    RunAnswer wait(core::Task<RunAnswer> task, core::Duration step = core::Duration(0)) {
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 20s, step,
                                               [&] { return backend.settled(); }));
        return task.done() ? task.result() : RunAnswer{};
    }
};

TEST_F(RunClientTest, AnswersAndFailureKinds) {
    backend.script("GET", "/ok", {Step{200, R"({"a":1})", {{"x-extra", "yes"}}}});
    backend.script("GET", "/missing", {Step{404, "gone"}});
    backend.script("GET", "/head-only", {Step{.status = 200, .body = "{\"a\":1}", .closeAfterHead = true}});
    backend.script("GET", "/half", {Step{.status = 200, .body = std::string(400, 'x'), .closeMidBody = true}});
    backend.script("GET", "/big", {Step{200, std::string(5000, 'y')}});
    // `maxBytes` has a default, so only the rows about size set it. The 5000-byte answer fails
    // with a limit of 4096 and passes with 5000, which makes the limit inclusive.
    struct Case {
        std::string url;
        RunFailure failure;
        int status;
        std::size_t maxBytes = client::http::kMaxAnswerBytes;
    };
    std::string base = backend.baseUrl();
    // The status stays at 200 when the connection breaks after the head, because the head was
    // read. It is 0 where no answer arrived at all.
    std::vector<Case> cases = {
        {base + "/ok", RunFailure::none, 200},
        {base + "/missing", RunFailure::none, 404},
        {base + "/head-only", RunFailure::protocol, 200},
        {base + "/half", RunFailure::protocol, 200},
        {base + "/big", RunFailure::tooLarge, 200, 4096},
        {base + "/big", RunFailure::none, 200, 5000},
        {"http://127.0.0.1:" + std::to_string(fake_backend::closedPort()) + "/x", RunFailure::socket, 0},
        {"http://192.0.2.1/x", RunFailure::insecure, 0},
        {"ws://example.invalid/x", RunFailure::insecure, 0},
        {"not a url", RunFailure::insecure, 0},
    };
    // One client serves all the rows, so a failed request must not spoil the ones after it.
    RunClient run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RunRequest request{.url = c.url, .maxBytes = c.maxBytes};
        RunAnswer answer = wait(run.send(request));
        EXPECT_EQ(answer.failure, c.failure) << client::http::runFailureName(answer.failure) << " " << answer.detail;
        EXPECT_EQ(answer.status, c.status);
        // Partial data must not leak out: "/half" breaks off within its 400 bytes, and the body is
        // still expected to be empty.
        if (c.failure != RunFailure::none) {
            EXPECT_TRUE(answer.body.empty());
        }
    }
    // This is the second request for this path after the one in the table, which explains the
    // count of 2 at the end.
    RunAnswer ok = wait(run.send({.url = base + "/ok"}));
    EXPECT_EQ(ok.body, R"({"a":1})");
    EXPECT_EQ(ok.headers.get("x-extra"), "yes");
    EXPECT_TRUE(ok.ok());
    // Nothing but loopback ever went out.
    EXPECT_EQ(backend.count("GET", "/ok"), 2u);
}

// The request sets only the authorization header. The JSON content type has to come from the
// client because there is a body.
TEST_F(RunClientTest, SendsMethodHeadersAndJsonBody) {
    backend.script("POST", "/ai/job", {Step{200, R"({"job_id":"j"})"}});
    RunClient run;
    RunRequest request{.method = "POST", .url = backend.baseUrl() + "/ai/job", .body = R"({"k":"v"})"};
    request.headers.set("authorization", "Bearer abc");
    EXPECT_TRUE(wait(run.send(request)).ok());
    auto log = backend.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, R"({"k":"v"})");
    EXPECT_EQ(log[0].headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(log[0].headers["authorization"], "Bearer abc");
}

TEST_F(RunClientTest, HeadLimitEndsASilentAnswerInVirtualTime) {
    backend.script("GET", "/never", {Step{.neverAnswer = true}});
    RunClient run;
    auto task = run.send({.url = backend.baseUrl() + "/never", .headLimit = 10s});
    // Let the request reach the fake, then move the clock to just before the limit.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return backend.count("GET", "/never") == 1; }));
    // 9.9 seconds is just short of the 10-second limit; the 200 ms added further down bring it to
    // 10.1.
    vloop.advance(9900ms);
    // The condition is never true and the result is ignored: the call only gives the loop 50 ms to
    // run whatever has come due, so that an early time-out would show.
    pyrane::testing::pumpUntil(vloop, [] { return false; }, 50ms);
    EXPECT_FALSE(task.done());
    vloop.advance(200ms);
    RunAnswer answer = wait(task);
    EXPECT_EQ(answer.failure, RunFailure::timeOut);
}

// The https scheme is what matters here: the limit has to span the handshake and not stop at the
// TCP connection. The clock goes to 5.9 seconds and then 6.1, either side of the 6-second limit.
TEST_F(RunClientTest, ConnectLimitCoversTheTlsHandshake) {
    fake_backend::SilentListener silent;
    RunClient run({.connectLimit = 6s});
    auto task = run.send({.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x"});
    // Lets the connection attempt begin before the clock jumps.
    pyrane::testing::pumpUntil(vloop, [] { return false; }, 100ms);
    vloop.advance(5900ms);
    pyrane::testing::pumpUntil(vloop, [] { return false; }, 50ms);
    EXPECT_FALSE(task.done());
    vloop.advance(200ms);
    EXPECT_EQ(wait(task).failure, RunFailure::timeOut);
}

TEST_F(RunClientTest, AbortEndsRequestsInFlight) {
    backend.script("GET", "/never", {Step{.neverAnswer = true}});
    RunClient run;
    auto task = run.send({.url = backend.baseUrl() + "/never"});
    // The abort must hit a request that the fake has already received; otherwise it would test one
    // that was not yet sent.
    ASSERT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return backend.count("GET", "/never") == 1; }));
    run.abort();
    EXPECT_EQ(wait(task).failure, RunFailure::cancelled);
}

// The same server is reached with four settings. Its certificate must hold for both the address
// and the name localhost, but only when its own authority is the trusted one.
TEST_F(RunClientTest, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
    FakeBackend secure({.tls = true});
    secure.script("GET", "/ok", {Step{200, R"({"a":1})"}});
    ASSERT_EQ(secure.baseUrl().substr(0, 8), "https://");
    GTlsDatabase* trusted = fake_backend::TestCa::shared().database();
    GTlsDatabase* other = fake_backend::TestCa::shared("another test CA").database();
    std::string localhost = "https://localhost:" + std::to_string(secure.port()) + "/ok";
    // A null `database` stands for the system's authorities, which do not know the test authority.
    struct Case {
        const char* name;
        GTlsDatabase* database;
        std::string url;
        RunFailure failure;
    } cases[] = {
        {"the test authority", trusted, secure.baseUrl() + "/ok", RunFailure::none},
        {"by host name", trusted, localhost, RunFailure::none},
        {"the system's authorities", nullptr, secure.baseUrl() + "/ok", RunFailure::tls},
        {"an unrelated authority", other, secure.baseUrl() + "/ok", RunFailure::tls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The database is an option of the client and not of the request, so each case needs its
        // own client.
        RunClient run({.tlsDatabase = c.database});
        RunAnswer answer = wait(run.send({.url = c.url}));
        EXPECT_EQ(answer.failure, c.failure) << client::http::runFailureName(answer.failure) << " " << answer.detail;
        EXPECT_EQ(answer.ok(), c.failure == RunFailure::none);
    }
    // Only the trusted runs reached the fake's handler.
    EXPECT_EQ(secure.count("GET", "/ok"), 2u);
    // The test owns a reference to each database and gives it back only after the clients that
    // used them are gone.
    g_object_unref(trusted);
    g_object_unref(other);
}

// Encrypted schemes may go to any host, plain ones only to loopback: the whole 127 block, the IPv6
// loopback and localhost in any letter case. Private network ranges do not count as loopback, and
// an unknown scheme is refused even there.
TEST(TransportRule, PlainOnlyToLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8000", true},     {"http://127.3.4.5/x", true},   {"http://localhost:1/x", true},
        {"http://LOCALHOST/x", true},         {"http://[::1]:8000/x", true},  {"ws://127.0.0.1/s", true},
        {"https://backend.example/x", true},  {"wss://backend.example/s", true},
        {"http://backend.example/x", false},  {"http://10.0.0.1/x", false},   {"ws://192.168.1.2/s", false},
        {"http://128.0.0.1/x", false},        {"ftp://127.0.0.1/x", false},   {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(client::http::transportAllowed(c.url), c.allowed) << c.url;
}

}  // namespace
