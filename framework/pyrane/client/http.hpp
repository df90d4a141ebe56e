#pragma once
// The framework's one REST client: JSON and authorization headers on every request, a log line per
// request and per failure with secrets masked, answers handed back as text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pyrane/core/task.hpp"
#include "pyrane/model/jwt.hpp"
#include "pyrane/util/json.hpp"

typedef struct _GTlsDatabase GTlsDatabase;

namespace pyrane::platform {
class DependencyRegistry;
}

namespace pyrane::client {

using util::Json;

// Header names compare without regard to case; a later entry of the same name replaces an earlier one.
class Headers {
public:
    Headers() = default;
    Headers(std::initializer_list<std::pair<std::string, std::string>> entries) {
        for (auto& [k, v] : entries) set(k, v);
    }
    void set(const std::string& name, std::string value);
    std::optional<std::string> get(const std::string& name) const;
    bool contains(const std::string& name) const { return get(name).has_value(); }
    void merge(const Headers& other) {
        for (auto& [k, v] : other.entries_) set(k, v);
    }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

struct HttpResponse {
    int statusCode = 0;
    Headers headers;  // repeated headers joined with ", "
    std::string body;
    bool isRedirect = false;
};

enum class HttpFailureKind { badResponse, connectionError, badCertificate, cancel, insecureTransport };
const char* failureKindName(HttpFailureKind kind);

// The framework's errors carry a stable type name for screens that show what went wrong.
class FrameworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* typeName() const noexcept = 0;
};

// A failed request. It keeps neither request headers nor body: they may hold secrets.
class HttpFailure : public FrameworkError {
public:
    HttpFailure(HttpFailureKind kind, std::string method, std::string url, std::optional<int> status,
                std::optional<std::string> responseText, std::string detail = {});
    const char* typeName() const noexcept override { return "HttpFailure"; }
    HttpFailureKind kind;
    std::string method;
    std::string url;  // with any "access_token" masked
    std::optional<int> status;
    std::optional<std::string> responseText;
};

struct MultipartFile {
    std::string fileName;
    std::string contentType;  // empty: application/octet-stream
    std::string bytes;
    // When set, sent in place of `bytes` without a copy: the request holds the buffer until it is done.
    std::shared_ptr<const std::string> shared;
};

using Progress = std::function<void(std::int64_t soFar, std::int64_t total)>;

struct PostOptions {
    std::optional<Json> body;
    Headers headers;
    // The body holds a password, a token or a code: only https or a loopback host may receive it.
    bool secret = false;
};

struct MultipartOptions {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<MultipartFile> files;
    Progress onSendProgress;
    Progress onReceiveProgress;
    bool secret = false;
};

// The largest answer body read.
inline constexpr std::size_t kMaxResponseBytes = std::size_t(64) << 20;
inline constexpr const char* kDefaultHost = "http://127.0.0.1:8084";

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual core::Task<HttpResponse> get(std::string url) = 0;
    virtual core::Task<HttpResponse> post(std::string url, PostOptions options = {}) = 0;
    virtual core::Task<HttpResponse> patch(std::string url, Json body) = 0;
    virtual core::Task<HttpResponse> del(std::string url) = 0;
    virtual core::Task<HttpResponse> multipartRequest(std::string url, MultipartOptions options = {}) = 0;
    // The headers of one request: authorization from the current token, JSON content type, then `extra`.
    virtual core::Task<Headers> headersBase(Headers extra = {}) = 0;
    virtual core::Task<std::optional<std::string>> jwtAccessToken() = 0;
    virtual core::Task<std::optional<std::string>> tokenType() = 0;

    // The base URL every service puts before its paths; no trailing slash.
    std::string host = kDefaultHost;
};

// True for https URLs and for loopback hosts (127.0.0.0/8, ::1, "localhost"); false when it does not parse.
bool mayCarrySecrets(const std::string& url);

struct HttpClientOptions {
    // Where the current token comes from (the registry's AuthenticationService when null).
    platform::DependencyRegistry* registry = nullptr;
    // Certificates are checked against this database instead of the system's (tests).
    GTlsDatabase* tlsDatabase = nullptr;
};

class DefaultHttpClient final : public HttpClient {
public:
    using Options = HttpClientOptions;
    static core::Task<std::shared_ptr<HttpClient>> create(Options options = {});
    ~DefaultHttpClient() override;

    core::Task<HttpResponse> get(std::string url) override;
    core::Task<HttpResponse> post(std::string url, PostOptions options = {}) override;
    core::Task<HttpResponse> patch(std::string url, Json body) override;
    core::Task<HttpResponse> del(std::string url) override;
    core::Task<HttpResponse> multipartRequest(std::string url, MultipartOptions options = {}) override;
    core::Task<Headers> headersBase(Headers extra = {}) override;
    core::Task<std::optional<std::string>> jwtAccessToken() override;
    core::Task<std::optional<std::string>> tokenType() override;

    // Replaces the certificate database of later requests.
    void setTlsDatabase(GTlsDatabase* database);

private:
    struct Impl;
    explicit DefaultHttpClient(Options options);
    core::Task<std::optional<model::JWT>> currentToken();
    core::Task<HttpResponse> send(std::string method, std::string url, std::optional<Json> body, Headers extra,
                                  bool secret, const MultipartOptions* multipart);
    std::unique_ptr<Impl> impl_;
    platform::DependencyRegistry* registry_;
};

}  // namespace pyrane::client
