#include "pyrane/client/http/run_client.hpp"

#include "pyrane/client/http/soup_support.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

namespace pyrane::client::http {

namespace {

GTlsDatabase* heldTestTlsDatabase = nullptr;
std::atomic<std::size_t> liveExchanges{0};

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(g_ascii_tolower(c));
    return out;
}

}  // namespace

namespace detail {

GTlsDatabase* testTlsDatabase() { return heldTestTlsDatabase; }

SoupSession* newRunSession(GTlsDatabase* database) {
    SoupSession* session = soup_session_new_with_options(SOUP_SESSION_SSL_STRICT, TRUE, nullptr);
    if (database) g_object_set(session, SOUP_SESSION_TLS_DATABASE, database, nullptr);
    else g_object_set(session, SOUP_SESSION_SSL_USE_SYSTEM_CA_FILE, TRUE, nullptr);
    return session;
}

RunFailure classify(const GError* error, bool gotHead) {
    if (error->domain == G_TLS_ERROR) return RunFailure::tls;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE: return RunFailure::socket;
            case G_IO_ERROR_CONNECTION_CLOSED: return RunFailure::protocol;  // also a reset: GIO folds the two
            case G_IO_ERROR_CANCELLED: return RunFailure::cancelled;
            default: return gotHead ? RunFailure::protocol : RunFailure::socket;
        }
    }
    if (error->domain == G_RESOLVER_ERROR) return RunFailure::socket;
    if (error->domain == SOUP_HTTP_ERROR) {
        switch (error->code) {
            case SOUP_STATUS_CANT_RESOLVE:
            case SOUP_STATUS_CANT_RESOLVE_PROXY:
            case SOUP_STATUS_CANT_CONNECT:
            case SOUP_STATUS_CANT_CONNECT_PROXY: return RunFailure::socket;
            case SOUP_STATUS_SSL_FAILED: return RunFailure::tls;
            case SOUP_STATUS_CANCELLED: return RunFailure::cancelled;
            default: return RunFailure::protocol;
        }
    }
    return RunFailure::protocol;
}

}  // namespace detail

using detail::classify;

const char* runFailureName(RunFailure failure) {
    switch (failure) {
        case RunFailure::none: return "none";
        case RunFailure::socket: return "socket";
        case RunFailure::protocol: return "protocol";
        case RunFailure::timeOut: return "timeOut";
        case RunFailure::tls: return "tls";
        case RunFailure::tooLarge: return "tooLarge";
        case RunFailure::insecure: return "insecure";
        case RunFailure::cancelled: return "cancelled";
    }
    return "unknown";
}

bool transportAllowed(const std::string& url) {
    SoupURI* uri = soup_uri_new(url.c_str());
    if (!uri) return false;
    std::string scheme = uri->scheme ? lower(uri->scheme) : "";
    bool ok = false;
    if (scheme == "https" || scheme == "wss") ok = uri->host && *uri->host;
    else if ((scheme == "http" || scheme == "ws") && uri->host) ok = client::detail::isLoopbackHost(uri->host);
    soup_uri_free(uri);
    return ok;
}

struct RunClient::Impl {
    SoupSession* session = nullptr;
    core::Duration connectLimit;
    std::vector<GCancellable*> inFlight;

    explicit Impl(const RunClientOptions& options) : connectLimit(options.connectLimit) {
        session = detail::newRunSession(options.tlsDatabase ? options.tlsDatabase : detail::testTlsDatabase());
    }
    ~Impl() {
        soup_session_abort(session);
        g_object_unref(session);
    }
    void abort() {
        for (GCancellable* c : inFlight) g_cancellable_cancel(c);
        soup_session_abort(session);
    }
};

namespace {

// One request from its start to its answer: the timers, the stream and what was read.
struct Exchange {
    std::shared_ptr<RunClient::Impl> owner;
    core::Completer<RunAnswer> completer;
    SoupMessage* msg = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GInputStream* stream = nullptr;
    GInputStream* file = nullptr;  // the body being streamed
    RunRequest request;
    RunAnswer answer;
    core::TimerHandle timer;
    bool timedOut = false;
    bool gotHead = false;
    bool tooLarge = false;
    goffset discarded = 0;  // request body bytes already written and let go
    int hops = 0;  // redirects followed so far

