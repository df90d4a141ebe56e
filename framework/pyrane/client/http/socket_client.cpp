/*
 * Runs one WebSocket connection over libsoup and turns its signals into awaitable tasks. Opening
 * sends an HTTP upgrade that races a timer; on success the connection is stored in the shared
 * `Impl` and its signals start to feed that state. An incoming message goes straight to a waiting
 * receive, or else into a bounded queue that later receives empty first. Errors, closing and
 * overflow mark the state as ended, which releases the waiting receive with no message. A client
 * serves a single connection, since neither `ended` nor the cancellable is ever reset.
 */
#include "pyrane/client/http/socket_client.hpp"

#include <deque>

#include "pyrane/client/http/soup_support.hpp"

namespace pyrane::client::http {

using core::Completer;
using core::Task;

// Held by a shared pointer so that timers and the handshake can keep weak references and notice
// when the client is gone.
struct SocketClient::Impl {
    SocketClientOptions options;
    SoupSession* session = nullptr;
    SoupWebsocketConnection* conn = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::deque<SocketMessage> queue;
    // Sum of the payload sizes in `queue`; it must change with every push and pop, because the
    // overflow check relies on it.
    std::size_t queuedBytes = 0;
    bool ended = false;
    std::string detail;
    // The one receive in progress; `generation` tells a stale timer or cancel from the current one.
    std::optional<Completer<std::optional<SocketMessage>>> waiter;
    core::TimerHandle waitTimer;
    std::uint64_t generation = 0;

    explicit Impl(SocketClientOptions o) : options(o) {
        session = detail::newRunSession(options.tlsDatabase ? options.tlsDatabase : detail::testTlsDatabase());
    }
    ~Impl() {
        drop();
        soup_session_abort(session);
        g_object_unref(session);
        g_object_unref(cancellable);
    }

    // Ends the waiting receive, if there is one. The completer is moved out and the slot cleared
    // before completing, so code that reacts by starting another receive finds the slot free.
    void settle(std::optional<SocketMessage> message) {
        if (!waiter) return;
        auto completer = std::move(*waiter);
        waiter.reset();
        waitTimer.cancel();
        completer.complete(std::move(message));
    }

    // The first reason wins: when an error is followed by the closed signal, `detail` keeps the
    // error's text. Queued messages stay and can still be received.
    void end(std::string why) {
        if (!ended && detail.empty()) detail = std::move(why);
        ended = true;
        settle(std::nullopt);
    }

    // The connection goes without waiting for the peer's answer to the close frame.
    void drop() {
        g_cancellable_cancel(cancellable);
        if (!conn) return;
        // Handlers go before the close, so that closing cannot call back into this `Impl` through
        // its raw pointer.
        g_signal_handlers_disconnect_by_data(conn, this);
        if (soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NO_STATUS, nullptr);
        g_object_unref(conn);
        conn = nullptr;
    }
};

namespace {

void onMessage(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
    auto* impl = static_cast<SocketClient::Impl*>(data);
    gsize size = 0;
    // GLib may give a null pointer for empty data, hence the fallback to "" when the string is
    // built.
    auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    SocketMessage message{type == SOUP_WEBSOCKET_DATA_BINARY, std::string(raw ? raw : "", size)};
    // A waiter implies an empty queue, since a receive waits only after finding nothing queued;
    // handing the message over directly therefore keeps the order of arrival.
    if (impl->waiter) {
        impl->settle(std::move(message));
        return;
    }
    // Exactly reaching the bound is allowed. With the default of 4194304 bytes and 4000000 queued,
    // a message of 200000 would make 4200000, so it is discarded and the connection dropped.
    if (impl->queuedBytes + size > impl->options.maxQueuedBytes) {
        impl->end("more unread messages than allowed");
        impl->drop();
        return;
    }
    impl->queuedBytes += size;
    impl->queue.push_back(std::move(message));
}

void onClosed(SoupWebsocketConnection*, gpointer data) { static_cast<SocketClient::Impl*>(data)->end("socket closed"); }

void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
    static_cast<SocketClient::Impl*>(data)->end(error ? error->message : "socket error");
}

// ws and wss travel as an HTTP upgrade of http and https.
std::string upgradeUrl(const std::string& url) {
    if (url.size() >= 4 && g_ascii_strncasecmp(url.c_str(), "wss:", 4) == 0) return "https:" + url.substr(4);
    if (url.size() >= 3 && g_ascii_strncasecmp(url.c_str(), "ws:", 3) == 0) return "http:" + url.substr(3);
    return url;
}

// One handshake in progress. libsoup does not end a WebSocket handshake that waits for its answer
// when the message is cancelled, so the limit closes the connection under it instead.
struct Opening {
    std::weak_ptr<SocketClient::Impl> impl;
    Completer<RunFailure> done;
    core::TimerHandle timer;
    // Set before anything is cancelled, so the handshake's callback reports `timeOut` rather than
    // whatever error the cancellation produces.
    bool timedOut = false;
    SoupMessage* msg = nullptr;
    GIOStream* stream = nullptr;

