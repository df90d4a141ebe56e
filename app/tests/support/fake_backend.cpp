#include "tests/support/fake_backend.hpp"

#include "pyrane/client/http/run_client.hpp"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <set>
#include <stdexcept>
#include <thread>

namespace fake_backend {

struct FakeBackend::Impl {
    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    SoupServer* server = nullptr;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, std::vector<Step>> scripts;
    std::map<std::string, std::size_t> used;
    std::vector<LoggedRequest> requests;
    std::set<SoupMessage*> held;  // requests kept open on purpose, until they end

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

void answerRaw(SoupClientContext* client, const Step& step) {
    GIOStream* io = soup_client_context_steal_connection(client);
    std::string head = "HTTP/1.1 " + std::to_string(step.status) + " " + reasonOf(step.status) + "\r\n";
    head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(step.body.size() + 16) + "\r\n\r\n";
    if (step.closeMidBody) head += step.body.substr(0, step.body.size() / 2);
    g_output_stream_write_all(g_io_stream_get_output_stream(io), head.data(), head.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(io, nullptr, nullptr);
    g_object_unref(io);
}

void fill(SoupMessage* msg, const Step& step) {
    soup_message_set_status(msg, guint(step.status));
    bool typed = false;
    for (auto& [k, v] : step.headers) {
        if (g_ascii_strcasecmp(k.c_str(), "content-type") == 0) typed = true;
        soup_message_headers_append(msg->response_headers, k.c_str(), v.c_str());
    }
    if (!typed) soup_message_headers_replace(msg->response_headers, "Content-Type", "application/json");
    soup_message_body_append(msg->response_body, SOUP_MEMORY_COPY, step.body.data(), step.body.size());
}

struct Delayed {
    SoupServer* server;
    SoupMessage* msg;
    Step step;
};

void onRequest(SoupServer* server, SoupMessage* msg, const char* path, GHashTable*, SoupClientContext* client,
               gpointer data) {
    auto* impl = static_cast<FakeBackend::Impl*>(data);
    LoggedRequest r;
    r.method = msg->method;
    SoupURI* uri = soup_message_get_uri(msg);
    r.target = std::string(uri->path ? uri->path : "") + (uri->query ? std::string("?") + uri->query : "");
    soup_message_headers_foreach(
        msg->request_headers,
        [](const char* name, const char* value, gpointer d) {
            std::string key(name);
            for (auto& c : key) c = char(g_ascii_tolower(c));
            (*static_cast<std::map<std::string, std::string>*>(d))[key] = value;
        },
        &r.headers);
    SoupBuffer* flat = soup_message_body_flatten(msg->request_body);
    r.body.assign(flat->data, flat->length);
    soup_buffer_free(flat);
    r.at = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(impl->mutex);
        impl->requests.push_back(r);
    }
    Step step = impl->next(r.method + " " + (uri->path ? uri->path : path));
    if (step.neverAnswer) {
        {
            std::lock_guard lock(impl->mutex);
            impl->held.insert(msg);
        }
        soup_server_pause_message(server, msg);
        return;
    }
    if (step.closeAfterHead || step.closeMidBody) {
        answerRaw(client, step);
        return;
    }
    if (step.delayBeforeHead.count() > 0) {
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
    fill(msg, step);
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

FakeBackend::FakeBackend() : impl_(std::make_unique<Impl>()) {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::string failure;
    impl_->thread = std::thread([&] {
        g_main_context_push_thread_default(impl_->context);
        // Raw paths: the log and the routes see the target as sent, percent-encoding kept.
        impl_->server = soup_server_new(SOUP_SERVER_RAW_PATHS, TRUE, nullptr);
        soup_server_add_handler(impl_->server, nullptr, onRequest, impl_.get(), nullptr);
        auto release = +[](SoupServer*, SoupMessage* msg, SoupClientContext*, gpointer data) {
            auto* impl = static_cast<FakeBackend::Impl*>(data);
            std::lock_guard lock(impl->mutex);
            impl->held.erase(msg);
        };
        g_signal_connect(impl_->server, "request-finished", G_CALLBACK(release), impl_.get());
        g_signal_connect(impl_->server, "request-aborted", G_CALLBACK(release), impl_.get());
        GError* error = nullptr;
        if (!soup_server_listen_local(impl_->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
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
        g_main_loop_run(impl_->mainLoop);
        soup_server_disconnect(impl_->server);
        g_object_unref(impl_->server);
        while (g_main_context_iteration(impl_->context, FALSE)) {
        }
        g_main_context_pop_thread_default(impl_->context);
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready; });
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
    g_main_loop_unref(impl_->mainLoop);
    g_main_context_unref(impl_->context);
    impl_.reset();
}

std::string FakeBackend::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeBackend::script(const std::string& method, const std::string& path, std::vector<Step> steps) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[method + " " + path] = std::move(steps);
    impl_->used[method + " " + path] = 0;
}

std::vector<LoggedRequest> FakeBackend::log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t FakeBackend::count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : log())
        if (r.method == method && r.target.substr(0, r.target.find('?')) == path) ++n;
    return n;
}

std::size_t FakeBackend::held() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held.size();
}

bool FakeBackend::settled() const { return pyrane::client::http::RunClient::exchangesInFlight() <= held(); }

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
