#pragma once
// One WebSocket connection of a backend run, on the GLib main loop: an open limit, a bound on each
// incoming message, and receives that end on their own limit or a cancel signal, so no step of a
// conversation can wait for ever. Limits are event-loop timers, so tests run them in virtual time.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/client/http/run_client.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"

namespace pyrane::client::http {

struct SocketMessage {
    bool binary = false;
    std::string data;
};

struct SocketClientOptions {
    std::size_t maxMessageBytes = kMaxSocketMessageBytes;
    // Messages received but not yet taken; past this the peer is flooding and the socket closes.
    std::size_t maxQueuedBytes = 4 * kMaxSocketMessageBytes;
    GTlsDatabase* tlsDatabase = nullptr;  // tests: certificates are checked against this instead
};

class SocketClient {
public:
    explicit SocketClient(SocketClientOptions options = {});
    ~SocketClient();  // closes the socket and drops the session
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Opens the connection (ws only to loopback hosts); `none` once it is open. Never throws.
    core::Task<RunFailure> open(std::string url, core::Duration limit);
    // False when the socket is not open.
    bool sendText(const std::string& text);
    bool sendBinary(const std::string& bytes);
    // The next message, or none on the limit, a closed or failed socket, or `cancelled` finishing
    // first (an invalid task: no cancel signal). One receive at a time.
    core::Task<std::optional<SocketMessage>> receive(core::Duration limit, core::Task<> cancelled = {});
    // Stops the reader and drops the connection without waiting for the peer.
    void close();
    bool isOpen() const;
    // A short reason for the last failure; never holds the address's query.
    std::string detail() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace pyrane::client::http