    void cut() {
        if (stream) g_io_stream_close(stream, nullptr, nullptr);
    }
    // Disconnecting comes first because the network-event handler holds a raw pointer to this
    // object, and the message may outlive it.
    ~Opening() {
        if (msg) {
            g_signal_handlers_disconnect_by_data(msg, this);
            g_object_unref(msg);
        }
        if (stream) g_object_unref(stream);
    }
};

}  // namespace

SocketClient::SocketClient(SocketClientOptions options) : impl_(std::make_shared<Impl>(options)) {}

SocketClient::~SocketClient() { impl_->drop(); }

Task<RunFailure> SocketClient::open(std::string url, core::Duration limit) {
    if (!transportAllowed(url)) {
        impl_->detail = "plain ws is for loopback hosts only";
        return Task<RunFailure>::fromValue(RunFailure::insecure);
    }
    SoupMessage* msg = soup_message_new("GET", upgradeUrl(url).c_str());
    if (!msg) {
        impl_->detail = "the address does not parse";
        return Task<RunFailure>::fromValue(RunFailure::socket);
    }
    // The heap-allocated shared pointer is the handshake's own reference, carried through
    // libsoup's untyped argument; the completion callback takes it over and deletes it.
    auto* opening = new std::shared_ptr<Opening>(std::make_shared<Opening>());
    (*opening)->impl = impl_;
    (*opening)->msg = msg;
    g_signal_connect(msg, "network-event", G_CALLBACK(+[](SoupMessage*, GSocketClientEvent event, GIOStream* io, gpointer d) {
                         auto* o = static_cast<Opening*>(d);
                         // The first connected stream is kept with a reference, so the timer has
                         // something to close. If the limit ran out before the connection was
                         // made, it is cut as soon as it appears.
                         if (event != G_SOCKET_CLIENT_CONNECTED || o->stream) return;
                         o->stream = G_IO_STREAM(g_object_ref(io));
                         if (o->timedOut) o->cut();
                     }),
                     opening->get());
    auto task = (*opening)->done.task();
    // The timer holds a weak reference, so a handshake that has ended is not kept alive until the
    // limit passes.
    std::weak_ptr<Opening> weak = *opening;
    GCancellable* cancellable = impl_->cancellable;
    SoupSession* session = impl_->session;
    (*opening)->timer = core::loop().postDelayed(limit, [weak, cancellable, session] {
        if (auto o = weak.lock()) {
            o->timedOut = true;
            g_cancellable_cancel(cancellable);
            // The handshake's message does not follow the cancellable once its request went out.
            soup_session_cancel_message(session, o->msg, SOUP_STATUS_CANCELLED);
            o->cut();
            if (auto impl = o->impl.lock()) impl->detail = "the socket did not open in time";
            o->done.complete(RunFailure::timeOut);
        }
    });
    soup_session_websocket_connect_async(
        impl_->session, msg, nullptr, nullptr, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::shared_ptr<Opening> o = std::move(*static_cast<std::shared_ptr<Opening>*>(data));
            delete static_cast<std::shared_ptr<Opening>*>(data);
            o->timer.cancel();
            GError* error = nullptr;
            SoupWebsocketConnection* conn = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
            // The client may have been destroyed during the handshake; a connection that still
            // arrives is then released here instead of being stored.
            auto impl = o->impl.lock();
            if (!conn || !impl) {
                RunFailure kind = RunFailure::cancelled;
                if (o->timedOut) kind = RunFailure::timeOut;
                else if (error) kind = detail::classify(error, false);
                if (impl) impl->detail = o->timedOut ? "the socket did not open in time" : error ? error->message : "";
                if (error) g_error_free(error);
                if (conn) g_object_unref(conn);
                o->done.complete(kind);
                return;
            }
            // Ownership of the connection passes to `Impl`, and `drop` releases it. The handlers
            // below get a raw `Impl` pointer, which is valid because `drop` also disconnects them.
            impl->conn = conn;
            soup_websocket_connection_set_max_incoming_payload_size(conn, impl->options.maxMessageBytes);
            g_signal_connect(conn, "message", G_CALLBACK(onMessage), impl.get());
            g_signal_connect(conn, "closed", G_CALLBACK(onClosed), impl.get());
            g_signal_connect(conn, "error", G_CALLBACK(onError), impl.get());
            o->done.complete(RunFailure::none);
        },
        opening);
    return task;
}

