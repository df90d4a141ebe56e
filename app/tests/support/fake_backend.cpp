/*
 * Runs a scripted HTTP, HTTPS and WebSocket server on its own thread and GLib context, so client
 * code under test meets real sockets and chosen failures. A request is logged, matched by method
 * and path to a list of steps, and answered the way its step asks: at once, late, in pieces, cut
 * off or not at all. A WebSocket conversation plays its route's steps as the client's messages
 * come in. Both threads share one Impl, whose mutex guards scripts, logs and counters, while open
 * conversations stay on the server's thread. The constructor returns once the port is known; the
 * destructor stops the loop and joins the thread before releasing what they share.
 */
#include "tests/support/fake_backend.hpp"

#include "pyrane/client/http/run_client.hpp"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "pyrane/util/json.hpp"

namespace fake_backend {

// Impl holds pointers to conversations, whose definition needs Impl in turn.
struct Conversation;
void endConversation(Conversation* talk);

struct FakeBackend::Impl {
    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    SoupServer* server = nullptr;
    std::thread thread;
    mutable std::mutex mutex;
    // Keyed by method, one space and the path without its query, such as "GET /a"; socket routes
    // are keyed by path alone.
    std::map<std::string, std::vector<Step>> scripts;
    // Answers given so far for a key. It may run past the script's end; next() clamps it.
    std::map<std::string, std::size_t> used;
    std::vector<LoggedRequest> requests;
    std::size_t keepBodies = std::size_t(16) << 20;
    // Body bytes that libsoup reported as written, not merely appended.
    std::uint64_t trickled = 0;
    // Requests kept open on purpose, until they end, with their connection's socket (referenced): a paused
    // request's connection is not watched, so its client going away is seen only by looking.
    std::map<SoupMessage*, GSocket*> held;
    std::map<std::string, std::vector<SocketStep>> socketScripts;
    std::set<std::string> socketPaths;  // registered with the server
    std::vector<SocketLogEntry> socketMessages;
    // High-water mark of binary messages received less acks sent, within one conversation.
    std::size_t socketPeak = 0;
    std::size_t socketCount = 0;
    std::set<Conversation*> talks;  // open WebSocket conversations (server thread only)

    // Runs `work` on the server's thread and waits for it.
    void onServer(const std::function<void()>& work) {
        // Lives on the caller's stack, which works because onServer does not return before the
        // work is done.
        struct Call {
            const std::function<void()>* work;
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
        } call{&work};
        g_main_context_invoke(
            context,
            [](gpointer d) -> gboolean {
                auto* c = static_cast<Call*>(d);
                (*c->work)();
                // The waiter is notified with the lock still held: once it is let go, the waiter
                // may return and take the mutex and the condition variable with it.
                std::lock_guard lock(c->m);
                c->done = true;
                c->cv.notify_one();
                return G_SOURCE_REMOVE;
            },
            &call);
        // The predicate also covers work that finished before this wait began.
        std::unique_lock lock(call.m);
        call.cv.wait(lock, [&] { return call.done; });
    }

