// Writes ever-growing project snapshots through ProjectStore::save every <interval-ms> and prints
// the sequence number of each completed save on its own line. The recovery tests kill it at
// random moments and check what the store reads afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "pyrane/core/event_loop.hpp"
#include "service/project/project_store.hpp"

using namespace talvo::project;
using namespace talvo::bloc::editor;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <interval-ms> [saves]\n", argv[0]);
        return 2;
    }
    const auto interval = std::chrono::milliseconds(std::atoi(argv[1]));
    const long saves = argc > 2 ? std::atol(argv[2]) : -1;
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};

    // About a megabyte to start with, a little more every time.
    std::vector<MediaItem> items;
    auto grow = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(items.size());
            items.push_back(MediaItem{.id = "added_" + n, .name = "clip " + n + std::string(40, 'x'),
                                      .path = "/media/recordings/clip_" + n + ".mp4"});
        }
    };
    grow(8000);
    for (long seq = 0; saves < 0 || seq < saves; ++seq) {
        ProjectSnapshot s;
        s.settings = s.settings.copyWith({.name = "seq " + std::to_string(seq)});
        s.assets = std::make_shared<const std::vector<MediaItem>>(items);
        auto saving = ProjectStore::save(std::move(s));
        if (!loop.runUntil([&] { return saving.done(); }, std::chrono::minutes(1))) return 1;
        std::printf("%ld\n", seq);
        std::fflush(stdout);
        grow(200);
        std::this_thread::sleep_for(interval);
    }
    return 0;
}