bool SocketClient::isOpen() const {
    return impl_->conn && !impl_->ended &&
           soup_websocket_connection_get_state(impl_->conn) == SOUP_WEBSOCKET_STATE_OPEN;
}

bool SocketClient::sendText(const std::string& text) {
    if (!isOpen()) return false;
    soup_websocket_connection_send_text(impl_->conn, text.c_str());
    return true;
}

// True means that libsoup accepted the message, not that the peer has received it.
bool SocketClient::sendBinary(const std::string& bytes) {
    if (!isOpen()) return false;
    soup_websocket_connection_send_binary(impl_->conn, bytes.data(), bytes.size());
    return true;
}

Task<std::optional<SocketMessage>> SocketClient::receive(core::Duration limit, Task<> cancelled) {
    auto& impl = *impl_;
    // Queued messages come before the ended and cancelled checks, so whatever arrived before the
    // socket closed is still delivered, one per call.
    if (!impl.queue.empty()) {
        SocketMessage message = std::move(impl.queue.front());
        impl.queue.pop_front();
        impl.queuedBytes -= message.data.size();
        return Task<std::optional<SocketMessage>>::fromValue(std::move(message));
    }
    // Without a connection, for example before opening has succeeded, the answer is none at once
    // rather than after the limit.
    if (impl.ended || !impl.conn || (cancelled.valid() && cancelled.done()))
        return Task<std::optional<SocketMessage>>::fromValue(std::nullopt);
    impl.settle(std::nullopt);  // a receive still waiting is overtaken
    impl.waiter.emplace();
    auto task = impl.waiter->task();
    // Both the timer and the cancel signal carry this number. If receive 1 is overtaken by receive
    // 2, a late cancel of the first compares 1 with 2 and leaves the second waiting.
    std::uint64_t generation = ++impl.generation;
    std::weak_ptr<Impl> weak = impl_;
    auto expire = [weak, generation] {
        if (auto i = weak.lock(); i && i->generation == generation) i->settle(std::nullopt);
    };
    impl.waitTimer = core::loop().postDelayed(limit, expire);
    if (cancelled.valid()) cancelled.onComplete(expire);
    return task;
}

// `ended` is set before the waiter is released, so code resumed by that already sees the socket as
// closed. No reason is recorded in `detail`.
void SocketClient::close() {
    impl_->ended = true;
    impl_->settle(std::nullopt);
    impl_->drop();
}

std::string SocketClient::detail() const { return impl_->detail; }

}  // namespace pyrane::client::http