    // Steps are given out in order and the last one repeats: with two steps, three calls see i =
    // 0, 1, 2 and get steps 0, 1, 1. An unknown key or an empty script answers 404 without being
    // counted. The step is returned by value, so a later script() cannot change an answer under
    // way.
    Step next(const std::string& key) {
        std::lock_guard lock(mutex);
        auto it = scripts.find(key);
        if (it == scripts.end() || it->second.empty()) return Step{404, R"({"detail":"not found"})"};
        std::size_t i = used[key]++;
        return it->second[std::min(i, it->second.size() - 1)];
    }
};

namespace {

std::string reasonOf(int status) {
    const char* phrase = soup_status_get_phrase(guint(status));
    return phrase ? phrase : "Status";
}

// Takes the connection away from libsoup and writes the answer by hand, because the declared
// length has to disagree with what is sent.
void answerRaw(SoupClientContext* client, const Step& step) {
    GIOStream* io = soup_client_context_steal_connection(client);
    std::string head = "HTTP/1.1 " + std::to_string(step.status) + " " + reasonOf(step.status) + "\r\n";
    // Declares 16 bytes more than the body, so the client sees a short answer even when the body
    // is empty. A 10-byte body declares 26; closeMidBody then sends 5 of them, closeAfterHead
    // alone sends none.
    head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(step.body.size() + 16) + "\r\n\r\n";
    if (step.closeMidBody) head += step.body.substr(0, step.body.size() / 2);
    g_output_stream_write_all(g_io_stream_get_output_stream(io), head.data(), head.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(io, nullptr, nullptr);
    // Stealing the connection handed its reference to this function.
    g_object_unref(io);
}

void fill(SoupMessage* msg, const Step& step) {
    soup_message_set_status(msg, guint(step.status));
    bool typed = false;
    for (auto& [k, v] : step.headers) {
        // Header names compare without regard to case, so a script's "content-type" also keeps the
        // JSON default away.
        if (g_ascii_strcasecmp(k.c_str(), "content-type") == 0) typed = true;
        soup_message_headers_append(msg->response_headers, k.c_str(), v.c_str());
    }
    if (!typed) soup_message_headers_replace(msg->response_headers, "Content-Type", "application/json");
    // Copied, since the step may be gone before libsoup has written the body.
    soup_message_body_append(msg->response_body, SOUP_MEMORY_COPY, step.body.data(), step.body.size());
}

// The request body as it arrives: hashed piece by piece, kept only while it is small.
struct BodySink {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    std::string kept;
    std::uint64_t length = 0;
    // Taken from keepBodies when the request starts, so a later change leaves a request under way
    // alone.
    std::size_t limit = 0;
    // Stays set once the limit is passed, so that a small later chunk is not kept as if it were
    // the whole body.
    bool dropped = false;
    ~BodySink() { g_checksum_free(sum); }
};

// Runs before the body is read, so the sink and its handler are in place for the first chunk.
void onRequestStarted(SoupServer*, SoupMessage* msg, SoupClientContext*, gpointer data) {
    auto* impl = static_cast<FakeBackend::Impl*>(data);
    auto* sink = new BodySink;
    {
        std::lock_guard lock(impl->mutex);
        sink->limit = impl->keepBodies;
    }
    // The message owns the sink and frees it with itself; onRequest finds it again under the same
    // key.
    g_object_set_data_full(G_OBJECT(msg), "fake-body", sink, [](gpointer p) { delete static_cast<BodySink*>(p); });
    // Without accumulation libsoup lets go of a chunk after the signal, so a large upload does not
    // pile up in memory.
    soup_message_body_set_accumulate(msg->request_body, FALSE);
    g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupMessage* m, SoupBuffer* chunk, gpointer) {
                         auto* sink = static_cast<BodySink*>(g_object_get_data(G_OBJECT(m), "fake-body"));
                         g_checksum_update(sink->sum, reinterpret_cast<const guchar*>(chunk->data), gssize(chunk->length));
                         sink->length += chunk->length;
                         // With a limit of 10 and chunks of 6, 6 and 2, the first is kept, the
                         // second would make 12 and empties the copy, and the third is skipped
                         // because dropped is set. The hash and the length still cover all 14
                         // bytes.
                         if (!sink->dropped && sink->kept.size() + chunk->length <= sink->limit) {
                             sink->kept.append(chunk->data, chunk->length);
                         } else {
                             sink->dropped = true;
                             sink->kept.clear();
                             sink->kept.shrink_to_fit();
                         }
                     }),
                     nullptr);
}

// A chunked answer given out a piece at a time on the server's loop.
struct Trickle {
    SoupServer* server;
    SoupMessage* msg;
    Step step;
    FakeBackend::Impl* impl;
    // Offset in the body of the next piece to append.
    std::size_t at = 0;
    std::size_t pending = 0;  // appended, not yet written: the next piece waits for it
    // Set when the message finishes, including when its client goes away; the next tick then ends
    // the timer.
    bool over = false;
};