    Exchange() { ++liveExchanges; }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        --liveExchanges;
        timer.cancel();
        auto& list = owner->inFlight;
        list.erase(std::remove(list.begin(), list.end(), cancellable), list.end());
        if (stream) g_object_unref(stream);
        if (file) g_object_unref(file);
        if (msg) g_object_unref(msg);
        g_object_unref(cancellable);
    }
};
using ExchangePtr = std::shared_ptr<Exchange>;

// A timer that ends the request when it runs out; a new one replaces the previous.
void arm(const ExchangePtr& x, core::Duration limit, const char* what) {
    x->timer.cancel();
    std::weak_ptr<Exchange> weak = x;
    x->timer = core::loop().postDelayed(limit, [weak, what] {
        if (auto x = weak.lock()) {
            x->timedOut = true;
            x->answer.detail = what;
            g_cancellable_cancel(x->cancellable);
        }
    });
}

void finish(const ExchangePtr& x, RunFailure failure, std::string detail = {}) {
    x->timer.cancel();
    if (x->timedOut) {
        failure = RunFailure::timeOut;
    } else if (x->tooLarge) {
        failure = RunFailure::tooLarge;
        detail = "answer larger than " + std::to_string(x->request.maxBytes) + " bytes";
    }
    x->answer.failure = failure;
    if (failure != RunFailure::none) {
        x->answer.body.clear();
        if (!x->timedOut && !detail.empty()) x->answer.detail = std::move(detail);
    }
    x->completer.complete(std::move(x->answer));
}

void readMore(ExchangePtr x);

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    ExchangePtr x = std::move(*static_cast<ExchangePtr*>(data));
    delete static_cast<ExchangePtr*>(data);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!bytes) {
        RunFailure kind = classify(error, true);
        std::string detail = error->message;
        g_error_free(error);
        finish(x, kind == RunFailure::socket ? RunFailure::protocol : kind, detail);
        return;
    }
    gsize size = 0;
    auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
        g_bytes_unref(bytes);
        finish(x, RunFailure::none);
        return;
    }
    if (x->answer.body.size() + size > x->request.maxBytes) {
        g_bytes_unref(bytes);
        x->tooLarge = true;
        finish(x, RunFailure::tooLarge);
        return;
    }
    x->answer.body.append(chunk, size);
    g_bytes_unref(bytes);
    readMore(std::move(x));
}

void readMore(ExchangePtr x) {
    arm(x, x->request.idleLimit, "no byte of the answer for too long");
    GInputStream* stream = x->stream;
    GCancellable* cancellable = x->cancellable;
    g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, cancellable, onRead,
                                    new ExchangePtr(std::move(x)));
}

void begin(ExchangePtr x);

// A redirect of a request that follows them: the next hop when it stays in the origin the request
// went to, else the answer fails and names the status; the other origin's answer is never used.
void redirect(ExchangePtr x, unsigned status) {
    const char* location = soup_message_headers_get_one(x->msg->response_headers, "Location");
    auto next = client::detail::sameOriginHop(x->request.url, location);
    // The redirect's own body is never read: ending the message now keeps its close from waiting on it.
    soup_session_cancel_message(x->owner->session, x->msg, SOUP_STATUS_CANCELLED);
    g_clear_object(&x->stream);
    std::string refused;
    if (!x->request.streamFile.empty()) refused = " of a streamed body, which cannot be sent again";
    else if (!next) refused = location ? " to another origin" : " without a Location";
    else if (!transportAllowed(*next)) refused = " to a transport not allowed";
    else if (x->hops >= client::detail::kMaxRedirectHops) refused = " after too many redirects";
    if (!refused.empty()) {
        x->answer.headers = {};
        finish(x, RunFailure::protocol, "redirect " + std::to_string(status) + refused);
        return;
    }
    ++x->hops;
    if (!client::detail::redirectKeepsMethod(status, x->request.method)) {
        x->request.method = "GET";
        x->request.body.reset();
    }
    x->request.url = std::move(*next);
    x->answer = {};
    begin(std::move(x));
}

