#pragma once
// A loopback stand-in for the backend: a real HTTP server on 127.0.0.1 on its own thread, answering
// each route from a script (consumed in order, the last step repeated) and logging every request.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GTlsDatabase GTlsDatabase;

namespace fake_backend {

// One scripted answer.
struct Step {
    int status = 200;
    std::string body = "{}";
    std::vector<std::pair<std::string, std::string>> headers;  // content-type defaults to JSON
    std::chrono::milliseconds delayBeforeHead{0};
    bool neverAnswer = false;   // the request stays open until the fake stops
    bool closeAfterHead = false;  // the head claims the body, then the connection closes
    bool closeMidBody = false;    // half the body, then the connection closes
};

struct LoggedRequest {
    std::string method;
    std::string target;  // the raw path and query, percent-encoding kept
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::chrono::steady_clock::time_point at;
};

// One message the fake's WebSocket handler sends.
struct SocketOut {
    std::string data;
    bool binary = false;
};
SocketOut text(std::string data);

// One scripted step of a WebSocket conversation, taken once `after` more messages have come in
// since the previous step (0: at once). Each connection plays the script from its start.
struct SocketStep {
    std::size_t after = 1;
    std::vector<SocketOut> send;
    enum class End { none, closeFrame, drop } end = End::none;  // drop: the TCP connection ends, no close frame
};

struct SocketLogEntry {
    int opcode = 0;  // 1 text, 2 binary, 8 the client's close (data: the close code)
    std::string data;
    std::chrono::steady_clock::time_point at;
};

// A certificate authority made for this test process by the `openssl` program, with a server
// certificate for 127.0.0.1 and localhost. Its files live in a private temporary folder.
class TestCa {
public:
    // One per process; a second name gives a second, unrelated authority.
    static const TestCa& shared(const std::string& name = "talvo test CA");
    std::string caFile, certFile, keyFile;
    std::string folder;
    ~TestCa();  // removes the folder
    // A database trusting only this authority (a new reference for the caller to drop).
    GTlsDatabase* database() const;
};

struct FakeOptions {
    bool tls = false;  // https and wss, with the shared test authority's server certificate
    const TestCa* ca = nullptr;  // another authority's certificate instead
};

class FakeBackend {
public:
    FakeBackend();
    explicit FakeBackend(FakeOptions options);
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    std::string baseUrl() const;
    int port() const { return port_; }
    // Replaces the script of "METHOD /path" (the path without its query).
    void script(const std::string& method, const std::string& path, std::vector<Step> steps);
    // The WebSocket conversation at `path`; the upgrade request goes into the request log.
    void scriptSocket(const std::string& path, std::vector<SocketStep> steps);
    std::vector<LoggedRequest> log() const;
    // Every message the clients sent over WebSockets, in arrival order.
    std::vector<SocketLogEntry> socketLog() const;
    // The most binary messages ever received and not yet answered by an {"type": "ack"}.
    std::size_t maxUnacknowledged() const;
    std::size_t socketConnections() const;
    // Sends `message` on every open WebSocket now, outside any script.
    void sendToSockets(SocketOut message);
    std::size_t count(const std::string& method, const std::string& path) const;
    // Requests the script keeps open (`neverAnswer`) that have not ended yet.
    std::size_t held() const;
    // True when every request of the process is one the fake holds open: only then may a test move
    // virtual time on without outrunning an answer that is still on its way.
    bool settled() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;
};

// A TCP listener that completes the handshake and never says a word.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace fake_backend