// Sends at most one piece a tick. Returning G_SOURCE_REMOVE destroys the timer, whose destroy
// callback in startTrickle frees the Trickle, so nothing here deletes it.
gboolean trickleNext(gpointer data) {
    auto* t = static_cast<Trickle*>(data);
    if (t->over) return G_SOURCE_REMOVE;
    // The last piece is not written yet, so this tick is skipped and the timer kept. A slow reader
    // thus holds the sender back, and at most one piece waits in memory.
    if (t->pending > 0) return G_SOURCE_CONTINUE;
    const std::string& body = t->step.body;
    if (t->at >= body.size()) {
        // An empty body has no piece to repeat, so it ends like a finite one.
        if (t->step.trickleForever && !body.empty()) {
            // Starts over and goes on below, so the first piece of the next round goes out in this
            // same tick.
            t->at = 0;
        } else {
            // Completing the body sends the closing chunk. A stalling step leaves it out, so the
            // client has the whole body but no end to the answer.
            if (!t->step.stallAfterBody) {
                soup_message_body_complete(t->msg->response_body);
                soup_server_unpause_message(t->server, t->msg);
            }
            return G_SOURCE_REMOVE;
        }
    }
    // A 10-byte body with trickleBytes 4 goes out as 4, 4 and 2.
    std::size_t n = std::min(t->step.trickleBytes, body.size() - t->at);
    soup_message_body_append(t->msg->response_body, SOUP_MEMORY_COPY, body.data() + t->at, n);
    t->at += n;
    t->pending = n;
    // libsoup stops writing when it runs out of chunks, so it has to be woken after each append.
    soup_server_unpause_message(t->server, t->msg);
    return G_SOURCE_CONTINUE;
}

void startTrickle(FakeBackend::Impl* impl, SoupServer* server, SoupMessage* msg, const Step& step) {
    Step head = step;
    // Only status and headers are filled in here; trickleNext adds the body from its own copy of
    // the step.
    head.body.clear();
    fill(msg, head);
    soup_message_headers_set_encoding(msg->response_headers, SOUP_ENCODING_CHUNKED);
    // Written chunks are let go, so a body that repeats forever does not grow in memory.
    soup_message_body_set_accumulate(msg->response_body, FALSE);
    // Paused until the first tick, so the head goes out together with the first piece.
    soup_server_pause_message(server, msg);
    // The extra reference keeps the message alive for the timer even after libsoup is done with
    // it.
    auto* t = new Trickle{server, static_cast<SoupMessage*>(g_object_ref(msg)), step, impl};
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupMessage*, gpointer d) { static_cast<Trickle*>(d)->over = true; }), t);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupMessage*, gpointer d) {
                         auto* t = static_cast<Trickle*>(d);
                         std::lock_guard lock(t->impl->mutex);
                         t->impl->trickled += t->pending;
                         t->pending = 0;
                     }),
                     t);
    // At least one millisecond, so a step with no interval does not keep the loop spinning.
    GSource* source = g_timeout_source_new(guint(std::max<long long>(1, step.trickleEvery.count())));
    // Runs when the timer is destroyed. The signal handlers go first, as they hold the pointer
    // that is deleted last.
    g_source_set_callback(source, trickleNext, t, [](gpointer d) {
        auto* t = static_cast<Trickle*>(d);
        g_signal_handlers_disconnect_by_data(t->msg, t);
        g_object_unref(t->msg);
        delete t;
    });
    g_source_attach(source, impl->context);
    g_source_unref(source);
}

// What a late answer needs when its timer fires; the timer's callback deletes it.
struct Delayed {
    SoupServer* server;
    SoupMessage* msg;
    Step step;
};