void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    ExchangePtr x = std::move(*static_cast<ExchangePtr*>(data));
    delete static_cast<ExchangePtr*>(data);
    GError* error = nullptr;
    x->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!x->stream) {
        RunFailure kind = classify(error, false);
        std::string detail = error->message;
        g_error_free(error);
        finish(x, kind, detail);
        return;
    }
    x->gotHead = true;
    x->answer.status = int(x->msg->status_code);
    client::detail::collectHeaders(x->msg->response_headers, x->answer.headers);
    if (x->request.followRedirects && client::detail::isFollowableRedirect(x->msg->status_code)) {
        redirect(std::move(x), x->msg->status_code);
        return;
    }
    if (soup_message_headers_get_encoding(x->msg->response_headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        std::size_t(soup_message_headers_get_content_length(x->msg->response_headers)) > x->request.maxBytes) {
        x->tooLarge = true;
        finish(x, RunFailure::tooLarge);
        return;
    }
    readMore(std::move(x));
}

// The next piece of a streamed body, read as the previous one goes out. The read is synchronous
// on purpose: with the send API a body that runs dry is not paused but spun on (warning each time)
// until more arrives, so the next piece must already be there when the writer asks for it. A
// 256 KiB read of a local file costs far less than sending it.
void onWroteChunk(SoupMessage* m, gpointer) {
    auto* w = static_cast<std::weak_ptr<Exchange>*>(g_object_get_data(G_OBJECT(m), "pyrane-exchange"));
    auto x = w->lock();
    if (!x) return;
    // A client's body keeps every chunk even when it does not accumulate (a restart would send it
    // again), so the piece just written is let go here: an upload holds one piece, not the file.
    SoupBuffer* chunk = soup_message_body_get_chunk(m->request_body, x->discarded);
    if (chunk && chunk->length > 0) {
        soup_message_body_wrote_chunk(m->request_body, chunk);
        x->discarded += goffset(chunk->length);
    }
    if (chunk) soup_buffer_free(chunk);
    if (!x->file) return;
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes(x->file, 256 * 1024, x->cancellable, &error);
    if (!bytes) {
        x->answer.detail = std::string("reading the file: ") + error->message;
        g_error_free(error);
        g_clear_object(&x->file);
        g_cancellable_cancel(x->cancellable);
        return;
    }
    gsize size = 0;
    const void* piece = g_bytes_get_data(bytes, &size);
    if (size > 0) {
        soup_message_body_append(x->msg->request_body, SOUP_MEMORY_COPY, piece, size);
    } else {
        // The end of the file: the closing part goes out and no later chunk reads again.
        const auto& tail = x->request.streamSuffix;
        if (!tail.empty()) soup_message_body_append(x->msg->request_body, SOUP_MEMORY_COPY, tail.data(), tail.size());
        soup_message_body_complete(x->msg->request_body);
        g_clear_object(&x->file);
    }
    g_bytes_unref(bytes);
}

}  // namespace

RunClient::RunClient(RunClientOptions options) : impl_(std::make_shared<Impl>(options)) {}

RunClient::~RunClient() { impl_->abort(); }

std::size_t RunClient::exchangesInFlight() { return liveExchanges.load(); }

void RunClient::abort() { impl_->abort(); }

void RunClient::setTestTlsDatabase(GTlsDatabase* database) {
    if (database) g_object_ref(database);
    if (heldTestTlsDatabase) g_object_unref(heldTestTlsDatabase);
    heldTestTlsDatabase = database;
}

core::Task<RunAnswer> RunClient::send(RunRequest request) {
    auto x = std::make_shared<Exchange>();
    x->owner = impl_;
    x->request = std::move(request);
    auto task = x->completer.task();
    if (!transportAllowed(x->request.url)) {
        finish(x, RunFailure::insecure, "plain http is for loopback hosts only");
        return task;
    }
    impl_->inFlight.push_back(x->cancellable);
    begin(std::move(x));
    return task;
}

