// Real-time preview: a 19 s 1080p30 timeline of two 10 s clips, the second on the upper track
// from 9 s with a 1 s dissolve from underneath, played to the end at 1/1 while the caller polls
// every 2 ms and returns each picture at once. Prints due frames, on-time pictures, late events,
// the due frames never presented and where they fall, the share of the cores the process kept
// busy and the pre-roll (from the play asked for to the transport's move to playing). Run by
// te_preview_realtime.sh under taskset.
//
//   te_preview_realtime <media folder> <libtalvo_host.so> [paced | play <first> <second> | copy | order |
//                       seek <first> <second>]
// "paced": sound through a scripted device that takes one period per period of wall time;
// "play": the timeline over the files <first> and <second>, without a device;
// "copy": prints the milliseconds of one te_frame_copy at 1080p on a warm graph instead;
// "order": every frame in order through te_frame_copy, wall and CPU milliseconds a frame;
// "seek": the timeline over the files <first> and <second>: wall and processor milliseconds from
// open to the first picture, then from each of seven paused seeks to its frame's picture (one
// line per seek: frame, wall and processor milliseconds, for the script to set beside other programs).

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "te_audio_out/alsa.hpp"
#include "te_engine.h"
#include "te_ffi/preview.hpp"
#include "timeline_19s.hpp"

using nlohmann::json;
using bench::take;
using bench::u8;
using namespace std::chrono_literals;