// Runs once the request is complete, and logs it before choosing an answer, so a test that has the
// answer also finds the request in the log. The step's flags are tested in order: neverAnswer wins
// over the cut-off answers, those over trickling, and trickling over a delay.
void onRequest(SoupServer* server, SoupMessage* msg, const char* path, GHashTable*, SoupClientContext* client,
               gpointer data) {
    auto* impl = static_cast<FakeBackend::Impl*>(data);
    LoggedRequest r;
    r.method = msg->method;
    SoupURI* uri = soup_message_get_uri(msg);
    // The log keeps the query, while the script key below leaves it out: "/a?x=1" is answered by
    // the script for "/a".
    r.target = std::string(uri->path ? uri->path : "") + (uri->query ? std::string("?") + uri->query : "");
    soup_message_headers_foreach(
        msg->request_headers,
        [](const char* name, const char* value, gpointer d) {
            std::string key(name);
            // Lower-cased so that tests look headers up in one spelling; of a repeated header the
            // last value stays.
            for (auto& c : key) c = char(g_ascii_tolower(c));
            (*static_cast<std::map<std::string, std::string>*>(d))[key] = value;
        },
        &r.headers);
    if (auto* sink = static_cast<BodySink*>(g_object_get_data(G_OBJECT(msg), "fake-body"))) {
        r.body = std::move(sink->kept);
        r.length = sink->length;
        // Reading the digest closes the checksum, which is fine here as the body has fully
        // arrived.
        r.sha256 = g_checksum_get_string(sink->sum);
    }
    r.at = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(impl->mutex);
        impl->requests.push_back(r);
    }
    Step step = impl->next(r.method + " " + (uri->path ? uri->path : path));
    if (step.neverAnswer) {
        {
            std::lock_guard lock(impl->mutex);
            GSocket* socket = soup_client_context_get_gsocket(client);
            // The reference keeps the socket object alive for held() to look at from the test's
            // thread; the release handler in the constructor drops it when the request ends.
            impl->held.emplace(msg, socket ? G_SOCKET(g_object_ref(socket)) : nullptr);
        }
        soup_server_pause_message(server, msg);
        return;
    }
    if (step.closeAfterHead || step.closeMidBody) {
        answerRaw(client, step);
        return;
    }
    if (step.trickleBytes > 0) {
        startTrickle(impl, server, msg, step);
        return;
    }
    if (step.delayBeforeHead.count() > 0) {
        // Without the pause libsoup would send the answer, still empty, as soon as this handler
        // returns.
        soup_server_pause_message(server, msg);
        auto* later = new Delayed{server, msg, step};
        GSource* source = g_timeout_source_new(guint(step.delayBeforeHead.count()));
        g_source_set_callback(
            source,
            [](gpointer d) -> gboolean {
                auto* later = static_cast<Delayed*>(d);
                fill(later->msg, later->step);
                soup_server_unpause_message(later->server, later->msg);
                delete later;
                return G_SOURCE_REMOVE;
            },
            later, nullptr);
        g_source_attach(source, impl->context);
        g_source_unref(source);
        return;
    }
    // The message is not paused, so it goes out when the handler returns.
    fill(msg, step);
}

}  // namespace

// One WebSocket conversation on the server's thread, playing its route's script.
struct Conversation {
    FakeBackend::Impl* impl;
    SoupWebsocketConnection* conn;
    std::vector<SocketStep> steps;
    std::size_t next = 0;
    // Client messages, text or binary, since the last step was played.
    std::size_t sinceStep = 0;
    std::size_t binaries = 0;
    std::size_t acks = 0;
    // Set once a step has ended the connection; later steps are not played.
    bool over = false;

    // Sends one message and counts it if it is an ack, which lowers the number of outstanding
    // binaries. A connection that is closing or closed gets nothing, and the ack is not counted
    // either.
    void send(const SocketOut& out) {
        if (soup_websocket_connection_get_state(conn) != SOUP_WEBSOCKET_STATE_OPEN) return;
        if (!out.binary) {
            try {
                // Text that does not parse as JSON is a legitimate thing to script; it is sent all
                // the same and just not counted.
                auto j = pyrane::util::Json::parse(out.data);
                if (j.is_object() && j.value("type", "") == "ack") ++acks;
            } catch (const std::exception&) {
            }
        }
        if (!out.binary && !g_utf8_validate(out.data.data(), gssize(out.data.size()), nullptr)) {
            // libsoup will not send bad text, so the frame goes out by hand: FIN + text, unmasked.
            std::string frame = "\x81";
            std::size_t n = out.data.size();
            // A length under 126 fits in the second byte. Otherwise that byte is 126 and the
            // length follows, high byte first: 300 becomes 126, 1, 44.
            if (n < 126) {
                frame += char(n);
            } else {
                frame += char(126);
                frame += char((n >> 8) & 0xff);
                frame += char(n & 0xff);
            }
            frame += out.data;
            g_output_stream_write_all(g_io_stream_get_output_stream(soup_websocket_connection_get_io_stream(conn)),
                                      frame.data(), frame.size(), nullptr, nullptr, nullptr);
            return;
        }
        GBytes* bytes = g_bytes_new(out.data.data(), out.data.size());
        soup_websocket_connection_send_message(conn, out.binary ? SOUP_WEBSOCKET_DATA_BINARY : SOUP_WEBSOCKET_DATA_TEXT,
                                               bytes);
        g_bytes_unref(bytes);
    }

