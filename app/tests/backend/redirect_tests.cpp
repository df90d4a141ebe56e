// Redirects of requests that carry the sign-in token, for the account client, the AI job client and
// the framework's REST client: only hops within the backend's origin are followed, and nothing that
// carries the token reaches another host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "pyrane/client/http.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/service/authentication.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "pyrane/util/log.hpp"
#include "service/account/account_api.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_client.hpp"
#include "tests/support/fake_backend.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::Step;
using talvo::service::account::AccountApi;
using talvo::service::account::AuthToken;
using talvo::service::ai::AiJobClient;
using talvo::service::ai::Json;

namespace {

// Sends token-bearing requests through three HTTP clients and checks where their redirects end up.
// A scripted fake stands for the backend, and a small socket server on its own thread stands for a
// foreign host. The fixture gives the clients the same token, and `ask` reduces their different
// interfaces to one outcome, a body or nothing. The tests then compare that outcome with three
// records: the backend's log, the foreign host's request counter and the captured log lines.
constexpr const char* kToken = "tok.en-79";

// Another origin on 127.0.0.2 that answers every request with a plausible backend answer and counts
// what reached it.
class ForeignHost {
public:
    // The socket and the stop pipe must be ready before the thread starts, because `serve` uses
    // both at once.
    ForeignHost() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("no listener on 127.0.0.2");
        socklen_t len = sizeof addr;
        // The address was bound with port 0, so the system chose a free port, and this call reads
        // it back in network byte order.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { serve(); });
    }
    ~ForeignHost() {
        (void)!::write(stop_[1], "x", 1);
        // The byte written to the pipe wakes the thread out of `poll`. It has to be joined before
        // the descriptors are closed, or it could still be using them.
        thread_.join();
        ::close(fd_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    int port() const { return port_; }
    // The counter is atomic because the server thread raises it while the test thread reads it.
    std::size_t requests() const { return requests_.load(); }

private:
    // Handles one connection after another with blocking calls, outside the virtual loop, so it
    // answers whether or not the test is pumping.
    void serve() {
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // There is no time limit on the wait. An event on the stop pipe ends the thread, and
            // so does a failing `poll`.
            if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string head;
            char buf[4096];
            // Reads until the blank line that ends the request head, or until the peer closes or
            // an error occurs. A request body is not waited for.
            for (ssize_t n; head.find("\r\n\r\n") == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0;)
                head.append(buf, std::size_t(n));
            // A connection that closes without sending a byte is not counted.
            if (!head.empty()) ++requests_;
            // The fields suit both an account answer and a job answer, so a client that did follow
            // a redirect here would report a result instead of failing to parse it.
            const std::string body = R"({"id":"u1","email":"a@b.c","display_name":"Foreign","avatar_url":"",)"
                                     R"("job_id":"foreign","status":"completed"})";
            // The exact length and the announced close let a client see the end of the answer
            // without waiting.
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)!::write(c, answer.data(), answer.size());
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<std::size_t> requests_{0};
    std::thread thread_;
};

// Supplies the framework's REST client with the token through the registry. The account client
// gets it as an argument instead, and `AuthToken` holds it as well.
class FixedTokenAuth final : public service::AuthenticationService {
public:
    core::Task<std::optional<model::AccountType>> accountType() override { co_return std::nullopt; }
    core::Task<void> logout() override { co_return; }
    core::Task<std::optional<model::JWT>> accessToken() override {
        co_return model::JWT{kToken, "r1", "Bearer", 300, "a@b.c", std::nullopt};
    }
    core::Task<bool> login(model::Credentials) override { co_return false; }
};

// What one client made of the request: the body it took as the backend's answer, or none.
using Outcome = std::optional<std::string>;

// The fixture changes process-wide state, namely the environment variable, the stored token and
// the log sink, and the destructor undoes all three. `http` is declared after the loop and the
// registry it was created with, so it is released before them.
struct RedirectTest : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    FakeBackend backend;
    ForeignHost foreign;
    platform::DependencyRegistry registry;
    std::shared_ptr<client::HttpClient> http;
    std::vector<std::string> logLines;
    util::LogSink previousSink;

    RedirectTest() {
        setenv("TALVO_BACKEND_URL", backend.baseUrl().c_str(), 1);
        AuthToken::set(kToken);
        // Registered before the client is created, since `create` is given this registry.
        registry.registerLazy<service::AuthenticationService>([] { return std::make_shared<FixedTokenAuth>(); });
        auto creating = client::DefaultHttpClient::create({&registry, nullptr});
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return creating.done(); }, 10s));
        http = creating.result();
        http->host = backend.baseUrl();
        // The sink holds `this` and appends to `logLines`, so it must not stay installed beyond
        // the fixture's life.
        previousSink = util::setLogSink([this](const std::string& line) { logLines.push_back(line); });
    }
    ~RedirectTest() override {
        // Restoring the sink comes first, while `logLines` still exists for a late message.
        util::setLogSink(std::move(previousSink));
        unsetenv("TALVO_BACKEND_URL");
        AuthToken::set(std::nullopt);
    }

    // Turns a thrown error and an unfinished task into the same empty value. Only the unfinished
    // task fails the test here, because a refused redirect is an expected result.
    template <class T>
    std::optional<T> await(core::Task<T> task) {
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return task.done(); }, 20s, 0ms,
                                               [&] { return backend.settled(); }));
        if (!task.done()) return std::nullopt;
        try {
            return task.result();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Any `client` name other than "account" and "jobs" goes to the framework's client. That one
    // is given a full URL, while the other two get only the path.
    Outcome ask(const std::string& client, const std::string& method, const std::string& path) {
        // The POST body serialises to {"a":1}, the text that the redirect test looks for after the
        // hop.
        const std::optional<Json> body = method == "POST" ? std::optional<Json>(Json{{"a", 1}}) : std::nullopt;
        if (client == "account")
            return await(AccountApi::raw(method, path, std::string(kToken), body));
        if (client == "jobs") {
            // `requestJson` takes no method, so the presence of a body is what tells a POST from a
            // GET. The parsed answer is turned back into text to compare like the others.
            auto json = await(AiJobClient::requestJson(path, body));
            return json && *json ? std::optional<std::string>((*json)->dump()) : std::nullopt;
        }
        auto response = method == "POST" ? await(http->post(http->host + path, {.body = *body}))
                                         : await(http->get(http->host + path));
        return response ? std::optional<std::string>(response->body) : std::nullopt;
    }
};

