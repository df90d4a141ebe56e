/*
 * Built on libsoup and driven by the GLib main context of the test's own thread, so a request is
 * answered only while that context is being iterated. The waiting helpers do this: they run the
 * context until a task or condition is done, or a time limit passes. Each HTTP request is parsed
 * into a plain record, stored, and then passed to the test's handler for a reply. Chat connections
 * are kept in a list, and each text message is recorded before the test's callback supplies the
 * frames to send back. A log collector replaces the framework's log sink for as long as it lives.
 */
#pragma once
// A loopback stand-in for the framework's REST service and its chat WebSocket: it speaks real HTTP
// (and TLS when given a certificate), records every request and answers what the test tells it.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "pyrane/util/log.hpp"

namespace fake {

struct Part {
    std::string name;
    // Absent for an ordinary form field; an empty string means a file was sent with an empty name.
    std::optional<std::string> fileName;
    std::string contentType;
    std::string body;
};

struct Request {
    std::string method;
    std::string path;     // percent-decoded
    std::string rawPath;  // as sent, percent-encoding kept
    std::string query;  // empty when there is none
    std::map<std::string, std::string> headers;  // lower-case names, repeats joined with ", "
    std::string body;
    std::vector<Part> parts;  // a multipart form as the server parsed it
    // Names are stored in lower case, so h must be given in lower case too.
    bool has(const std::string& h) const { return headers.contains(h); }
};

struct Reply {
    Reply() = default;
    // Passing nullopt as the type sends the body without any Content-Type header.
    Reply(int s, std::string b, std::optional<std::string> t = "application/json",
          std::vector<std::pair<std::string, std::string>> h = {})
        : status(s), body(std::move(b)), contentType(std::move(t)), headers(std::move(h)) {}
    int status = 200;
    std::string body = "{}";
    std::optional<std::string> contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // appended, so a name may repeat
    bool chunked = false;  // sent without a Content-Length
};

struct Socket {
    std::string path;
    std::string query;
    // Holds a reference taken when the connection opened; the server's destructor releases it, and
    // copies of this struct don't own one.
    SoupWebsocketConnection* connection = nullptr;
    std::vector<std::string> received;
};

// The libsoup callbacks hold this object's address, so it must not be copied or moved while it
// runs.
class Server {
public:
    // Plain HTTP, or TLS with the certificate and key files given.
    explicit Server(std::optional<std::pair<std::string, std::string>> tls = std::nullopt) {
        GError* error = nullptr;
        if (tls) {
            GTlsCertificate* cert = g_tls_certificate_new_from_files(tls->first.c_str(), tls->second.c_str(), &error);
            if (!cert) ADD_FAILURE() << error->message;
            // Raw paths keep the percent-encoding as it was sent; without them %2F and a plain
            // slash would look the same to a test. The server takes its own reference to the
            // certificate, so the local one is released.
            server_ = soup_server_new(SOUP_SERVER_TLS_CERTIFICATE, cert, SOUP_SERVER_RAW_PATHS, TRUE, nullptr);
            g_object_unref(cert);
        } else {
            server_ = soup_server_new(SOUP_SERVER_RAW_PATHS, TRUE, nullptr);
        }
        // The handler covers every path below this prefix, so the chat id can vary. The two null
        // arguments accept any origin and any protocol.
        soup_server_add_websocket_handler(server_, "/api/v1/chat/assistant", nullptr, nullptr, &Server::onSocket,
                                          this, nullptr);
        // A null path makes this the default handler for all requests that no other handler
        // claims.
        soup_server_add_handler(server_, nullptr, &Server::onRequest, this, nullptr);
        auto flags = SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | (tls ? SOUP_SERVER_LISTEN_HTTPS : 0));
        if (!soup_server_listen_local(server_, 0, flags, &error)) ADD_FAILURE() << error->message;
        GSList* uris = soup_server_get_uris(server_);
        port_ = soup_uri_get_port(static_cast<SoupURI*>(uris->data));
        g_slist_free_full(uris, (GDestroyNotify)soup_uri_free);
        scheme_ = tls ? "https" : "http";
    }
    ~Server() {
        for (auto& s : sockets)
            if (s.connection) g_object_unref(s.connection);
        // Stops listening, so later connections to this port are refused. Tests use that to get a
        // closed port.
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    // May be replaced between requests; while it is empty, each request gets the default reply.
    std::function<Reply(const Request&)> handler;
    // Called with each text message a chat socket receives; answers the frames to send back.
    std::function<std::vector<std::string>(Socket&, const std::string&)> onChat;
    std::vector<Request> requests;
    // Closed connections stay in the list, so an index keeps naming the same connection.
    std::vector<Socket> sockets;

private:
    static void onRequest(SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*, gpointer data) {
        auto* self = static_cast<Server*>(data);
        Request r;
        r.method = msg->method;
        SoupURI* uri = soup_message_get_uri(msg);
        r.rawPath = uri->path ? uri->path : "";
        char* decoded = soup_uri_decode(r.rawPath.c_str());
        r.path = decoded;
        g_free(decoded);
        r.query = uri->query ? uri->query : "";
        // The header callback is a plain C function and can't capture, so the record and the
        // message travel together through its data pointer.
        std::pair<Request*, SoupMessage*> into(&r, msg);
        soup_message_headers_foreach(
            msg->request_headers,
            [](const char* name, const char*, gpointer d) {
                auto* req = static_cast<std::pair<Request*, SoupMessage*>*>(d);
                std::string key(name);
                for (auto& c : key) c = char(g_ascii_tolower(c));
                // The list call already joins repeated headers. The callback runs once per
                // occurrence, so a repeat merely stores the same joined value again.
                req->first->headers[key] = soup_message_headers_get_list(req->second->request_headers, name);
            },
            &into);
        SoupBuffer* flat = soup_message_body_flatten(msg->request_body);
        // Copied by length, so bodies with zero bytes stay whole.
        r.body.assign(flat->data, flat->length);
        soup_buffer_free(flat);
        // Gives null when the request isn't a multipart form, which leaves parts empty.
        if (SoupMultipart* form = soup_multipart_new_from_message(msg->request_headers, msg->request_body)) {
            for (int i = 0; i < soup_multipart_get_length(form); ++i) {
                SoupMessageHeaders* headers;
                SoupBuffer* body;
                // The headers and body still belong to the form and are valid until it is freed
                // after the loop.
                soup_multipart_get_part(form, i, &headers, &body);
                Part p;
                char* disposition = nullptr;
                GHashTable* params = nullptr;
                // The disposition and its parameters are set only on success, so they are freed
                // inside this branch.
                if (soup_message_headers_get_content_disposition(headers, &disposition, &params)) {
                    if (auto* n = static_cast<const char*>(g_hash_table_lookup(params, "name"))) p.name = n;
                    if (auto* f = static_cast<const char*>(g_hash_table_lookup(params, "filename"))) p.fileName = f;
                    g_free(disposition);
                    g_hash_table_destroy(params);
                }
                if (const char* t = soup_message_headers_get_content_type(headers, nullptr)) p.contentType = t;
                p.body.assign(body->data, body->length);
                r.parts.push_back(std::move(p));
            }
            soup_multipart_free(form);
        }
        // Stores a copy, so the handler's own record stays valid even if it changes the list.
        // Recording first lets the handler count the current request.
        self->requests.push_back(r);
        Reply reply = self->handler ? self->handler(r) : Reply{};
        soup_message_set_status(msg, guint(reply.status));
        for (auto& [k, v] : reply.headers) soup_message_headers_append(msg->response_headers, k.c_str(), v.c_str());
        // The encoding must be chosen before the body is added, and a chunked body also needs the
        // explicit completion below to mark its end.
        if (reply.chunked) soup_message_headers_set_encoding(msg->response_headers, SOUP_ENCODING_CHUNKED);
        if (reply.contentType)
            soup_message_set_response(msg, reply.contentType->c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                      reply.body.size());
        else
            soup_message_body_append(msg->response_body, SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
        if (reply.chunked) soup_message_body_complete(msg->response_body);
    }

    static void onSocket(SoupServer*, SoupWebsocketConnection* connection, const char* path, SoupClientContext* client,
                         gpointer data) {
        auto* self = static_cast<Server*>(data);
        Socket s;
        s.path = path;
        SoupURI* uri = soup_websocket_connection_get_uri(connection);
        s.query = uri && uri->query ? uri->query : "";
        // The reference keeps the connection usable after this callback returns, for example when
        // a test closes it from the server side.
        s.connection = SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection));
        self->sockets.push_back(std::move(s));
        std::size_t index = self->sockets.size() - 1;
        // Keeps an index and not a pointer, because a later connection can make the vector move
        // its elements. The signal deletes this pair when the handler is removed.
        auto* ctx = new std::pair<Server*, std::size_t>(self, index);
        g_signal_connect_data(connection, "message", G_CALLBACK(&Server::onSocketMessage), ctx,
                              [](gpointer d, GClosure*) { delete static_cast<std::pair<Server*, std::size_t>*>(d); },
                              GConnectFlags(0));
    }

