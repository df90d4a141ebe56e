// The engine's C interface: edit batches of growing size, describe, and the dry run
// on a large project; one-clip edits, describe, view events, save and load at 1,000, 10,000 and
// 100,000 clips on one track and on ten, each also shown as a ratio to its 1,000-clip figure; and a
// soak of many moves with the journal synced as a host would, reporting what each edit keeps.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "te_engine.h"

namespace {

const std::uint8_t* u8(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::string mint(std::string_view kind) {
  TeBytes out{};
  te_id_new(u8(kind), kind.size(), &out);
  std::string id(reinterpret_cast<const char*>(out.data), out.len);
  te_bytes_free(&out);
  return id;
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

struct Ids {
  std::string seq = mint("sequence"), trk = mint("track"), gen = mint("generator");
};

std::string setup(const Ids& ids) {
  return "[" R"({"AddSequence": {"sequence": {"id": )" + q(ids.seq) +
         R"(, "markers": [], "master_gain": {"static": 1.0}, "name": "S", "tracks": [], "version": 0}}},)"
         R"({"AddTrack": {"index": 0, "sequence": )" + q(ids.seq) +
         R"(, "track": {"blend": "normal", "channels": ["front-left"], "clips": [], "effects": [], "id": )" + q(ids.trk) +
         R"(, "kind": "video", "locked": false, "matte": null, "muted": false, "name": "V", "opacity": {"static": 1.0}, "solo": false, "version": 0}}},)"
         R"({"AddGenerator": {"generator": {"generator_version": 1, "id": )" + q(ids.gen) +
         R"(, "kind": "talvo.generator.timecode", "params": [], "version": 0}}}])";
}

std::string insert(const Ids& ids, const std::string& clip, long start) {
  const std::string r = R"({"duration": {"rate": "25", "ticks": 10}, "start": {"rate": "25", "ticks": 0}})";
  return R"({"InsertClip": {"clip": {"effects": [], "gain": {"static": 1.0}, "id": )" + q(clip) +
         R"(, "label": "", "mask": null, "opacity": {"static": 1.0}, "pitch_preserve": false, "source": {"generator": )" +
         q(ids.gen) + R"(}, "source_range": )" + r + R"(, "time_map": {"constant": "1"}, "timeline": {"duration": {"rate": "25", "ticks": 10}, "start": {"rate": "25", "ticks": )" +
         std::to_string(start) + R"(}}, "transition": null, "version": 0}, "track": )" + q(ids.trk) + "}}";
}

std::string clips(const Ids& ids, long n, long first, std::string* last = nullptr) {
  std::string batch = "[";
  for (long i = 0; i < n; ++i) {
    std::string id = mint("clip");
    if (i) batch += ",";
    batch += insert(ids, id, (first + i) * 10);
    if (last) *last = id;
  }
  return batch + "]";
}

TeProject* project_with(const Ids& ids) {
  TeProject* p = nullptr;
  te_project_new(1920, 1080, 25, 1, 48000, 1, &p);
  std::string s = setup(ids);
  TeBytes out{};
  te_project_apply(p, u8(s), s.size(), &out);
  te_bytes_free(&out);
  return p;
}

// Small commands, so that 10000 of them stay inside the 4 MiB batch limit.
std::string renames(const Ids& ids, long n) {
  std::string batch = "[";
  for (long i = 0; i < n; ++i) {
    if (i) batch += ",";
    batch += R"({"SetTrackName": {"name": "V)" + std::to_string(i) + R"(", "track": )" + q(ids.trk) + "}}";
  }
  return batch + "]";
}

TeStatus run_batch(TeProject* p, const std::string& batch) {
  TeBytes out{};
  TeStatus status = te_project_apply(p, u8(batch), batch.size(), &out);
  te_bytes_free(&out);
  return status;
}

void BM_Apply(benchmark::State& state) {
  Ids ids;
  const std::string batch = renames(ids, state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TeProject* p = project_with(ids);
    state.ResumeTiming();
    TeStatus status = run_batch(p, batch);
    state.PauseTiming();
    if (status != TE_STATUS_OK) state.SkipWithError("batch refused");
    te_project_free(p);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Apply)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct Large {
  Ids ids;
  std::string last;
  TeProject* p = nullptr;
  Large() {
    p = project_with(ids);
    for (long part = 0; part < 10 && ok; ++part) ok = run_batch(p, clips(ids, 1000, part * 1000, &last)) == TE_STATUS_OK;
  }
  bool ok = true;
  static Large& get() {
    static Large large;
    return large;
  }
};

void BM_DescribeClip(benchmark::State& state) {
  Large& large = Large::get();
  if (!large.ok) state.SkipWithError("project not built");
  const std::string ask = R"({"clip": )" + q(large.last) + "}";
  for (auto _ : state) {
    TeBytes out{};
    benchmark::DoNotOptimize(te_project_describe(large.p, u8(ask), ask.size(), &out));
    te_bytes_free(&out);
  }
}
BENCHMARK(BM_DescribeClip)->Unit(benchmark::kMicrosecond);

void BM_CheckOnLargeProject(benchmark::State& state) {
  Large& large = Large::get();
  if (!large.ok) state.SkipWithError("project not built");
  const std::string batch = clips(large.ids, 1, 20000);
  for (auto _ : state) {
    TeBytes out{};
    benchmark::DoNotOptimize(te_project_check(large.p, u8(batch), batch.size(), &out));
    te_bytes_free(&out);
  }
}
BENCHMARK(BM_CheckOnLargeProject)->Unit(benchmark::kMillisecond);

// ---- growth with the project's size ----

std::string track_json(const std::string& id) {
  return R"({"blend": "normal", "channels": ["front-left"], "clips": [], "effects": [], "id": )" + q(id) +
         R"(, "kind": "video", "locked": false, "matte": null, "muted": false, "name": "V", "opacity": {"static": 1.0}, "solo": false, "version": 0})";
}

std::string clip_json(const std::string& id, const std::string& gen, long start) {
  const std::string r = R"({"duration": {"rate": "25", "ticks": 10}, "start": {"rate": "25", "ticks": 0}})";
  return R"({"effects": [], "gain": {"static": 1.0}, "id": )" + q(id) +
         R"(, "label": "", "mask": null, "opacity": {"static": 1.0}, "pitch_preserve": false, "source": {"generator": )" +
         q(gen) + R"(}, "source_range": )" + r +
         R"(, "time_map": {"constant": "1"}, "timeline": {"duration": {"rate": "25", "ticks": 10}, "start": {"rate": "25", "ticks": )" +
         std::to_string(start) + R"(}}, "transition": null, "version": 0})";
}

std::string at(long ticks) { return R"({"rate": "25", "ticks": )" + std::to_string(ticks) + "}"; }

// Clips of 10 frames every 20 frames, spread evenly over the tracks, so a clip can move by 5 frames
// inside its own gap and a split at 5 frames into it always lands inside.
struct Scaled {
  std::string seq = mint("sequence"), gen = mint("generator");
  std::vector<std::string> tracks;
  std::vector<std::string> clips;  // clips[i] sits on tracks[i % tracks.size()] at (i / tracks.size()) * 20
  TeProject* p = nullptr;
  bool ok = true;

  Scaled(long n, long n_tracks) {
    for (long t = 0; t < n_tracks; ++t) tracks.push_back(mint("track"));
    std::string s = "[" R"({"AddSequence": {"sequence": {"id": )" + q(seq) +
                    R"(, "markers": [], "master_gain": {"static": 1.0}, "name": "S", "tracks": [], "version": 0}}},)"
                    R"({"AddGenerator": {"generator": {"generator_version": 1, "id": )" + q(gen) +
                    R"(, "kind": "talvo.generator.timecode", "params": [], "version": 0}}})";
    for (long t = 0; t < n_tracks; ++t) {
      s += R"(,{"AddTrack": {"index": )" + std::to_string(t) + R"(, "sequence": )" + q(seq) + R"(, "track": )" +
           track_json(tracks[t]) + "}}";
    }
    te_project_new(1920, 1080, 25, 1, 48000, 1, &p);
    ok = run_batch(p, s + "]") == TE_STATUS_OK;
    for (long i = 0; i < n; ++i) clips.push_back(mint("clip"));
    for (long first = 0; first < n && ok; first += 2000) {
      std::string batch = "[";
      for (long i = first; i < std::min(n, first + 2000); ++i) {
        if (i > first) batch += ",";
        batch += R"({"InsertClip": {"clip": )" + clip_json(clips[i], gen, start_of(i)) + R"(, "track": )" +
                 q(track_of(i)) + "}}";
      }
      ok = run_batch(p, batch + "]") == TE_STATUS_OK;
    }
    sync();
  }
  ~Scaled() { te_project_free(p); }
  long start_of(long i) const { return (i / static_cast<long>(tracks.size())) * 20; }
  const std::string& track_of(long i) const { return tracks[i % tracks.size()]; }
  std::string move(long i, long offset) const {
    return R"([{"MoveClip": {"clip": )" + q(clips[i]) + R"(, "to_start": )" + at(start_of(i) + offset) +
           R"(, "to_track": )" + q(track_of(i)) + "}}]";
  }
  std::string split(long i, const std::string& right) const {
    return R"([{"SplitClip": {"at": )" + at(start_of(i) + 5) + R"(, "clip": )" + q(clips[i]) + R"(, "right": )" +
           q(right) + "}}]";
  }
  // Hands the journal to a pretend store and releases it, as a host does between edits.
  void sync() const {
    TeBytes out{};
    std::uint64_t through = 0;
    if (te_project_journal_append(p, &out, &through) == TE_STATUS_OK) te_project_journal_sync(p, through);
    te_bytes_free(&out);
  }
  void drop(TeStatus (*step)(TeProject*, TeBytes*)) const {
    TeBytes out{};
    step(p, &out);
    te_bytes_free(&out);
  }

  static Scaled& get(long n, long n_tracks) {
    static std::map<std::pair<long, long>, std::unique_ptr<Scaled>> made;
    auto& slot = made[{n, n_tracks}];
    if (!slot) slot = std::make_unique<Scaled>(n, n_tracks);
    return *slot;
  }
};

Scaled& scaled(benchmark::State& state) {
  Scaled& s = Scaled::get(state.range(0), state.range(1));
  if (!s.ok) state.SkipWithError("project not built");
  return s;
}

// The clip in the middle of the project, on a middle track.
long middle(const Scaled& s) { return static_cast<long>(s.clips.size()) / 2; }

void BM_ScaleMove(benchmark::State& state) {
  Scaled& s = scaled(state);
  const long i = middle(s);
  const std::string there = s.move(i, 5), back = s.move(i, 0);
  long k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(run_batch(s.p, (k++ & 1) ? back : there));
  if (k & 1) run_batch(s.p, back);
  s.sync();
}

// A track at the clip limit takes no split: its last clip is taken out first (and put back after), so that
// the figure is a split's and not a refusal's followed by an undo of the project's build.
void BM_ScaleSplit(benchmark::State& state) {
  Scaled& s = scaled(state);
  const std::string last = s.clips.back();
  const bool full = static_cast<long>(s.clips.size()) / static_cast<long>(s.tracks.size()) >= 100000;
  if (full && run_batch(s.p, R"([{"RemoveClip": {"clip": )" + q(last) + "}}]") != TE_STATUS_OK) {
    state.SkipWithError("room not made");
  }
  const std::string cut = s.split(middle(s), mint("clip"));
  for (auto _ : state) {
    if (run_batch(s.p, cut) != TE_STATUS_OK) {
      state.SkipWithError("split refused");
      break;
    }
    state.PauseTiming();
    s.drop(te_project_undo);
    state.ResumeTiming();
  }
  if (full) s.drop(te_project_undo);
  s.sync();
}

void BM_ScaleUndo(benchmark::State& state) {
  Scaled& s = scaled(state);
  const std::string there = s.move(middle(s), 5);
  for (auto _ : state) {
    state.PauseTiming();
    run_batch(s.p, there);
    state.ResumeTiming();
    s.drop(te_project_undo);
  }
  s.sync();
}

void BM_ScaleDescribeClip(benchmark::State& state) {
  Scaled& s = scaled(state);
  // Right after an edit of the same track, when any index the edit invalidated would show.
  run_batch(s.p, s.move(middle(s), 5));
  s.drop(te_project_undo);
  const std::string ask = R"({"clip": )" + q(s.clips[middle(s) + 1]) + "}";
  for (auto _ : state) {
    TeBytes out{};
    benchmark::DoNotOptimize(te_project_describe(s.p, u8(ask), ask.size(), &out));
    te_bytes_free(&out);
  }
  s.sync();
}

// The track of the middle clip, right after an edit of it: its answer holds every clip of the track
// (the project's clips over its tracks), so "per_clip" is the figure that stays flat.
void BM_ScaleDescribeTrack(benchmark::State& state) {
  Scaled& s = scaled(state);
  run_batch(s.p, s.move(middle(s), 5));
  s.drop(te_project_undo);
  const std::string ask = R"({"track": )" + q(s.track_of(middle(s))) + "}";
  std::size_t bytes = 0;
  for (auto _ : state) {
    TeBytes out{};
    benchmark::DoNotOptimize(te_project_describe(s.p, u8(ask), ask.size(), &out));
    bytes = out.len;
    te_bytes_free(&out);
  }
  const double per_track = static_cast<double>(s.clips.size()) / static_cast<double>(s.tracks.size());
  state.counters["per_clip"] = benchmark::Counter(per_track * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
  s.sync();
}

void BM_ScaleViewEvents(benchmark::State& state) {
  Scaled& s = scaled(state);
  const long i = middle(s);
  const std::string there = s.move(i, 5), back = s.move(i, 0);
  long k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run_batch(s.p, (k++ & 1) ? back : there);
    state.ResumeTiming();
    s.drop(te_project_view_events);
  }
  if (k & 1) run_batch(s.p, back);
  s.sync();
}

// The fastest of `times` runs: one cold first run (fresh pages, cold caches) would otherwise make the
// reference slow at 1,000 clips and the ratio flatter us there.
template <class F>
double seconds_per(F&& f, int times) {
  double best = 0;
  for (int i = 0; i < times; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (i == 0 || t < best) best = t;
  }
  return best;
}

std::string saved(const Scaled& s) {
  TeBytes out{};
  if (te_project_save(s.p, &out) != TE_STATUS_OK) return {};
  std::string bytes(reinterpret_cast<const char*>(out.data), out.len);
  te_bytes_free(&out);
  return bytes;
}

// Save and load each beside the JSON library's own dump and parse of the same bytes ("vs_json").
void BM_ScaleSave(benchmark::State& state) {
  Scaled& s = scaled(state);
  const auto value = nlohmann::json::parse(saved(s));
  const double dump = seconds_per([&] { benchmark::DoNotOptimize(value.dump()); }, 5);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TeBytes out{};
    benchmark::DoNotOptimize(te_project_save(s.p, &out));
    te_bytes_free(&out);
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
  state.counters["vs_json"] = ours / dump;
}

void BM_ScaleLoad(benchmark::State& state) {
  Scaled& s = scaled(state);
  const std::string bytes = saved(s);
  const double parse = seconds_per([&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); }, 5);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TeProject* p = nullptr;
    if (te_project_load(u8(bytes), bytes.size(), &p) != TE_STATUS_OK) state.SkipWithError("load refused");
    state.PauseTiming();
    te_project_free(p);
    state.ResumeTiming();
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
  state.counters["vs_json"] = ours / parse;
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (long tracks : {1L, 10L}) {
    for (long n : {1000L, 10000L, 100000L}) b->Args({n, tracks});
  }
  b->ArgNames({"clips", "tracks"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_ScaleMove)->Apply(sizes);
BENCHMARK(BM_ScaleSplit)->Apply(sizes);
BENCHMARK(BM_ScaleUndo)->Apply(sizes);
BENCHMARK(BM_ScaleDescribeClip)->Apply(sizes);
BENCHMARK(BM_ScaleDescribeTrack)->Apply(sizes);
BENCHMARK(BM_ScaleViewEvents)->Apply(sizes);
BENCHMARK(BM_ScaleSave)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleLoad)->Apply(sizes)->Unit(benchmark::kMillisecond);

std::size_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// 50,000 moves on 10,000 clips with the journal synced every 1,000 edits: what stays resident per edit
// should be the undo history's own two records and nothing of the synced journal.
void BM_Soak(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Scaled>(10000, 1);
    const std::size_t before = resident_bytes();
    state.ResumeTiming();
    const long n = static_cast<long>(s->clips.size());
    for (long k = 0; k < 50000; ++k) {
      const long i = (k * 7919) % n;
      if (run_batch(s->p, s->move(i, (k / n) % 2 ? 0 : 5)) != TE_STATUS_OK) state.SkipWithError("move refused");
      if ((k + 1) % 1000 == 0) s->sync();
    }
    state.PauseTiming();
    const std::size_t after = resident_bytes();
    state.counters["bytes_per_edit"] = (static_cast<double>(after) - static_cast<double>(before)) / 50000.0;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kMillisecond);

// Adds each scaled figure's ratio to the same benchmark at 1,000 clips on as many tracks ("x1000").
class Growth : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown = runs;
    for (auto& run : shown) {
      const std::string name = run.benchmark_name();
      const auto clips = name.find("/clips:");
      const auto tracks = name.find("/tracks:");
      if (clips == std::string::npos || tracks == std::string::npos || run.error_occurred) continue;
      const std::string key = name.substr(0, clips) + name.substr(tracks);
      const double t = run.GetAdjustedRealTime();
      if (name.compare(clips, 12, "/clips:1000/") == 0) base_[key] = t;
      if (auto it = base_.find(key); it != base_.end() && it->second > 0) run.counters["x1000"] = t / it->second;
    }
    ConsoleReporter::ReportRuns(shown);
  }

private:
  std::map<std::string, double> base_;
};

}  // namespace

// The installed font list, built afresh on every call (bench/te_ffi_fonts.sh sets it beside fc-list).
void BM_FontCatalog(benchmark::State& state) {
  for (auto _ : state) {
    TeBytes out{};
    if (te_font_catalog(&out) != TE_STATUS_OK) state.SkipWithError("te_font_catalog");
    te_bytes_free(&out);
  }
}
BENCHMARK(BM_FontCatalog)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Growth growth;
  benchmark::RunSpecifiedBenchmarks(&growth);
  benchmark::Shutdown();
  return 0;
}