namespace {

// Sends the request as it stands now: the first time, and again for each redirect followed.
void begin(ExchangePtr x) {
    if (x->msg) g_object_unref(x->msg);
    x->gotHead = false;
    x->msg = soup_message_new(x->request.method.c_str(), x->request.url.c_str());
    if (!x->msg) {
        finish(x, RunFailure::socket, "the URL does not parse");
        return;
    }
    for (const auto& [name, value] : x->request.headers.entries())
        soup_message_headers_replace(x->msg->request_headers, name.c_str(), value.c_str());
    if (!x->request.streamFile.empty()) {
        GFile* file = g_file_new_for_path(x->request.streamFile.c_str());
        GError* error = nullptr;
        x->file = G_INPUT_STREAM(g_file_read(file, nullptr, &error));
        g_object_unref(file);
        if (!x->file) {
            std::string detail = error->message;
            g_error_free(error);
            finish(x, RunFailure::protocol, "the file does not open: " + detail);
            return;
        }
        soup_message_headers_set_encoding(x->msg->request_headers, SOUP_ENCODING_CHUNKED);
        soup_message_headers_replace(x->msg->request_headers, "Content-Type", x->request.contentType.c_str());
        soup_message_body_set_accumulate(x->msg->request_body, FALSE);
        // An empty chunk would end the body, so an empty prefix is skipped.
        const auto& head = x->request.streamPrefix;
        if (!head.empty()) soup_message_body_append(x->msg->request_body, SOUP_MEMORY_COPY, head.data(), head.size());
        g_signal_connect(x->msg, "wrote-chunk", G_CALLBACK(onWroteChunk), nullptr);
    } else if (x->request.body) {
        soup_message_set_request(x->msg, x->request.contentType.c_str(), SOUP_MEMORY_COPY, x->request.body->data(),
                                 x->request.body->size());
    }
    // Redirects are judged here, never followed by libsoup with the headers and body unchanged.
    soup_message_set_flags(x->msg, SoupMessageFlags(soup_message_get_flags(x->msg) | SOUP_MESSAGE_NO_REDIRECT));
    // The signal handlers see the exchange through a weak reference held by the message. The connect
    // limit covers the TLS handshake too: the connection is ready at COMPLETE.
    auto* weak = new std::weak_ptr<Exchange>(x);
    g_object_set_data_full(G_OBJECT(x->msg), "pyrane-exchange", weak,
                           [](gpointer p) { delete static_cast<std::weak_ptr<Exchange>*>(p); });
    g_signal_connect(x->msg, "network-event", G_CALLBACK(+[](SoupMessage* m, GSocketClientEvent e, GIOStream*, gpointer) {
                         if (e != G_SOCKET_CLIENT_COMPLETE) return;
                         auto* w = static_cast<std::weak_ptr<Exchange>*>(g_object_get_data(G_OBJECT(m), "pyrane-exchange"));
                         if (auto x = w->lock()) x->timer.cancel();
                     }),
                     nullptr);
    g_signal_connect(x->msg, "wrote-body", G_CALLBACK(+[](SoupMessage* m, gpointer) {
                         auto* w = static_cast<std::weak_ptr<Exchange>*>(g_object_get_data(G_OBJECT(m), "pyrane-exchange"));
                         if (auto x = w->lock()) arm(x, x->request.headLimit, "no answer head in time");
                     }),
                     nullptr);
    if (x->file && x->request.streamPrefix.empty()) onWroteChunk(x->msg, nullptr);
    arm(x, x->owner->connectLimit, "no connection in time");
    SoupSession* session = x->owner->session;
    SoupMessage* msg = x->msg;
    GCancellable* cancellable = x->cancellable;
    soup_session_send_async(session, msg, cancellable, onSent, new ExchangePtr(std::move(x)));
}

}  // namespace

}  // namespace pyrane::client::http
