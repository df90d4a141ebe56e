#pragma once
// A short-lived HTTP client for one run of backend work: its own session, explicit time limits on
// the event loop (so tests drive them in virtual time), bounded answers, and an abort of every
// connection when the run is over.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/client/http.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"

typedef struct _GTlsDatabase GTlsDatabase;

namespace pyrane::client::http {

using namespace std::chrono_literals;

// Why a request gave no answer.
enum class RunFailure {
    none,
    socket,     // refused, reset, no such host
    protocol,   // closed before a complete answer, or not HTTP
    timeOut,    // a connect, head or idle limit ran out
    tls,        // handshake or certificate refused
    tooLarge,   // the answer passed its size bound
    insecure,   // plain http to a host other than loopback
    cancelled,  // the run was aborted
};
const char* runFailureName(RunFailure failure);

inline constexpr std::size_t kMaxAnswerBytes = std::size_t(64) << 20;
inline constexpr std::size_t kMaxSocketMessageBytes = std::size_t(1) << 20;
inline constexpr core::Duration kIdleLimit = 60s;

struct RunRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::optional<std::string> body;  // sent with `contentType` when set
    std::string contentType = "application/json; charset=utf-8";
    // A file streamed with chunked encoding between `streamPrefix` and `streamSuffix`, read a piece
    // at a time as the previous one is written (replaces `body`).
    std::string streamFile;
    std::string streamPrefix;
    std::string streamSuffix;
    core::Duration headLimit = 10s;   // from the end of the request to the answer's headers
    core::Duration idleLimit = kIdleLimit;
    std::size_t maxBytes = kMaxAnswerBytes;
    // True: a redirect within the request's origin is followed (at most a few hops, the transport
    // judged again each time); any other one fails as `protocol`. False: a redirect is the answer.
    bool followRedirects = true;
};

struct RunAnswer {
    RunFailure failure = RunFailure::none;
    int status = 0;
    Headers headers;
    std::string body;
    std::string detail;  // a short reason for the diagnostic line; never holds a secret
    bool ok() const { return failure == RunFailure::none && status >= 200 && status < 300; }
};

// True for https/wss, and for http/ws to localhost, 127.0.0.0/8 or ::1. Anything else (or a URL
// that does not parse) may not be sent: backend traffic carries media and transcripts.
bool transportAllowed(const std::string& url);

struct RunClientOptions {
    core::Duration connectLimit = 6s;  // until the connection is ready, TLS handshake included
    GTlsDatabase* tlsDatabase = nullptr;  // tests: certificates are checked against this instead
};

class RunClient {
public:
    explicit RunClient(RunClientOptions options = {});
    ~RunClient();  // aborts whatever is still in flight
    RunClient(const RunClient&) = delete;
    RunClient& operator=(const RunClient&) = delete;

    // Never throws: every failure is a value of the answer.
    core::Task<RunAnswer> send(RunRequest request);
    // Requests started and not yet ended, over every client of the process.
    static std::size_t exchangesInFlight();
    // Drops every open connection; requests in flight end as `cancelled`.
    void abort();

    // The certificate database of runs started from now on (tests); null restores the system's.
    static void setTestTlsDatabase(GTlsDatabase* database);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace pyrane::client::http
