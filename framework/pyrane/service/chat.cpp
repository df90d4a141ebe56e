/*
 * Carries chat text to the assistant over one WebSocket and fans each incoming frame out to the
 * listeners registered on it. Nothing happens until a ChatStream is listened to: that starts a
 * coroutine which reuses the current connection or builds an address and opens one, registers the
 * listener, then sends the text. Listeners share a flag with their subscription, and that flag is
 * checked before each callback. The service must be owned by a shared_ptr, because streams hold it
 * weakly and a running start holds it strongly. The JSON mapping of a chat message sits here too,
 * apart from the socket code, which passes frames on as raw strings.
 */
#include "pyrane/service/chat.hpp"

#include <libsoup/soup.h>

#include "pyrane/service/access.hpp"

namespace pyrane::model {

namespace {
// Reading and writing use this one table, so a field added here takes part in both directions. It
// is built on the first call and reused afterwards.
const codec::Table<ZarimChatMessage>& chatTable() {
    using M = ZarimChatMessage;
    static const codec::Table<M> t = {codec::field("id", &M::id),         codec::field("type", &M::type),
                                      codec::field("authorId", &M::authorId), codec::field("createAt", &M::createAt),
                                      codec::fieldOrEmpty("text", &M::text), codec::field("streamId", &M::streamId)};
    return t;
}
}  // namespace

ZarimChatMessage ZarimChatMessage::fromJson(const Json& json) { return codec::read(json, chatTable(), "a chat message"); }
Json ZarimChatMessage::toJson() const { return codec::write(*this, chatTable()); }

}  // namespace pyrane::model

namespace pyrane::service {

// One open WebSocket and the listeners of its shared frame stream.
struct DefaultChatService::Connection {
    // Holds the reference that the connect call returned; the destructor gives it back.
    SoupWebsocketConnection* socket = nullptr;
    // Set once the socket has closed; ensureConnection then opens a new connection instead of
    // reusing this one.
    bool ended = false;
    // The flag is shared with the ChatSubscription: cancel clears it and the entry is skipped from
    // then on, but it stays in the vector until the connection closes.
    std::vector<std::pair<ChatListener, std::shared_ptr<bool>>> listeners;

