// The waveform peaks of one long recording through the analysis exports: imported, requested,
// and the shape polled until it is ready, with the host library's cache in a fresh folder.
// Prints the seconds of the import and of the analysis, and the analysis's multiple of real time.
//
//   te_source_peaks <media folder> <file in it> <libtalvo_host.so> <cache folder> <seconds of sound>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "te_engine.h"
#include "timeline_19s.hpp"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <media folder> <file> <libtalvo_host.so> <cache folder> <seconds>\n", argv[0]);
    return 2;
  }
  void* host = dlopen(argv[3], RTLD_NOW);
  if (!host) return std::fprintf(stderr, "%s\n", dlerror()), 1;
  auto declare = reinterpret_cast<int32_t (*)(const char*, const char*)>(dlsym(host, "talvo_host_declare_root"));
  auto media = reinterpret_cast<void (*)(TeMediaHost*)>(dlsym(host, "talvo_host_media_table"));
  auto cache_dir = reinterpret_cast<int32_t (*)(const char*)>(dlsym(host, "talvo_host_set_cache_dir"));
  auto cache_table = reinterpret_cast<void (*)(TeCacheHost*)>(dlsym(host, "talvo_host_cache_table"));
  declare("m0", argv[1]);
  if (cache_dir(argv[4]) != 1) return std::fprintf(stderr, "cache folder %s refused\n", argv[4]), 1;
  TeMediaHost table{};
  media(&table);
  TeCacheHost cache{};
  cache_table(&cache);

  TeProject* p = nullptr;
  te_project_new(16, 16, 1, 1, 48000, 1, &p);
  te_project_set_media(p, &table);
  te_project_set_cache(p, &cache);
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  const std::string at = nlohmann::json{{"kind", "rooted"}, {"root", "m0"}, {"path", argv[2]}}.dump();
  TeBytes out{};
  if (te_project_import(p, bench::u8(at), at.size(), nullptr, 0, &out) != TE_STATUS_OK)
    return std::fprintf(stderr, "import\n"), 1;
  const std::string id = bench::take(out);
  const auto t1 = clock::now();
  if (te_source_peaks_request(p, bench::u8(id), id.size()) != TE_STATUS_OK) return std::fprintf(stderr, "request\n"), 1;
  nlohmann::json shape;
  for (;;) {
    if (te_source_peaks_shape(p, bench::u8(id), id.size(), &out) != TE_STATUS_OK) return 1;
    shape = nlohmann::json::parse(bench::take(out));
    if (shape["state"] != "building") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto t2 = clock::now();
  if (shape["state"] != "ready") return std::fprintf(stderr, "peaks: %s\n", shape.dump().c_str()), 1;
  const double import_s = std::chrono::duration<double>(t1 - t0).count();
  const double peaks_s = std::chrono::duration<double>(t2 - t1).count();
  std::printf("import %.2f s; peaks %.2f s for %s s of sound (%.0fx real time); %s frames, %zu levels\n", import_s,
              peaks_s, argv[5], std::stod(argv[5]) / peaks_s, shape["frames"].dump().c_str(), shape["levels"].size());
  te_project_free(p);
  return 0;
}
