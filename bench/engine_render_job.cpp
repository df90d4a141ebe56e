// One export of the 19 s 1080p30 timeline through the application's render job: the project
// session's commands, the ".part" file, its status read every 20 ms on the GLib loop, and the
// release that puts the file under its name. Timed beside other programs by te_export_peers.sh.
//
//   engine_render_job <media folder> <output file> <render options JSON>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/render_job.hpp"
#include "session_19s.hpp"

namespace eng = talvo::service::engine;
using namespace std::chrono_literals;

int main(int argc, char** argv) try {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <media folder> <output file> <options>\n", argv[0]);
        return 2;
    }
    auto held = bench::session_19s(argv[1]);
    auto job = eng::LiveRenderJob::start(held.engine, eng::Json::parse(argv[3]), argv[2], *held.session);
    GMainLoop* main = g_main_loop_new(nullptr, FALSE);
    std::function<void()> look = [&] {
        if (job->status().running) {
            pyrane::core::loop().postDelayed(20ms, look);
            return;
        }
        g_main_loop_quit(main);
    };
    pyrane::core::loop().post(look);  // from inside the loop, so the quit reaches a running loop
    g_main_loop_run(main);
    const bool finished = job->status().success;
    if (!finished)
        for (const auto& e : job->drainEvents()) std::fprintf(stderr, "render: %s %s\n", e.kind.c_str(), e.message.c_str());
    bench::settle(job->release());
    bench::settle(held.session->close());
    return finished ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
}
