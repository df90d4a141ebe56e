// Loads 20 pictures of 12 megapixels from a loopback server and reports the longest main-loop gap
// with decoding on a worker beside decoding on the UI thread, the peak memory, and a cached picture
// beside the same picture over the network. One picture is loaded first, unmeasured: the process's
// first request loads the network stack's modules once, as the program's own first request does.
// Usage: framework_pictures_bench [work folder]
#include <glib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/ui/picture_cache.hpp"
#include "services/fake_server.hpp"

using namespace pyrane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPictures = 20;

// The longest time between two turns of the main loop while `run` is going on.
struct GapMeter {
    Clock::time_point last = Clock::now();
    double longestMs = 0;
    guint source = 0;
    GapMeter() {
        source = g_timeout_add(1, [](gpointer d) -> gboolean {
            auto* m = static_cast<GapMeter*>(d);
            auto now = Clock::now();
            m->longestMs = std::max(m->longestMs, std::chrono::duration<double, std::milli>(now - m->last).count());
            m->last = now;
            return G_SOURCE_CONTINUE;
        }, this);
    }
    ~GapMeter() { g_source_remove(source); }
};

// The loopback server on a thread and a GLib context of its own: what is measured is the client's
// main loop, and serving 20 large bodies would otherwise run on that same loop.
class ServerThread {
public:
    explicit ServerThread(std::string body) : body_(std::move(body)) {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            g_main_context_push_thread_default(context_);
            server_ = std::make_unique<fake::Server>();
            server_->handler = [this](const fake::Request&) { return fake::Reply(200, body_, "image/jpeg"); };
            base_ = server_->base();
            ready.set_value();
            g_main_loop_run(loop_);
            server_.reset();
            g_main_context_pop_thread_default(context_);
        });
        ready.get_future().wait();
    }
    ~ServerThread() {
        g_main_loop_quit(loop_);
        g_main_context_wakeup(context_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    const std::string& base() const { return base_; }

private:
    std::string body_;
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::unique_ptr<fake::Server> server_;
    std::string base_;
    std::thread thread_;
};

template <class T>
T wait(core::Task<T> task) {
    while (!task.done()) g_main_context_iteration(nullptr, TRUE);
    return task.result();
}

double loadAll(const ServerThread& server, const std::string& prefix, bool onWorker) {
    GapMeter meter;
    int done = 0;
    std::vector<core::Task<void>> running;
    for (int i = 0; i < kPictures; ++i) {
        running.push_back([](std::string url, bool worker, int* done) -> core::Task<void> {
            auto fetching = ui::PictureFetcher::shared().fetch(url, nullptr);
            auto bytes = co_await fetching;
            if (worker) {
                auto decoding = ui::decodePicture(std::move(bytes), 320, 180);
                co_await decoding;
            } else {
                ui::decodePictureNow(*bytes, 320, 180);
            }
            ++*done;
        }(server.base() + "/" + prefix + std::to_string(i) + ".jpg", onWorker, &done));
    }
    while (done < kPictures) g_main_context_iteration(nullptr, TRUE);
    return meter.longestMs;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "pyrane-pictures-bench";
    fs::remove_all(work);
    fs::create_directories(work);
    g_setenv("XDG_CACHE_HOME", (work / "cache").c_str(), TRUE);
    auto jpeg = work / "picture.jpg";
    std::string make = "convert -size 4000x3000 gradient:orange-navy -attenuate 0.3 +noise Gaussian -quality 85 " +
                       jpeg.string();
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the picture with ImageMagick\n");
        return 1;
    }
    std::ifstream in(jpeg, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ServerThread server(bytes);

    double worker = loadAll(server, "w", true);
    double uiThread = loadAll(server, "u", false);
    std::printf("20 pictures of 12 MP (%zu KiB each), longest main-loop gap: worker %.1f ms, UI thread %.1f ms "
                "(ratio %.1f)\n", bytes.size() >> 10, worker, uiThread, uiThread / std::max(worker, 0.001));

    auto url = server.base() + "/single.jpg";
    auto t0 = Clock::now();
    wait(ui::PictureFetcher::shared().fetch(url, nullptr));
    auto t1 = Clock::now();
    wait(ui::PictureFetcher::shared().fetch(url, nullptr));
    auto t2 = Clock::now();
    double network = std::chrono::duration<double, std::milli>(t1 - t0).count();
    double cached = std::chrono::duration<double, std::milli>(t2 - t1).count();
    std::printf("one picture: network %.2f ms, disk cache %.2f ms (ratio %.1f)\n", network, cached,
                network / std::max(cached, 0.001));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld MiB\n", usage.ru_maxrss >> 10);
    fs::remove_all(work);
    return worker <= 16 ? 0 : 2;
}