    // Plays the steps that are due, each waiting for its own number of client messages since the
    // one before. With `after` values 0, 2 and 0, the first plays on connecting, and the client's
    // second message plays both others, since the count restarts at 0 and the third asks for none.
    void play() {
        while (!over && next < steps.size() && sinceStep >= steps[next].after) {
            const SocketStep& step = steps[next++];
            sinceStep = 0;
            for (const auto& out : step.send) send(out);
            if (step.end == SocketStep::End::closeFrame) {
                // Starts the closing handshake; the conversation itself is freed later, from the
                // "closed" signal.
                soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
                over = true;
            } else if (step.end == SocketStep::End::drop) {
                // Closes the stream with no close frame, as a lost connection would look to the
                // client.
                g_io_stream_close(soup_websocket_connection_get_io_stream(conn), nullptr, nullptr);
                over = true;
            }
        }
    }
};

// Frees a conversation, and must run on the server's thread, since `talks` has no lock of its own.
// The handlers are disconnected before the stream is closed, so a "closed" signal from that cannot
// come back here with the same pointer.
void endConversation(Conversation* talk) {
    talk->impl->talks.erase(talk);
    g_signal_handlers_disconnect_by_data(talk->conn, talk);
    if (soup_websocket_connection_get_state(talk->conn) != SOUP_WEBSOCKET_STATE_CLOSED)
        g_io_stream_close(soup_websocket_connection_get_io_stream(talk->conn), nullptr, nullptr);
    // Drops the reference taken in onSocket.
    g_object_unref(talk->conn);
    delete talk;
}

namespace {

// The opcodes are those of the WebSocket protocol: 1 text, 2 binary, 8 close. It takes the mutex
// itself, so a caller must not hold it.
void logSocket(FakeBackend::Impl* impl, int opcode, std::string data) {
    std::lock_guard lock(impl->mutex);
    impl->socketMessages.push_back({opcode, std::move(data), std::chrono::steady_clock::now()});
}

// Called for a finished handshake. The conversation made here is owned through `talks` and freed
// by endConversation, either when the connection closes or when the server shuts down.
void onSocket(SoupServer*, SoupWebsocketConnection* conn, const char* path, SoupClientContext*, gpointer data) {
    auto* impl = static_cast<FakeBackend::Impl*>(data);
    auto* talk = new Conversation{impl, static_cast<SoupWebsocketConnection*>(g_object_ref(conn)), {}};
    impl->talks.insert(talk);
    SoupURI* uri = soup_websocket_connection_get_uri(conn);
    LoggedRequest r;
    // Logged as a GET, so log() and count() include handshakes beside plain requests.
    r.method = "GET";
    r.target = std::string(uri && uri->path ? uri->path : path) + (uri && uri->query ? std::string("?") + uri->query : "");
    r.at = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(impl->mutex);
        impl->requests.push_back(r);
        ++impl->socketCount;
        auto it = impl->socketScripts.find(path);
        // A copy, so scripting the path again affects later connections and not this one.
        if (it != impl->socketScripts.end()) talk->steps = it->second;
    }
    g_signal_connect(conn, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer d) {
                         auto* talk = static_cast<Conversation*>(d);
                         gsize size = 0;
                         auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                         bool binary = type == SOUP_WEBSOCKET_DATA_BINARY;
                         logSocket(talk->impl, binary ? 2 : 1, std::string(raw ? raw : "", size));
                         if (binary) {
                             ++talk->binaries;
                             std::lock_guard lock(talk->impl->mutex);
                             // Five binaries received and two acks sent make 3 outstanding, kept
                             // if that is a new peak.
                             talk->impl->socketPeak = std::max(talk->impl->socketPeak, talk->binaries - talk->acks);
                         }
                         ++talk->sinceStep;
                         talk->play();
                     }),
                     talk);
    g_signal_connect(conn, "closing", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer d) {
                         auto* talk = static_cast<Conversation*>(d);
                         // The close code is logged as text, "1000" for a normal close.
                         logSocket(talk->impl, 8, std::to_string(soup_websocket_connection_get_close_code(c)));
                     }),
                     talk);
    g_signal_connect_data(conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer d) {
                              (void)c;
                              endConversation(static_cast<Conversation*>(d));
                          }),
                          talk, nullptr, GConnectFlags(0));
    // Steps that wait for no message go out now, after the handlers are connected, so no reply can
    // be missed.
    talk->play();
}

}  // namespace