namespace {

// A device that takes one period per period of wall time, like a sound card.
std::optional<te_audio_out::sys::Alsa> paced_table() {
  te_audio_out::sys::Alsa a{};
  static int pcm;
  a.pcm_open = [](snd_pcm_t** p, const char*, snd_pcm_stream_t, int) { *p = reinterpret_cast<snd_pcm_t*>(&pcm); return 0; };
  a.pcm_set_params = [](snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned, unsigned, int, unsigned) { return 0; };
  a.pcm_get_params = [](snd_pcm_t*, snd_pcm_uframes_t* buffer, snd_pcm_uframes_t* period) {
    *buffer = 2880;
    *period = 960;
    return 0;
  };
  a.pcm_writei = [](snd_pcm_t*, const void*, snd_pcm_uframes_t size) -> snd_pcm_sframes_t {
    static auto next = std::chrono::steady_clock::now();
    next += std::chrono::microseconds(size * 1000000 / 48000);
    std::this_thread::sleep_until(next);
    return static_cast<snd_pcm_sframes_t>(size);
  };
  a.pcm_recover = [](snd_pcm_t*, int e, int) { return e; };
  a.pcm_prepare = [](snd_pcm_t*) { return 0; };
  a.pcm_drop = [](snd_pcm_t*) { return 0; };
  a.pcm_close = [](snd_pcm_t*) { return 0; };
  a.pcm_name = [](snd_pcm_t*) { return "paced"; };
  a.strerror = [](int) -> const char* { return "?"; };
  return a;
}

// Milliseconds of processor time of the whole process, every thread.
double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <media folder> <libtalvo_host.so> [paced | copy | order | seek <first> <second>]\n",
                 argv[0]);
    return 2;
  }
  const bool paced = argc > 3 && std::string(argv[3]) == "paced";
  void* host = dlopen(argv[2], RTLD_NOW);
  if (!host) return std::fprintf(stderr, "%s\n", dlerror()), 1;
  auto declare = reinterpret_cast<int32_t (*)(const char*, const char*)>(dlsym(host, "talvo_host_declare_root"));
  auto media = reinterpret_cast<void (*)(TeMediaHost*)>(dlsym(host, "talvo_host_media_table"));
  declare("m0", argv[1]);
  TeMediaHost table{};
  media(&table);

  static const auto device_table = paced_table();
  te_ffi::preview::Seams seams;
  seams.opener = [&](std::uint32_t rate, te_types::channels::ChannelLayout layout, std::chrono::nanoseconds latency)
      -> std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> {
    if (!paced) return std::unexpected(te_audio_out::error::OutputError(te_audio_out::error::Unavailable{"bez dźwięku"}));
    auto d = te_audio_out::alsa::AlsaDevice::open_with(device_table, rate, layout, latency);
    if (!d) return std::unexpected(d.error());
    return std::unique_ptr<te_audio_out::device::AudioDevice>(std::move(*d));
  };
  te_ffi::preview::install(seams);

  const bool seeking = argc > 5 && std::string(argv[3]) == "seek";
  const bool files = argc > 5 && (seeking || std::string(argv[3]) == "play");
  TeProject* p = files ? bench::two_clip_timeline(table, argv[4], argv[5]) : bench::two_clip_timeline(table);
  if (!p) return 1;

  if (seeking) {
    // Paused seeks far from each other, none continuing the previous decode; 285 is in the dissolve.
    const std::int64_t targets[] = {200, 47, 410, 285, 133, 520, 77};
    const auto since = [](auto t0) { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
    const auto t0 = std::chrono::steady_clock::now();
    const double open_used = cpu_ms();
    TePreview* s = nullptr;
    if (te_preview_open(p, 0, nullptr, 0, &s) != TE_STATUS_OK) return std::fprintf(stderr, "open\n"), 1;
    // Waits for the picture of `frame` (any picture when negative), returning the others.
    const auto picture_of = [&](std::int64_t frame) {
      const auto begun = std::chrono::steady_clock::now();
      for (;;) {
        TePresented got{};
        if (te_preview_next_frame(s, &got) == TE_STATUS_OK && got.frame.data) {
          const bool wanted = frame < 0 || got.frame.time.value == frame;
          te_preview_release_frame(s, got.token);
          if (wanted) return true;
        } else {
          std::this_thread::sleep_for(500us);
        }
        if (std::chrono::steady_clock::now() - begun > 30s) return false;
      }
    };
    if (!picture_of(-1)) return std::fprintf(stderr, "no first picture\n"), 1;
    std::printf("open %.1f %.1f\n", since(t0), cpu_ms() - open_used);
    for (const std::int64_t frame : targets) {
      // The middle of the frame's span of samples (1600 a frame at 48 kHz and 30 frames a second).
      const std::string seek = R"({"seek":{"sample":)" + std::to_string(frame * 1600 + 800) + "}}";
      const auto at = std::chrono::steady_clock::now();
      const double used = cpu_ms();
      te_preview_transport(s, u8(seek), seek.size());
      if (!picture_of(frame)) return std::fprintf(stderr, "no picture of frame %ld\n", long(frame)), 1;
      std::printf("seek %ld %.1f %.1f\n", long(frame), since(at), cpu_ms() - used);
    }
    te_preview_close(s);
    te_project_free(p);
    return 0;
  }

  if (argc > 3 && std::string(argv[3]) == "copy") {
    // Single frames at 1080p on a warm graph: 20 times spread over the first clip.
    std::vector<std::uint8_t> pixels(1920 * 4 * 1080);
    TeFrame f{};
    te_frame_copy(p, 0, TeTime{0, 1, 30}, pixels.data(), pixels.size(), &f);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
      if (te_frame_copy(p, 0, TeTime{13 * i, 1, 30}, pixels.data(), pixels.size(), &f) != TE_STATUS_OK) return 1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 20;
    std::printf("%.2f\n", ms);
    return 0;
  }
  if (argc > 3 && std::string(argv[3]) == "order") {
    // Every frame of the timeline in order, as the picture thread renders them when it keeps up:
    // wall and CPU milliseconds a frame without the real-time pacing, and the slowest stretch,
    // the dissolve (frames 270 to 299), on its own.
    std::vector<std::uint8_t> pixels(1920 * 4 * 1080);
    TeFrame f{};
    te_frame_copy(p, 0, TeTime{0, 1, 30}, pixels.data(), pixels.size(), &f);
    double wall[2] = {0, 0}, used[2] = {0, 0}, worst = 0;
    for (int i = 0; i < 570; ++i) {
      const double c = cpu_ms();
      const auto t = std::chrono::steady_clock::now();
      if (te_frame_copy(p, 0, TeTime{i, 1, 30}, pixels.data(), pixels.size(), &f) != TE_STATUS_OK) return 1;
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
      const int k = i >= 270 && i < 300;
      wall[k] += ms;
      used[k] += cpu_ms() - c;
      if (k) worst = std::max(worst, ms);
    }
    std::printf("in order: %.2f ms wall, %.2f ms CPU a frame outside the dissolve; in it %.2f ms wall (slowest %.1f), "
                "%.2f ms CPU (real time 33.3 ms)\n",
                wall[0] / 540, used[0] / 540, wall[1] / 30, worst, used[1] / 30);
    return 0;
  }
  TePreview* s = nullptr;
  if (te_preview_open(p, 0, nullptr, 0, &s) != TE_STATUS_OK) return std::fprintf(stderr, "open\n"), 1;
  ::TeBytes d{};
  te_preview_describe(s, &d);
  const json description = json::parse(take(d));
  const std::int64_t due = description["frames"];
  // Warm the graph on the first picture, then play.
  TePresented got{};
  while (te_preview_next_frame(s, &got) == TE_STATUS_OK && !got.frame.data) std::this_thread::sleep_for(1ms);
  const std::int64_t first = got.frame.time.value;
  te_preview_release_frame(s, got.token);
  const std::string play = R"({"play":{}})";
  const auto asked = std::chrono::steady_clock::now();
  const double cpu_before = cpu_ms();
  te_preview_transport(s, u8(play), play.size());
  std::set<std::int64_t> presented{first};
  long on_time = 0, late = 0;
  std::optional<double> preroll;
  const auto count = [&] {
    TeBytes e{};
    te_preview_next_event(s, &e);
    for (const auto& ev : json::parse(take(e))) {
      if (ev["kind"] == "frame") ++on_time;
      if (ev["kind"] == "late") ++late;
      if (!preroll && ev["kind"] == "move" && ev["to"] == "playing")
        preroll = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(2ms);
    while (te_preview_next_frame(s, &got) == TE_STATUS_OK && got.frame.data) {
      presented.insert(got.frame.time.value);
      te_preview_release_frame(s, got.token);
    }
    count();
    TeTime at{};
    te_preview_position(s, &at);
    if (at.value >= due - 1 && std::chrono::steady_clock::now() - start > 19s) break;
    if (std::chrono::steady_clock::now() - start > 40s) break;
  }
  // The last frame's picture may come out just after the playhead reached it.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(2ms);
    while (te_preview_next_frame(s, &got) == TE_STATUS_OK && got.frame.data) {
      presented.insert(got.frame.time.value);
      te_preview_release_frame(s, got.token);
    }
  }
  count();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  long missing = 0;
  std::string where;
  for (std::int64_t i = 0; i < due; ++i) {
    if (presented.contains(i)) continue;
    ++missing;
    // Runs of missing frames as first-last.
    if (i > 0 && !presented.contains(i - 1)) {
      const auto dash = where.rfind('-'), comma = where.rfind(',');
      if (dash != std::string::npos && (comma == std::string::npos || dash > comma)) where.resize(dash);
      where += "-" + std::to_string(i);
    } else {
      where += (where.empty() ? "" : ",") + std::to_string(i);
    }
  }
  std::printf("%s: due %ld, on time %ld, late %ld, never presented %ld (%s), late+missing %.2f%% of due; "
              "cores busy %.2f of %d; pre-roll %.0f ms; sound: %s\n",
              paced ? "paced device" : "no device", long(due), on_time, late, missing, where.empty() ? "none" : where.c_str(),
              100.0 * double(late + missing) / double(due), (cpu_ms() - cpu_before) / wall, cores, preroll.value_or(-1),
              description["sound"].dump().c_str());
  // A paused session waits in 2 ms steps: its threads' share of one core over five seconds.
  const std::string pause = R"({"pause":{}})";
  te_preview_transport(s, u8(pause), pause.size());
  std::this_thread::sleep_for(200ms);
  // Seconds of CPU of the session's own threads, from /proc/self/task (clock ticks).
  const auto cpu = [] {
    double ticks = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(t.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (!name.starts_with("te-preview")) continue;
      std::ifstream stat(t.path() / "stat");
      std::string line;
      std::getline(stat, line);
      std::istringstream fields(line.substr(line.rfind(')') + 2));
      std::string f;
      for (int i = 3; i <= 15; ++i) {
        fields >> f;
        if (i >= 14) ticks += std::stod(f);
      }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
  };
  const double before = cpu();
  std::this_thread::sleep_for(5s);
  rusage peak{};
  getrusage(RUSAGE_SELF, &peak);
  std::printf("paused: the session threads used %.2f%% of one core; peak RSS of the 1080p session: %ld MiB\n", (cpu() - before) / 5.0 * 100.0,
              peak.ru_maxrss / 1024);
  te_preview_close(s);
  te_project_free(p);
  return 0;
}