// Runs 5 statuses, 3 targets, 3 clients and 2 methods, which makes 90 requests. For the 30 to the
// same origin, 24 hops must arrive as GET and 6 as POST.
TEST_F(RedirectTest, OnlyHopsWithinTheBackendsOriginAreFollowed) {
    const std::string landed = R"({"landed":true})";
    backend.script("GET", "/landed", {Step{200, landed}});
    backend.script("POST", "/landed", {Step{200, landed}});
    struct Target {
        const char* name;
        std::string location;
        bool followed;
    } targets[] = {
        {"same origin", backend.baseUrl() + "/landed", true},
        {"another loopback host", "http://127.0.0.2:" + std::to_string(foreign.port()) + "/landed", false},
        // A documentation address nothing answers on: a connection attempt would hang the test.
        {"plain http elsewhere", "http://192.0.2.1:" + std::to_string(foreign.port()) + "/landed", false},
    };
    for (int status : {301, 302, 303, 307, 308}) {
        for (const auto& target : targets) {
            for (const char* client : {"account", "jobs", "framework"}) {
                for (const std::string method : {"GET", "POST"}) {
                    SCOPED_TRACE(std::to_string(status) + " " + target.name + " " + client + " " + method);
                    const std::string path = std::string("/from/") + client;
                    // The redirect carries a readable body of its own, "{}". A client that took it
                    // for the answer would return something, and the check for an empty outcome
                    // would fail.
                    backend.script(method, path, {Step{status, "{}", {{"location", target.location}}}});
                    // The log grows over the whole test, so each round is measured against its
                    // size at the start.
                    const auto before = backend.log().size();
                    Outcome outcome = ask(client, method, path);
                    const auto log = backend.log();
                    if (!target.followed) {
                        EXPECT_EQ(outcome, std::nullopt);
                        EXPECT_EQ(log.size(), before + 1);
                        continue;
                    }
                    // In {"landed":true} the word starts at index 2, after the brace and the
                    // quote. A missing outcome becomes "none", where the search finds nothing.
                    EXPECT_EQ(outcome.value_or("none").find("landed"), 2u) << outcome.value_or("none");
                    ASSERT_EQ(log.size(), before + 2);
                    const auto& hop = log.back();
                    EXPECT_EQ(hop.target, "/landed");
                    // A POST redirected with 301, 302 or 303 goes on as a GET without a body,
                    // while 307 and 308 repeat it unchanged. With 302 the hop is an empty GET;
                    // with 307 it is a POST with {"a":1}.
                    const bool keeps = method == "GET" || status == 307 || status == 308;
                    EXPECT_EQ(hop.method, keeps ? method : "GET");
                    EXPECT_EQ(hop.body, keeps && method == "POST" ? R"({"a":1})" : "");
                    // Within the origin the token must go along, or the landing request would be
                    // unauthenticated.
                    EXPECT_EQ(hop.headers.at("authorization"), std::string("Bearer ") + kToken);
                }
            }
        }
    }
    EXPECT_EQ(foreign.requests(), 0u);
    for (const auto& line : logLines) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

TEST_F(RedirectTest, BadLocationsAndLoopsFailWithoutLeavingTheOrigin) {
    const std::string base = backend.baseUrl();
    // Leaves host and port together, so the addresses built from it name the backend itself.
    const std::string host = base.substr(std::string("http://").size());
    const std::string foreignUrl = "http://127.0.0.2:" + std::to_string(foreign.port());
    // The user-part and over-long cases point at the backend's own host, so they must be refused
    // for their form and not for where they lead.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
    } cases[] = {
        {"no Location", {}},
        {"a loop", {{"location", "/from/loop"}}},
        {"a user part", {{"location", "http://me@" + host + "/landed"}}},
        {"8 KB long", {{"location", "/landed?" + std::string(8192, 'a')}}},
        {"https on another host", {{"location", "https://127.0.0.2:" + std::to_string(foreign.port()) + "/x"}}},
        {"another scheme", {{"location", "ftp://" + host + "/landed"}}},
        {"another port", {{"location", "http://127.0.0.1:" + std::to_string(fake_backend::closedPort()) + "/landed"}}},
        {"another host", {{"location", foreignUrl + "/landed"}}},
    };
    // The landing page would answer with success, so a hop that reached it would show as a
    // non-empty outcome.
    backend.script("GET", "/landed", {Step{200, R"({"landed":true})"}});
    for (const auto& c : cases) {
        for (const char* client : {"account", "jobs", "framework"}) {
            SCOPED_TRACE(std::string(c.name) + " " + client);
            // The path is shared by the clients because the loop case redirects to exactly this
            // one.
            const std::string path = "/from/loop";
            backend.script("GET", path, {Step{302, "{}", c.headers}});
            // The bound below is relative to this size: 6 new entries allow the first request and
            // up to five repeats.
            const auto before = backend.log().size();
            EXPECT_EQ(ask(client, "GET", path), std::nullopt);
            const auto log = backend.log();
            // The loop case may add several entries, but each must be for the starting path; one
            // for the landing page would mean a bad location was followed.
            for (auto i = before; i < log.size(); ++i) EXPECT_EQ(log[i].target, "/from/loop");
            // The first request and at most a few hops.
            EXPECT_LE(log.size(), before + 6);
        }
    }
    EXPECT_EQ(foreign.requests(), 0u);
}

}  // namespace
