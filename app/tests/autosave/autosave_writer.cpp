// Writes ever-growing project snapshots through ProjectStore::save every <interval-ms> and prints
// the sequence number of each completed save on its own line; the project is named "<label> <n>".
// After [saves] saves it stays, holding its copy, until killed.
// The recovery tests kill it at random moments and check what the store reads afterwards. With
// "restore" it is a session that starts: it prints the name of the copy it restored ("none") and
// its file, then stays until killed, holding that copy.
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
        std::fprintf(stderr, "usage: %s <interval-ms> [saves] [label] | restore\n", argv[0]);
        return 2;
    }
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    if (std::string(argv[1]) == "restore") {
        auto loading = ProjectStore::load();
        if (!loop.runUntil([&] { return loading.done(); }, std::chrono::minutes(1))) return 1;
        auto loaded = loading.result();
        std::printf("%s\t%s\n", loaded ? loaded->settings.name.c_str() : "none",
                    ProjectStore::recoveryFile().value_or("").filename().c_str());
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const auto interval = std::chrono::milliseconds(std::atoi(argv[1]));
    const long saves = argc > 2 ? std::atol(argv[2]) : -1;
    const std::string label = argc > 3 ? argv[3] : "seq";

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
        s.settings = s.settings.copyWith({.name = label + " " + std::to_string(seq)});
        s.assets = std::make_shared<const std::vector<MediaItem>>(items);
        auto saving = ProjectStore::save(std::move(s));
        if (!loop.runUntil([&] { return saving.done(); }, std::chrono::minutes(1))) return 1;
        std::printf("%ld\n", seq);
        std::fflush(stdout);
        grow(200);
        std::this_thread::sleep_for(interval);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