    ~Connection() {
        if (!socket) return;
        // The handlers go first, since closing the socket may emit "closed" and that would call
        // into an object already being destroyed.
        g_signal_handlers_disconnect_by_data(socket, this);
        if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(socket);
    }
    // Takes over the caller's reference to the socket. The signals receive this as their data
    // pointer, so the Connection must stay at the same address until its destructor disconnects
    // them.
    void attach(SoupWebsocketConnection* s) {
        socket = s;
        soup_websocket_connection_set_max_incoming_payload_size(socket, kMaxChatFrameBytes);
        g_signal_connect(socket, "message", G_CALLBACK(&Connection::onMessage), this);
        g_signal_connect(socket, "closed", G_CALLBACK(&Connection::onClosed), this);
    }
    // The frame kind is ignored, so text and binary frames are delivered alike. After the list is
    // copied nothing touches self, which lets a callback drop the connection.
    static void onMessage(SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
        auto* self = static_cast<Connection*>(data);
        gsize size = 0;
        auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        // GLib may return a null pointer for an empty payload; the listener then gets an empty
        // string.
        std::string frame(bytes ? bytes : "", size);
        auto listeners = self->listeners;  // a listener may cancel or add while it runs
        // The flag is read at each turn, so a listener cancelled by an earlier one misses this
        // very frame.
        for (auto& [listener, active] : listeners)
            if (*active && listener.onFrame) listener.onFrame(frame);
    }
    static void onClosed(SoupWebsocketConnection*, gpointer data) {
        auto* self = static_cast<Connection*>(data);
        // Closed by the server's frame or broken: either way the next message opens a new one.
        self->ended = true;
        // The list is emptied before any callback runs, so each listener hears onDone at most
        // once. As ended is already set, an onDone that sends another message gets a new
        // connection.
        auto listeners = std::move(self->listeners);
        self->listeners.clear();
        for (auto& [listener, active] : listeners)
            if (*active && listener.onDone) listener.onDone();
    }
};

DefaultChatService::DefaultChatService(std::shared_ptr<client::HttpClient> http)
    : http_(std::move(http)), session_(soup_session_new()) {}

DefaultChatService::~DefaultChatService() {
    // The socket is closed while its session still exists; only then are pending requests aborted
    // and the session released.
    current_.reset();
    soup_session_abort(session_);
    g_object_unref(session_);
}

core::Task<std::shared_ptr<DefaultChatService>> DefaultChatService::create(std::shared_ptr<client::HttpClient> http) {
    co_return std::make_shared<DefaultChatService>(std::move(http));
}

core::Task<std::string> DefaultChatService::buildWebSocketUri(std::string chatId) {
    SoupURI* base = soup_uri_new(http_->host.c_str());
    if (!base || !base->host)
        throw client::HttpFailure(client::HttpFailureKind::connectionError, "GET", http_->host, std::nullopt,
                                  std::nullopt, "the base URL does not parse");
    // libsoup interns scheme names, so comparing the pointers is enough.
    bool secure = base->scheme == SOUP_URI_SCHEME_HTTPS;
    std::string host = base->host;
    // A parsed IPv6 host has lost its brackets and needs them before a port can follow: "::1"
    // becomes "[::1]".
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    // Only scheme, host and port of the base URL are used; a path in it is dropped. An https base
    // with the default port and chat "c1" gives an address ending in
    // ":443/api/v1/chat/assistant/c1". pathSegment refuses an empty id, "." and "..".
    auto url = std::string(secure ? "wss" : "ws") + "://" + host + ":" + std::to_string(soup_uri_get_port(base)) +
               kChatPath + pathSegment(chatId);
    soup_uri_free(base);
    auto reading = http_->jwtAccessToken();
    auto token = co_await reading;
    if (token) url += "?access_token=" + uriComponent(*token);
    co_return url;
}

ChatStream DefaultChatService::onMessage(std::string chatId, std::string text) {
    return ChatStream(weak_from_this(), std::move(chatId), std::move(text));
}

// Each call sends the text again, so listening twice to one stream sends it twice. If the service
// is already gone, nothing is sent and no callback runs, yet the returned subscription still
// reports active.
ChatSubscription ChatStream::listen(ChatListener listener) {
    auto active = std::make_shared<bool>(true);
    if (auto service = service_.lock()) service->start(chatId_, text_, std::move(listener), active);
    return ChatSubscription(active);
}

core::Task<std::shared_ptr<DefaultChatService::Connection>> DefaultChatService::open(std::string url) {
    // The address may hold the token: only wss or a loopback host may receive it.
    if (url.find("?access_token=") != std::string::npos && url.rfind("wss://", 0) != 0 &&
        !client::mayCarrySecrets("http" + url.substr(2)))
        throw client::HttpFailure(client::HttpFailureKind::insecureTransport, "GET", url, std::nullopt, std::nullopt,
                                  "the chat address holds a token");
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    if (!msg)
        throw client::HttpFailure(client::HttpFailureKind::connectionError, "GET", url, std::nullopt, std::nullopt,
                                  "the chat address does not parse");
    struct Opening {
        core::Completer<SoupWebsocketConnection*> done;
        std::string url;
    };
    // Ownership passes through the C callback as a raw pointer; the callback wraps it in a
    // unique_ptr, so it is freed on success and failure alike.
    auto* opening = new Opening{core::Completer<SoupWebsocketConnection*>(), url};
    // The task is taken before the connect starts, because the callback deletes the Opening that
    // holds the completer.
    auto connected = opening->done.task();
    soup_session_websocket_connect_async(
        session_, msg, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Opening> o(static_cast<Opening*>(data));
            GError* error = nullptr;
            SoupWebsocketConnection* socket =
                soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
            if (!socket) {
                // The failure names the masked address only.
                std::string why = error ? error->message : "handshake failed";
                if (error) g_error_free(error);
                o->done.fail(std::make_exception_ptr(client::HttpFailure(
                    client::HttpFailureKind::connectionError, "GET", o->url, std::nullopt, std::nullopt, why)));
                return;
            }
            o->done.complete(socket);
        },
        opening);
    // The session keeps its own reference to the message while the handshake runs.
    g_object_unref(msg);
    SoupWebsocketConnection* socket = co_await connected;
    auto connection = std::make_shared<Connection>();
    connection->attach(socket);
    ++opened_;
    co_return connection;
}

// An open connection is reused whatever chat is asked for; chatId matters only when a new one has
// to be opened.
core::Task<std::shared_ptr<DefaultChatService::Connection>> DefaultChatService::ensureConnection(std::string chatId) {
    if (current_ && !current_->ended) co_return current_;
    auto building = buildWebSocketUri(std::move(chatId));
    auto url = co_await building;
    auto opening = open(std::move(url));
    auto connection = co_await opening;
    current_ = connection;  // the one that opens last becomes the current one
    co_return connection;
}

void DefaultChatService::start(std::string chatId, std::string text, ChatListener listener,
                               std::shared_ptr<bool> active) {
    // The lambda captures nothing: its closure dies at the end of this statement, while parameters
    // are kept in the coroutine frame. The self parameter keeps the service alive across the
    // awaits.
    [](std::shared_ptr<DefaultChatService> self, std::string chatId, std::string text, ChatListener listener,
       std::shared_ptr<bool> active) -> core::Task<void> {
        std::shared_ptr<Connection> connection;
        std::exception_ptr failure;
        try {
            auto ensuring = self->ensureConnection(std::move(chatId));
            connection = co_await ensuring;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // onError may cancel the subscription, so the flag is read again before onDone.
            if (*active && listener.onError) listener.onError(failure);
            if (*active && listener.onDone) listener.onDone();
            co_return;
        }
        // The listener is registered before the text goes out, so it cannot miss the reply.
        // Cancelling while the connection opens stops delivery only; the text is still sent.
        connection->listeners.emplace_back(listener, active);
        soup_websocket_connection_send_text(connection->socket, text.c_str());
    }(shared_from_this(), std::move(chatId), std::move(text), std::move(listener), std::move(active));
}

}  // namespace pyrane::service