namespace {

// Quits the server's loop from inside it, so a quit that comes before the loop runs is not lost.
void stopLoop(FakeBackend::Impl& impl) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl.mainLoop, nullptr);
    g_source_attach(source, impl.context);
    g_source_unref(source);
}

}  // namespace

namespace {

// Runs openssl and waits for it. The arguments go straight to the program with no shell between,
// so they need no quoting; openssl has to be on the PATH.
void runOpenssl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "openssl";
    argv.push_back(program.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    gchar* err = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                      nullptr, &err, &status, &error) ||
        !g_spawn_check_wait_status(status, nullptr)) {
        // A program that could not be started leaves `error`, one that ran and failed leaves its
        // own words in `err`. The text is copied before both are freed.
        std::string why = error ? error->message : err ? err : "failed";
        if (error) g_error_free(error);
        g_free(err);
        throw std::runtime_error("openssl " + args.at(0) + ": " + why);
    }
    g_free(err);
}

}  // namespace

// Makes one authority per name for the whole process, on first use. The lock is held throughout,
// so a second thread asking for the same name waits and gets the finished one.
const TestCa& TestCa::shared(const std::string& name) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<TestCa>> made;
    std::lock_guard lock(m);
    auto& slot = made[name];
    // If making it throws, the slot stays empty and the next call tries again.
    if (slot) return *slot;
    // g_mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/talvo_ca_XXXXXX";
    if (!g_mkdtemp(pattern)) throw std::runtime_error("test CA: no folder");
    std::string dir = pattern;
    auto ca = std::make_unique<TestCa>();
    // Set first, so that the destructor removes the folder if a later step throws.
    ca->folder = dir;
    ca->caFile = dir + "/ca.pem";
    ca->certFile = dir + "/server.pem";
    ca->keyFile = dir + "/server.key";
    std::string caKey = dir + "/ca.key", csr = dir + "/server.csr", ext = dir + "/server.ext";
    FILE* f = std::fopen(ext.c_str(), "w");
    if (!f) throw std::runtime_error("test CA: no extension file");
    // Clients check the host against these names, and baseUrl() uses 127.0.0.1. The second line
    // marks the certificate as a server's, unable to sign others.
    std::fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n", f);
    std::fclose(f);
    // -nodes leaves the keys without a passphrase, so nothing stops to ask for one.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The order matters: the authority's key and certificate first, then the server's key and
    // request, and last the signing, which reads files from both.
    runOpenssl(with(with({"req", "-x509"}, ec), {"-keyout", caKey, "-out", ca->caFile, "-days", "2", "-subj", "/CN=" + name}));
    runOpenssl(with(with({"req"}, ec), {"-keyout", ca->keyFile, "-out", csr, "-subj", "/CN=127.0.0.1"}));
    runOpenssl({"x509", "-req", "-in", csr, "-CA", ca->caFile, "-CAkey", caKey, "-CAcreateserial", "-out", ca->certFile,
                "-days", "2", "-extfile", ext});
    slot = std::move(ca);
    return *slot;
}