    static void onSocketMessage(SoupWebsocketConnection* c, gint type, GBytes* message, gpointer d) {
        auto [srv, i] = *static_cast<std::pair<Server*, std::size_t>*>(d);
        // Binary messages are neither recorded nor answered.
        if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
        gsize size = 0;
        auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        // The bytes needn't end in a zero, so the length is passed along.
        std::string text(bytes, size);
        auto& sock = srv->sockets[i];
        sock.received.push_back(text);
        if (srv->onChat)
            for (auto& frame : srv->onChat(sock, text)) soup_websocket_connection_send_text(c, frame.c_str());
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::string scheme_;
};

// Iterates the GLib main context until the task is done or the time limit passed.
template <class T>
bool runUntilDone(const pyrane::core::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The iteration below blocks until something happens. Waking it every 10 ms lets the loop
    // check the time limit even when no event comes; without it a lost answer would hang the test.
    guint wake = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!task.done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return task.done();
}

// Same loop for any condition. The condition is called many times and once more at the end, so it
// shouldn't change anything.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    guint wake = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return done();
}

template <class T>
T await(pyrane::core::Task<T> task) {
    // Records a test failure if the task isn't done within the default ten seconds. An exception
    // from the task itself comes out of result().
    EXPECT_TRUE(runUntilDone(task));
    if constexpr (std::is_void_v<T>) task.result();
    else return task.result();
}

// Collects the framework's debug log for the life of a test.
struct LogCapture {
    std::vector<std::string> lines;
    pyrane::util::LogSink previous;
    LogCapture() {
        // The sink holds this object's address, so it must not be moved. Nested collectors have to
        // end in reverse order, since each one restores the sink it found.
        previous = pyrane::util::setLogSink([this](const std::string& l) { lines.push_back(l); });
    }
    ~LogCapture() { pyrane::util::setLogSink(std::move(previous)); }
    // Every line gets a line break, so a search can include "\n" to check where a line ends.
    std::string all() const {
        std::string out;
        for (auto& l : lines) out += l + "\n";
        return out;
    }
};

}  // namespace fake
