/*
 * Checks the HTTP client against a real loopback server: the headers and bodies it sends, the
 * answers it hands back, what it logs, and how failures are classified. The client looks up the
 * authentication service through a registry, so a test sets a token there and then reads the
 * recorded request to see its effect. Expected failures are caught and returned as values, which
 * allows their kind, status and text to be compared. Secrets are followed along two paths: they
 * must be masked in the log, and must not leave over plain http except to loopback.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fake_server.hpp"
#include "pyrane/client/http.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/service/authentication.hpp"

using namespace pyrane;
using client::HttpFailure;
using client::HttpFailureKind;
using client::Json;

namespace {

// Hands out whatever token the test sets.
class FixedTokenAuth final : public service::AuthenticationService {
public:
    // Read again on each accessToken() call, so a change applies to the next request.
    std::optional<model::JWT> token;
    core::Task<std::optional<model::AccountType>> accountType() override { co_return std::nullopt; }
    core::Task<void> logout() override { co_return; }
    core::Task<std::optional<model::JWT>> accessToken() override { co_return token; }
    core::Task<bool> login(model::Credentials) override { co_return false; }
};

struct HttpTest : ::testing::Test {
    fake::Server server;
    platform::DependencyRegistry registry;
    std::shared_ptr<FixedTokenAuth> auth = std::make_shared<FixedTokenAuth>();
    std::shared_ptr<client::HttpClient> http;
    fake::LogCapture log;

    HttpTest() {
        // The lambda copies the shared pointer, so the client and the test use the same object and
        // setting its token here reaches the client.
        registry.registerLazy<service::AuthenticationService>([a = auth] { return a; });
        http = fake::await(client::DefaultHttpClient::create({&registry, nullptr}));
        http->host = server.base();
    }
    template <class T>
    HttpFailure failure(core::Task<T> task) {
        EXPECT_TRUE(fake::runUntilDone(task));
        // Returns the failure by value for closer checks; an exception of another type passes
        // through and fails the test.
        try {
            task.result();
        } catch (const HttpFailure& f) {
            return f;
        }
        // Reached only when the task succeeded. The cancel value merely satisfies the return type,
        // as the test has already been marked as failed.
        ADD_FAILURE() << "expected an HttpFailure";
        return HttpFailure(HttpFailureKind::cancel, "", "", {}, {});
    }
};

// Only the type varies between tests, since it becomes the scheme in front of the token in the
// Authorization header.
model::JWT token(std::string type) {
    return model::JWT{"abc.def.ghi", "r1", std::move(type), 300, "u@x.pl", std::nullopt};
}

TEST_F(HttpTest, CommonHeadersAuthorizationAndCallerHeaders) {
    struct Case {
        std::optional<model::JWT> token;
        client::Headers extra;
        std::optional<std::string> authorization;
        std::string contentType;
    };
    // An empty token type suppresses the header just as a missing token does. Headers from the
    // caller replace the defaults, and the lower-case "authorization" shows that names match
    // without regard to case.
    const Case cases[] = {
        {std::nullopt, {}, std::nullopt, "application/json; charset=utf-8"},
        {token("Bearer"), {}, "Bearer abc.def.ghi", "application/json; charset=utf-8"},
        {token(""), {}, std::nullopt, "application/json; charset=utf-8"},
        {token("Bearer"), {{"Content-Type", "text/plain"}}, "Bearer abc.def.ghi", "text/plain"},
        {token("Bearer"), {{"authorization", "Basic eA=="}}, "Basic eA==", "application/json; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auth->token = c.token;
        // Cleared so that index 0 is this case's request.
        server.requests.clear();
        fake::await(http->post(http->host + "/x", {Json{{"a", 1}}, c.extra}));
        ASSERT_EQ(server.requests.size(), 1u);
        const auto& r = server.requests[0];
        EXPECT_EQ(r.headers.at("content-type"), c.contentType);
        EXPECT_EQ(r.headers.at("access-control-allow-origin"), "*");
        if (c.authorization) EXPECT_EQ(r.headers.at("authorization"), *c.authorization);
        else EXPECT_FALSE(r.has("authorization"));
        EXPECT_EQ(r.body, "{\"a\":1}");
    }
    server.requests.clear();
    // Without a body nothing is sent, not even "null" or "{}".
    fake::await(http->post(http->host + "/empty"));
    EXPECT_EQ(server.requests.at(0).body, "");
    EXPECT_EQ(server.requests.at(0).method, "POST");
}

TEST_F(HttpTest, AnswersKeepTheirTextWithUtf8ContentTypeAndJoinedHeaders) {
    struct Case {
        std::optional<std::string> sent;
        std::string received;
    };
    // The suffix is added unless the type already has it in exactly this spelling, so an
    // upper-case UTF-8 gets a second charset. A missing type is taken as JSON.
    const Case cases[] = {
        {"application/json; charset=utf-8", "application/json; charset=utf-8"},
        {"text/plain", "text/plain; charset=utf-8"},
        {"application/json; charset=UTF-8", "application/json; charset=UTF-8; charset=utf-8"},
        {std::nullopt, "application/json; charset=utf-8"},
    };
    for (const auto& c : cases) {
        // Holds the loop's case by reference, so the handler has to be replaced before any request
        // after the loop.
        server.handler = [&](const fake::Request&) {
            return fake::Reply{200, "żółw", c.sent, {{"X-Twice", "a"}, {"X-Twice", "b"}}};
        };
        auto r = fake::await(http->get(http->host + "/t"));
        EXPECT_EQ(r.statusCode, 200);
        EXPECT_EQ(r.body, "żółw");
        EXPECT_EQ(r.headers.get("content-type"), c.received);
        // The server sends X-Twice as two separate headers; the client joins them in order.
        EXPECT_EQ(r.headers.get("x-twice"), "a, b");
    }
    server.handler = [](const fake::Request&) { return fake::Reply{200, "", std::nullopt}; };
    auto empty = fake::await(http->del(http->host + "/t/1"));
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(server.requests.back().method, "DELETE");
    // A null value is sent as an explicit null and not dropped.
    fake::await(http->patch(http->host + "/t/1", Json{{"b", nullptr}}));
    EXPECT_EQ(server.requests.back().method, "PATCH");
    EXPECT_EQ(server.requests.back().body, "{\"b\":null}");
}

TEST_F(HttpTest, MultipartFormsAsTheServerParsesThem) {
    std::vector<std::pair<std::int64_t, std::int64_t>> sent;
    client::MultipartOptions fields;
    fields.fields = {{"resetCode", "123456"}, {"newPassword", "Pa55word!"}};
    fake::await(http->multipartRequest(http->host + "/up", fields));
    // A copy, because later requests can move the elements of the server's list.
    auto r = server.requests.back();
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].name, "resetCode");
    EXPECT_EQ(r.parts[0].body, "123456");
    // No file name at all marks an ordinary field, unlike the empty file name checked further
    // down.
    EXPECT_FALSE(r.parts[0].fileName);
    EXPECT_EQ(r.parts[1].name, "newPassword");
    EXPECT_NE(r.headers.at("content-type").find("multipart/form-data; boundary="), std::string::npos);

    client::MultipartOptions two;
    // The length of 6 covers the raw byte, "PNG" and the line break; these bytes show that content
    // isn't re-encoded or trimmed. The second file has neither name nor type: its name stays empty
    // and its type falls back to application/octet-stream.
    two.files = {{"a.png", "image/png", std::string("\x89PNG\r\n", 6)}, {"", "", "plain"}};
    two.onSendProgress = [&](std::int64_t n, std::int64_t total) { sent.emplace_back(n, total); };
    fake::await(http->multipartRequest(http->host + "/up", two));
    r = server.requests.back();
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].name, "content");
    EXPECT_EQ(r.parts[0].fileName, "a.png");
    EXPECT_EQ(r.parts[0].contentType, "image/png");
    EXPECT_EQ(r.parts[0].body, std::string("\x89PNG\r\n", 6));
    EXPECT_EQ(r.parts[1].name, "content");
    EXPECT_EQ(r.parts[1].fileName, "");
    EXPECT_EQ(r.parts[1].contentType, "application/octet-stream");
    ASSERT_FALSE(sent.empty());
    // The last progress report must reach the total, and that total is the whole encoded body with
    // its boundaries and part headers, not just the file contents.
    EXPECT_EQ(sent.back().first, sent.back().second);
    EXPECT_EQ(std::size_t(sent.back().second), r.body.size());
    // The log names the JSON content type and counts the parts; the form's values never appear.
    EXPECT_NE(log.all().find("Body » FormData with 2 fields and 0 files"), std::string::npos);
    EXPECT_NE(log.all().find("Body » FormData with 0 fields and 2 files"), std::string::npos);
    EXPECT_EQ(log.all().find("Pa55word!"), std::string::npos);
}

TEST_F(HttpTest, LogsMaskSecretsAtAnyDepthAndFailuresCarryTheAnswer) {
    server.handler = [](const fake::Request&) {
        return fake::Reply{401, R"({"error":"no","token":"leak1","inner":{"refreshToken":"leak2"}})"};
    };
    // The secrets sit at the top level, inside objects within an array, and in a null value, so
    // masking has to walk the whole tree.
    Json body = {{"username", "u@x.pl"},
                 {"password", "hunter2"},
                 {"nested", {{"list", Json::array({Json{{"code", "9911"}}, Json{{"resetCode", "8822"}}})}}},
                 {"newPassword", nullptr}};
    // The final true flags the request as carrying secrets; it is still sent, because the server
    // is on loopback.
    auto f = failure(http->post(http->host + "/login", {body, {}, true}));
    EXPECT_EQ(f.kind, HttpFailureKind::badResponse);
    EXPECT_EQ(f.status, 401);
    EXPECT_EQ(f.method, "POST");
    EXPECT_EQ(f.url, server.base() + "/login");
    EXPECT_NE(f.responseText->find("leak1"), std::string::npos);  // the caller gets the answer unchanged
    EXPECT_STREQ(f.typeName(), "HttpFailure");
    auto text = log.all();
    for (const char* secret : {"hunter2", "9911", "8822", "leak1", "leak2"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // Masking goes by key: the user name stays readable, and a null secret stays null, so the log
    // still shows that no value was given.
    EXPECT_NE(text.find("\"username\":\"u@x.pl\""), std::string::npos);
    EXPECT_NE(text.find("\"newPassword\":null"), std::string::npos);
    EXPECT_NE(text.find("ERROR[401](badResponse) -> " + server.base() + "/login"), std::string::npos);
    EXPECT_NE(text.find("ERROR->Response->Data: {\"error\":\"no\""), std::string::npos);
    // The line break right after the charset shows that nothing follows the content type on that
    // line.
    EXPECT_NE(text.find("application/json; charset=utf-8\n"), std::string::npos);
}

TEST_F(HttpTest, MaskingHelpers) {
    // Only a query parameter is masked, up to the next "&" or the end. The same text in the path,
    // as in the third address, is left alone.
    EXPECT_EQ(util::maskUrl("ws://h/p?access_token=abc.def&x=1"), "ws://h/p?access_token=***&x=1");
    EXPECT_EQ(util::maskUrl("ws://h/p?x=1&access_token=abc"), "ws://h/p?x=1&access_token=***");
    EXPECT_EQ(util::maskUrl("ws://h/access_token=abc"), "ws://h/access_token=abc");
    Json j = {{"a", {{"token", "t"}, {"k", {1, {{"authorization", "B x"}}}}}}, {"accessToken", "q"}};
    EXPECT_EQ(util::maskSecrets(j).dump(),
              R"({"a":{"token":"***","k":[1,{"authorization":"***"}]},"accessToken":"***"})");
    // Spaces, tabs and line feeds count as blank, but a carriage return doesn't. The change
    // reaches into arrays and nested objects and leaves numbers such as 0 untouched.
    EXPECT_EQ(util::JsonUtils::convertBlankStringsToNull(
                  Json{{"q", " \t\n"}, {"r", "\r"}, {"l", {"", "x", {{"d", ""}}}}, {"n", 0}})
                  .dump(),
              R"({"q":null,"r":"\r","l":[null,"x",{"d":null}],"n":0})");
    // Both texts have balanced brackets, so depth alone decides: 200 levels are refused and 100
    // accepted.
    std::string deep(200, '[');
    EXPECT_THROW(util::parseJson(deep + std::string(200, ']')), util::JsonDecodeError);
    EXPECT_NO_THROW(util::parseJson(std::string(100, '[') + std::string(100, ']')));
}

TEST_F(HttpTest, SecretsGoOnlyToHttpsOrLoopbackAndTransportFailuresHaveTheirKinds) {
    EXPECT_TRUE(client::mayCarrySecrets("http://127.0.0.1:8084/x"));
    EXPECT_TRUE(client::mayCarrySecrets("http://127.9.9.9/x"));
    EXPECT_TRUE(client::mayCarrySecrets("http://[::1]:80/x"));
    EXPECT_TRUE(client::mayCarrySecrets("http://LocalHost/x"));
    EXPECT_TRUE(client::mayCarrySecrets("https://example.invalid/x"));
    EXPECT_FALSE(client::mayCarrySecrets("http://example.invalid/x"));
    EXPECT_FALSE(client::mayCarrySecrets("http://128.0.0.1/x"));
    EXPECT_FALSE(client::mayCarrySecrets("not a url"));

    // A name lookup would fail as connectionError: insecureTransport shows nothing was attempted.
    auto f = failure(http->post("http://example.invalid/oauth/access_token", {Json{{"refresh_token", "r"}}, {}, true}));
    EXPECT_EQ(f.kind, HttpFailureKind::insecureTransport);
    // A token to attach makes even a plain GET a carrier of secrets, so it is refused without the
    // flag used above.
    auth->token = token("Bearer");
    f = failure(http->get("http://example.invalid/api/v1/offers/propose"));
    EXPECT_EQ(f.kind, HttpFailureKind::insecureTransport);
    // Without a token the same address is tried, and the failed lookup gives connectionError. The
    // pair shows that the token caused the refusal.
    auth->token.reset();
    f = failure(http->get("http://example.invalid/api/v1/offers/propose"));
    EXPECT_EQ(f.kind, HttpFailureKind::connectionError);
    f = failure(http->get("no url at all"));
    EXPECT_EQ(f.kind, HttpFailureKind::connectionError);
    // No answer arrived, so there is no status, and the log prints null in its place.
    EXPECT_EQ(f.status, std::nullopt);
    EXPECT_NE(log.all().find("ERROR[null](connectionError) -> no url at all"), std::string::npos);
    EXPECT_NE(log.all().find("ERROR->Response->Data: null"), std::string::npos);
    EXPECT_TRUE(server.requests.empty());

    // The port belonged to a server that is already gone, so the connection is refused.
    int closedPort;
    {
        fake::Server gone;
        closedPort = gone.port();
    }
    f = failure(http->get("http://127.0.0.1:" + std::to_string(closedPort) + "/x"));
    EXPECT_EQ(f.kind, HttpFailureKind::connectionError);
}

TEST_F(HttpTest, TheBaseUrlMovesLaterRequestsToAnotherServer) {
    fake::Server second;
    fake::await(http->get(http->host + "/a"));
    // The host can change on a live client: the next request goes to the second server, and the
    // first one's count stays at one.
    http->host = second.base();
    fake::await(http->get(http->host + "/b"));
    EXPECT_EQ(server.requests.size(), 1u);
    ASSERT_EQ(second.requests.size(), 1u);
    EXPECT_EQ(second.requests[0].path, "/b");
}

TEST(HttpsTest, CertificatesAreCheckedUntilTheTestsAuthorityIsInstalled) {
    char tmpl[] = "/tmp/pyrane-tls-XXXXXX";
    std::filesystem::path dir = g_mkdtemp(tmpl);
    auto cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    auto command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                   "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fake::Server server({{cert, key}});
    platform::DependencyRegistry registry;
    auto http = fake::await(client::DefaultHttpClient::create({&registry, nullptr}));
    auto first = http->get(server.base() + "/x");
    // Waits without reading the result, so the expected exception is thrown inside the try block.
    ASSERT_TRUE(fake::runUntilDone(first));
    try {
        first.result();
        ADD_FAILURE() << "an unknown certificate was accepted";
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind, HttpFailureKind::badCertificate);
    }
    GError* error = nullptr;
    // A self-signed certificate is its own authority, so the same file serves as the database of
    // trusted roots.
    GTlsDatabase* authority = g_tls_file_database_new(cert.c_str(), &error);
    ASSERT_TRUE(authority) << error->message;
    // Needs the concrete class to reach the setter. Checking stays on; the client merely gains an
    // authority that vouches for this server.
    static_cast<client::DefaultHttpClient&>(*http).setTlsDatabase(authority);
    g_object_unref(authority);
    auto r = fake::await(http->get(server.base() + "/x"));
    EXPECT_EQ(r.statusCode, 200);
    // One request in total: the refused handshake ended before any HTTP request reached the
    // server.
    EXPECT_EQ(server.requests.size(), 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
