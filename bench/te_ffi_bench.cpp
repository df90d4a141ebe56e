// The engine's C interface: edit batches of growing size, describe, and the dry run
// on a large project.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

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

BENCHMARK_MAIN();