TestCa::~TestCa() {
    std::error_code ignored;
    // The error_code form does not throw for a failed removal, which a destructor must not do.
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

// Returns a new reference that the caller has to release.
GTlsDatabase* TestCa::database() const {
    GError* error = nullptr;
    GTlsDatabase* db = g_tls_file_database_new(caFile.c_str(), &error);
    if (!db) {
        std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("test CA database: " + why);
    }
    return db;
}

FakeBackend::FakeBackend() : FakeBackend(FakeOptions{}) {}

FakeBackend::FakeBackend(FakeOptions options) : impl_(std::make_unique<Impl>()) {
    // A given authority turns TLS on by itself; the `tls` option alone uses the shared one.
    const TestCa* ca = options.ca ? options.ca : options.tls ? &TestCa::shared() : nullptr;
    tls_ = ca != nullptr;
    GTlsCertificate* certificate = nullptr;
    if (ca) {
        GError* error = nullptr;
        certificate = g_tls_certificate_new_from_files(ca->certFile.c_str(), ca->keyFile.c_str(), &error);
        if (!certificate) {
            std::string why = error->message;
            g_error_free(error);
            throw std::runtime_error("fake backend certificate: " + why);
        }
    }
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::string failure;
    impl_->thread = std::thread([&] {
        // libsoup attaches its sockets to the thread's default context, so this comes before the
        // server is created.
        g_main_context_push_thread_default(impl_->context);
        // Raw paths: the log and the routes see the target as sent, percent-encoding kept.
        impl_->server = soup_server_new(SOUP_SERVER_RAW_PATHS, TRUE, SOUP_SERVER_TLS_CERTIFICATE, certificate, nullptr);
        // With no path this is the fallback for requests that no WebSocket route takes.
        soup_server_add_handler(impl_->server, nullptr, onRequest, impl_.get(), nullptr);
        g_signal_connect(impl_->server, "request-started", G_CALLBACK(onRequestStarted), impl_.get());
        // The counterpart of the neverAnswer branch in onRequest. It hangs on both signals below,
        // as a held request may end by finishing or by being aborted.
        auto release = +[](SoupServer*, SoupMessage* msg, SoupClientContext*, gpointer data) {
            auto* impl = static_cast<FakeBackend::Impl*>(data);
            std::lock_guard lock(impl->mutex);
            if (auto it = impl->held.find(msg); it != impl->held.end()) {
                if (it->second) g_object_unref(it->second);
                impl->held.erase(it);
            }
        };
        g_signal_connect(impl_->server, "request-finished", G_CALLBACK(release), impl_.get());
        g_signal_connect(impl_->server, "request-aborted", G_CALLBACK(release), impl_.get());
        GError* error = nullptr;
        auto flags = SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | (certificate ? SOUP_SERVER_LISTEN_HTTPS : 0));
        // Port 0 lets the system pick a free one, so several backends can run at once; the real
        // number is read back below.
        if (!soup_server_listen_local(impl_->server, 0, flags, &error)) {
            failure = error->message;
            g_error_free(error);
        } else {
            GSList* uris = soup_server_get_uris(impl_->server);
            port_ = int(soup_uri_get_port(static_cast<SoupURI*>(uris->data)));
            g_slist_free_full(uris, (GDestroyNotify)soup_uri_free);
        }
        {
            std::lock_guard lock(m);
            ready = true;
        }
        cv.notify_one();
        // Entered even when listening failed, so the constructor can stop the thread in the same
        // way as the destructor.
        g_main_loop_run(impl_->mainLoop);
        while (!impl_->talks.empty()) endConversation(*impl_->talks.begin());
        soup_server_disconnect(impl_->server);
        g_object_unref(impl_->server);
        // Runs what the shutdown left queued while the context and Impl still exist.
        while (g_main_context_iteration(impl_->context, FALSE)) {
        }
        g_main_context_pop_thread_default(impl_->context);
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready; });
    if (certificate) g_object_unref(certificate);
    // The destructor does not run for a constructor that throws, so the thread is joined here;
    // destroying a std::thread that is still joinable ends the program.
    if (!failure.empty()) {
        lock.unlock();
        stopLoop(*impl_);
        impl_->thread.join();
        throw std::runtime_error("fake backend: " + failure);
    }
}

