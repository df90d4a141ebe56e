// One export of the 19 s 1080p30 timeline through te_render_start into the host library's sink,
// followed by polling as the application does. Run by te_export_peers.sh, which times it beside
// other programs making the same file.
//
//   te_render_export <media folder> <libtalvo_host.so> <output file> <render options JSON> [W H FRAMES]
//
// W H FRAMES give the project's picture size and each clip's length (3840 2160 90 for the 4K run).

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "te_engine.h"
#include "timeline_19s.hpp"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <media folder> <libtalvo_host.so> <output file> <options> [W H FRAMES]\n", argv[0]);
    return 2;
  }
  void* host = dlopen(argv[2], RTLD_NOW);
  if (!host) return std::fprintf(stderr, "%s\n", dlerror()), 1;
  auto declare = reinterpret_cast<int32_t (*)(const char*, const char*)>(dlsym(host, "talvo_host_declare_root"));
  auto media = reinterpret_cast<void (*)(TeMediaHost*)>(dlsym(host, "talvo_host_media_table"));
  auto sink_open = reinterpret_cast<int32_t (*)(const char*)>(dlsym(host, "talvo_host_sink_open"));
  auto sink_close = reinterpret_cast<int32_t (*)()>(dlsym(host, "talvo_host_sink_close"));
  auto sink_table = reinterpret_cast<void (*)(TeMediaSink*)>(dlsym(host, "talvo_host_sink_table"));
  declare("m0", argv[1]);
  TeMediaHost table{};
  media(&table);
  bench::Shape shape;
  if (argc >= 8) shape = {std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])};
  TeProject* p = bench::two_clip_timeline(table, "a.webm", "b.webm", shape);
  if (!p) return 1;

  if (sink_open(argv[3]) != 1) return std::fprintf(stderr, "cannot open %s\n", argv[3]), 1;
  TeMediaSink sink{};
  sink_table(&sink);
  const std::string options = argv[4];
  std::uint64_t ticket = 0;
  if (te_render_start(p, bench::u8(options), options.size(), &sink, &ticket) != TE_STATUS_OK) {
    TeError e{};
    te_last_error(&e);
    return std::fprintf(stderr, "start: %.*s\n", int(e.message.len), e.message.data), 1;
  }
  TeEvent event{};
  for (;;) {
    if (te_job_next_event(ticket, &event) != TE_STATUS_OK) return 1;
    if (event.kind >= TE_EVENT_KIND_FINISHED) break;
    if (event.kind == TE_EVENT_KIND_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool finished = event.kind == TE_EVENT_KIND_FINISHED;
  if (!finished)
    std::fprintf(stderr, "render: status %u detail %u value %lu: %.*s\n", event.status, event.detail,
                 static_cast<unsigned long>(event.value), int(event.message.len), event.message.data);
  te_job_release(ticket);
  sink_close();
  te_project_free(p);
  return finished ? 0 : 1;
}
