// Read and write of generated project documents, and describe answers on them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "te_io/document.hpp"
#include "te_io/mirror.hpp"

// Live heap bytes of the whole program, counted by the replaced global allocation functions below, and the
// highest value since the last reset. Every container of the engine allocates through operator new, so the
// peak above the level at the start of one measured call is that call's own peak heap use.
namespace heap {
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* take(std::size_t n, std::size_t align) {
  n = n ? n : 1;
  void* p = align <= alignof(std::max_align_t) ? std::malloc(n)
                                                : std::aligned_alloc(align, (n + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
  std::size_t size = malloc_usable_size(p);
  std::size_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return p;
}

void give(void* p) noexcept {
  if (!p) return;
  live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

// Peak heap bytes above the level at construction, for one measured call.
class Peak {
 public:
  Peak() : base_(live.load()) { peak.store(base_); }
  double mib() const { return static_cast<double>(peak.load() - base_) / 1048576.0; }

 private:
  std::size_t base_;
};
}  // namespace heap

namespace {

std::string ulid(const char* prefix, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string s = std::string(prefix) + "_01ARZ3NDEK";
  for (int i = 15; i >= 0; --i) s += i < 12 ? digits[(n >> (i * 5)) & 31] : '0';
  return s;
}

// A document with one sequence, `tracks` video tracks and `clips` clips on each.
std::string document(std::size_t tracks, std::size_t clips) {
  std::string d = R"({"format": "talvo.project", "schema": {"major": 1, "minor": 0}, "engine": "0.0.0",
  "generation": 0, "revision": 0, "seed": 0,
  "profile": {"size": {"width": 1920, "height": 1080}, "frame_rate": "25", "sample_rate": 48000,
              "workspace_policy": "ask",
              "delivery": {"primaries": "bt709", "transfer": "bt1886", "matrix": "bt709", "range": "limited"},
              "bus": ["front-left", "front-right"], "working_space": {"primaries": "bt709", "transfer": "linear"},
              "blend_space": "working", "units_frozen": false},
  "workspace_log": [], "generators": [], "analyses": [],
  "media_pool": [{"id": ")" + ulid("src", 1) + R"(", "content": "sha256:)" + std::string(64, 'a') + R"(",
     "parts": [{"root": "project", "path": "a.mov"}], "summary": {"duration": {"ticks": 1000000, "rate": "25"}},
     "label": "", "version": 0, "locality": "unrestricted", "overrides": {"desqueeze": "1", "channels": []}}],
  "sequences": [{"id": ")" + ulid("seq", 1) + R"(", "name": "S", "version": 0, "markers": [],
     "master_gain": {"static": 1}, "tracks": [)";
  std::size_t clip_no = 0;
  for (std::size_t t = 0; t < tracks; ++t) {
    d += (t ? "," : "") + std::string(R"({"id": ")") + ulid("trk", t) +
         R"(", "kind": "video", "channels": ["front-left"], "name": "V", "blend": "normal",
         "opacity": {"static": 1}, "muted": false, "locked": false, "solo": false, "version": 0, "effects": [], "clips": [)";
    for (std::size_t c = 0; c < clips; ++c) {
      d += (c ? "," : "") + std::string(R"({"id": ")") + ulid("clp", ++clip_no) + R"(", "source": {"source": ")" +
           ulid("src", 1) + R"("}, "timeline": {"start": {"ticks": )" + std::to_string(c * 10) +
           R"(, "rate": "25"}, "duration": {"ticks": 10, "rate": "25"}},
           "source_range": {"start": {"ticks": 0, "rate": "25"}, "duration": {"ticks": 10, "rate": "25"}},
           "time_map": {"constant": "1"}, "opacity": {"curve": [{"at": {"ticks": 0, "rate": "25"}, "interp": "linear", "value": 0},
           {"at": {"ticks": 5, "rate": "25"}, "interp": "smooth", "value": 1}]}, "gain": {"static": 1}, "label": "klip",
           "effects": [{"id": ")" + ulid("efx", clip_no) + R"(", "kind": "talvo.blur", "effect_version": 1, "enabled": true,
           "version": 0, "params": [{"name": "radius", "value": {"static": {"scalar": 2}}}]}], "version": 0})";
    }
    d += "]}";
  }
  return d + "]}]}";
}

// Peak heap of one call of `op`, outside the timed loop, reported in MiB.
template <class Op>
void report_peak(benchmark::State& state, Op op) {
  heap::Peak p;
  op();
  state.counters["peak_MiB"] = p.mib();
}

void BM_Read(benchmark::State& state) {
  auto text = document(4, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = te_io::document::read_project(text, te_io::document::LoadPolicy::defaults());
    if (!r) {
      state.SkipWithError(te_io::error::debug(r.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  // The loaded project is still alive at the end of the call, so the peak covers it and the parse.
  report_peak(state, [&] {
    benchmark::DoNotOptimize(te_io::document::read_project(text, te_io::document::LoadPolicy::defaults()));
  });
}

void BM_Write(benchmark::State& state) {
  auto loaded = te_io::document::read_project(document(4, static_cast<std::size_t>(state.range(0))),
                                              te_io::document::LoadPolicy::defaults());
  if (!loaded) {
    state.SkipWithError(te_io::error::debug(loaded.error()).c_str());
    return;
  }
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = te_io::document::project_to_bytes(loaded->project, 1, std::nullopt);
    if (!bytes) {
      state.SkipWithError(te_io::error::debug(bytes.error()).c_str());
      break;
    }
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["bytes"] = static_cast<double>(size);
  report_peak(state, [&] { benchmark::DoNotOptimize(te_io::document::project_to_bytes(loaded->project, 1, std::nullopt)); });
}

void BM_DescribeClip(benchmark::State& state) {
  auto loaded = te_io::document::read_project(document(4, static_cast<std::size_t>(state.range(0))),
                                              te_io::document::LoadPolicy::defaults());
  if (!loaded) {
    state.SkipWithError(te_io::error::debug(loaded.error()).c_str());
    return;
  }
  auto ask = te_io::mirror::read_ask(R"({"clip": ")" + ulid("clp", 1) + R"("})");
  for (auto _ : state) {
    benchmark::DoNotOptimize(te_io::mirror::describe(loaded->project, *ask));
  }
}

void BM_DescribeOverview(benchmark::State& state) {
  auto loaded = te_io::document::read_project(document(4, static_cast<std::size_t>(state.range(0))),
                                              te_io::document::LoadPolicy::defaults());
  if (!loaded) {
    state.SkipWithError(te_io::error::debug(loaded.error()).c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(te_io::mirror::describe(loaded->project, te_io::mirror::Ask(te_io::mirror::ask::Whole{})));
  }
  report_peak(state, [&] {
    benchmark::DoNotOptimize(te_io::mirror::describe(loaded->project, te_io::mirror::Ask(te_io::mirror::ask::Whole{})));
  });
}

// One track of many clips described whole (arg 0), as its own members and clip count (1), and with a
// page of 100 of its clips from the middle (2).
void BM_DescribeTrack(benchmark::State& state) {
  const auto clips = static_cast<std::size_t>(state.range(0));
  auto loaded = te_io::document::read_project(document(1, clips), te_io::document::LoadPolicy::defaults());
  if (!loaded) {
    state.SkipWithError(te_io::error::debug(loaded.error()).c_str());
    return;
  }
  const auto track = loaded->project.sequences[0].tracks[0].id;
  const te_io::mirror::Ask ask = state.range(1) == 0 ? te_io::mirror::Ask(te_io::mirror::ask::Track{track})
                                 : state.range(1) == 1 ? te_io::mirror::Ask(te_io::mirror::ask::TrackPart{track, 0, 0})
                                                       : te_io::mirror::Ask(te_io::mirror::ask::TrackPart{track, clips / 2, 100});
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = te_io::mirror::describe(loaded->project, ask);
    bytes = answer && *answer ? (*answer)->size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024.0;
}

}  // namespace

void* operator new(std::size_t n) { return heap::take(n, 0); }
void* operator new[](std::size_t n) { return heap::take(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return heap::take(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return heap::take(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return heap::take(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return heap::take(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::give(p); }
void operator delete(void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::give(p); }

// Documents from about 27 KiB to about 63 MiB (just below the reader's limit). The writer indents, so its
// output is larger than the generated text: 7000 clips a track write about 62 MiB.
// Timings swing by two to four times with the C library giving freed memory back between iterations (and
// faulting it in again); GLIBC_TUNABLES=glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=1073741824
// holds the heap still and shows the codec's own cost.
BENCHMARK(BM_Read)->RangeMultiplier(8)->Range(8, 4096)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->RangeMultiplier(8)->Range(8, 4096)->Arg(7000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescribeClip)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescribeOverview)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescribeTrack)->Args({80000, 0})->Args({80000, 1})->Args({80000, 2})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
