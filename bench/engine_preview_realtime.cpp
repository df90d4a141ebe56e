// The 19 s 1080p30 timeline played through the application's preview session: a picture taken
// on a 33 ms timer of the GLib loop, every picture turned into a Cairo image. Prints the frames
// due, the pictures taken, the due frames never shown, the ticks that fired a frame period or more
// late, and their share of the frames due. Run by engine_preview_realtime.sh under taskset.
//
//   engine_preview_realtime <media folder> [periodic | scheduled]   (a.webm and b.webm of bench/preview_media.sh)
// The timer is re-armed 33 ms after each take, as the playback holder does; "periodic" keeps one
// 33 ms GLib timeout running instead, which does not add the take's time to every period but
// drifts by each wake-up's delay; "scheduled" arms each tick for the next multiple of 33 ms from
// the start, which does not drift.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/preview_session.hpp"
#include "session_19s.hpp"

namespace eng = talvo::service::engine;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Play {
    std::shared_ptr<eng::LivePreviewSession> preview;
    GMainLoop* main = nullptr;
    Clock::time_point start, lastTick;
    std::int64_t due = 0;
    long pictures = 0, ticks = 0, lateTicks = 0, shown = 0;
    std::int64_t lastShown = -1;
    double worstGapMs = 0, takingMs = 0;
    enum class Timer { rearmed, periodic, scheduled } timer = Timer::rearmed;
    Clock::time_point next;

    // False once played to the end.
    bool tick() {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
        lastTick = now;
        ++ticks;
        worstGapMs = std::max(worstGapMs, gap);
        if (gap >= 33.0 + 1000.0 / 30.0) ++lateTicks;
        const auto picture = preview->nextFrame();
        takingMs += std::chrono::duration<double, std::milli>(Clock::now() - now).count();
        if (picture.done() && !picture.failed() && picture.result()) {
            ++pictures;
            // The frame the clock stands on as the picture is taken; the frames between it and the
            // one shown before were never shown.
            const std::int64_t at = preview->frame();
            if (at != lastShown) ++shown;
            lastShown = at;
        }
        if ((preview->frame() >= due - 1 && now - start > 19s) || now - start > 40s) {
            g_main_loop_quit(main);
            return false;
        }
        if (timer != Timer::periodic) arm();
        return true;
    }
    void arm() {
        if (timer == Timer::periodic) {
            g_timeout_add(33, [](gpointer self) { return static_cast<Play*>(self)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }, this);
            return;
        }
        auto wait = std::chrono::duration_cast<pyrane::core::Duration>(33ms);
        if (timer == Timer::scheduled) {
            next += 33ms;
            wait = std::max(pyrane::core::Duration{0}, std::chrono::duration_cast<pyrane::core::Duration>(next - Clock::now()));
        }
        pyrane::core::loop().postDelayed(wait, [this] { (void)tick(); });
    }
};

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <media folder>\n", argv[0]);
        return 2;
    }
    auto held = bench::session_19s(argv[1]);
    Play play;
    const std::string mode = argc > 2 ? argv[2] : "";
    play.timer = mode == "periodic" ? Play::Timer::periodic : mode == "scheduled" ? Play::Timer::scheduled : Play::Timer::rearmed;
    play.preview = bench::settle(eng::LivePreviewSession::open(held.engine, *held.worker, eng::Json::object(),
                                                               *held.session))
                       .result();
    play.due = play.preview->description().frames;
    // The first picture warms the graph; then play from the start.
    while (!play.preview->nextFrame().result()) g_main_context_iteration(nullptr, FALSE);
    play.main = g_main_loop_new(nullptr, FALSE);
    play.preview->play();
    play.start = play.lastTick = play.next = Clock::now();
    play.arm();
    g_main_loop_run(play.main);
    const long missing = std::max<long>(0, static_cast<long>(play.due) - play.shown);
    std::printf(
        "preview session, %s 33 ms GLib timer: due %lld, ticks %ld, pictures %ld, frames shown %ld, never shown %ld, "
        "ticks a frame late %ld (worst gap %.1f ms, mean period %.1f ms, mean take %.2f ms); late+missing %.2f%% of due\n",
        mode.empty() ? "re-armed" : mode.c_str(), static_cast<long long>(play.due), play.ticks, play.pictures, play.shown, missing, play.lateTicks,
        play.worstGapMs, std::chrono::duration<double, std::milli>(play.lastTick - play.start).count() / double(play.ticks),
        play.takingMs / double(play.ticks), 100.0 * double(missing + play.lateTicks) / double(play.due));
    play.preview->close();
    bench::settle(held.worker->barrier());
    bench::settle(held.session->close());
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
}
