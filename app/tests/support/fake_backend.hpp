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

class FakeBackend {
public:
    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    std::string baseUrl() const;
    int port() const { return port_; }
    // Replaces the script of "METHOD /path" (the path without its query).
    void script(const std::string& method, const std::string& path, std::vector<Step> steps);
    std::vector<LoggedRequest> log() const;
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