FakeBackend::~FakeBackend() {
    if (!impl_) return;
    stopLoop(*impl_);
    if (impl_->thread.joinable()) impl_->thread.join();
    // The thread has ended, so this needs no lock; it drops the sockets of requests still held at
    // the end.
    for (auto& [msg, socket] : impl_->held)
        if (socket) g_object_unref(socket);
    g_main_loop_unref(impl_->mainLoop);
    g_main_context_unref(impl_->context);
    impl_.reset();
}

std::string FakeBackend::baseUrl() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }

// Replaces the earlier script and starts again from its first step.
void FakeBackend::script(const std::string& method, const std::string& path, std::vector<Step> steps) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[method + " " + path] = std::move(steps);
    impl_->used[method + " " + path] = 0;
}

SocketOut text(std::string data) { return SocketOut{std::move(data), false}; }

void FakeBackend::scriptSocket(const std::string& path, std::vector<SocketStep> steps) {
    // Registration happens after the lock is let go: the server's thread may be waiting for the
    // mutex in a handler, and onServer would then wait for it forever.
    bool fresh = false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->socketScripts[path] = std::move(steps);
        // True only for a path not seen before; a known one keeps its handler, which looks the new
        // steps up on the next connection.
        fresh = impl_->socketPaths.insert(path).second;
    }
    if (fresh)
        impl_->onServer([this, path] {
            soup_server_add_websocket_handler(impl_->server, path.c_str(), nullptr, nullptr, onSocket, impl_.get(),
                                              nullptr);
        });
}

// Goes through the server's thread, where the conversations live, and returns once the message has
// been given to the open ones.
void FakeBackend::sendToSockets(SocketOut message) {
    impl_->onServer([&] {
        for (Conversation* talk : impl_->talks) talk->send(message);
    });
}

std::vector<SocketLogEntry> FakeBackend::socketLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->socketMessages;
}

std::size_t FakeBackend::maxUnacknowledged() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->socketPeak;
}

std::size_t FakeBackend::socketConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->socketCount;
}

std::uint64_t FakeBackend::bytesTrickled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->trickled;
}

void FakeBackend::keepBodiesUpTo(std::size_t bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->keepBodies = bytes;
}

std::vector<LoggedRequest> FakeBackend::log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// Compares the path without its query, so "/a?x=1" counts for "/a". log() locks and copies, so the
// mutex is not taken here.
std::size_t FakeBackend::count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : log())
        if (r.method == method && r.target.substr(0, r.target.find('?')) == path) ++n;
    return n;
}

// Counts the held requests whose client is still there, looking at the sockets afresh on each
// call.
std::size_t FakeBackend::held() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t open = 0;
    for (const auto& [msg, socket] : impl_->held) {
        // With no socket to look at, the request counts as still waiting.
        if (!socket) {
            ++open;
            continue;
        }
        // A client that gave up has closed or reset its end: a peek then reads the end of the stream or
        // fails; only a connection with nothing to read yet is still waiting.
        char byte;
        // The peek leaves the byte for libsoup to read, and MSG_DONTWAIT keeps the call from
        // blocking while the mutex is held.
        ssize_t n = g_socket_is_closed(socket) ? 0 : ::recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) ++open;
    }
    return open;
}

// Requests held on purpose get no answer, so they are allowed for: 2 in flight with 2 held is
// settled, 3 with 2 means an answer is still to come.
bool FakeBackend::settled() const { return pyrane::client::http::RunClient::exchangesInFlight() <= held(); }

// Listens without accepting. The kernel completes connections on its own up to the backlog, so a
// client connects and then hears nothing. Port 0 from the zeroed address asks for a free port,
// which getsockname reads back.
SilentListener::SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("silent listener: no socket");
    port_ = ntohs(a.sin_port);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

// Binds to a free port and closes it without ever listening, so connecting there is refused as
// long as no other program takes it.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace fake_backend
