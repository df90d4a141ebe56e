// Text hot paths: layout (full and render form) of a timecode and a three-line title at HD and
// UHD, engraving, painting whole and partial, describing a face (MB/s, beside sha256sum on the
// same file) and parsing 8 MiB subtitle files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "te_text/fonts.hpp"
#include "te_text/layout.hpp"
#include "te_text/raster.hpp"
#include "te_text/subtitles.hpp"

namespace {

using namespace te_text;

// Times the text library stage by stage: a spec is laid out by shape or shape_for_render, the
// layout is engraved, and the engraving is painted. Benchmarks of the later stages run the earlier
// ones once before their timed loop, while BM_TimecodeFrame keeps the whole chain inside it. Fonts
// come from one catalogue shared by all of them. Describing, hashing and parsing report bytes, so
// their results read as a rate.
const std::string font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The lambda runs on the first call only, so the directory is read once per process and later
// calls just return the reference.
const fonts::FontCatalogue& catalogue() {
  static const auto cat = [] {
    std::vector<std::filesystem::path> dirs{std::filesystem::path(font_file).parent_path()};
    return fonts::FontCatalogue::from_dirs(dirs);
  }();
  return *cat;
}

layout::TextSpec spec(bool title) {
  layout::TextSpec s;
  s.text = title ? "The quick brown fox\njumps over the lazy dog\nZażółć gęślą jaźń" : "00:00:00:00";
  s.font = fonts::FontIdentity{"DejaVu Sans", 400, fonts::FontStyle::Normal};
  s.size = 0.08;
  s.style.outline_colour = {0, 0, 0, 1};
  if (title) {
    // The timecode stays plain fill, the look FFmpeg's drawtext is timed with.
    s.style.shadow_colour = {0, 0, 0, 0.5f};
    s.style.outline_width = 0.002;
    s.style.shadow_offset = {0.003, 0.003};
    s.style.shadow_blur = 0.002;
  }
  return s;
}

// Arguments: title (0 timecode, 1 title), frame height.
void shape_args(benchmark::internal::Benchmark* b) {
  for (int title : {0, 1}) {
    for (int h : {1080, 2160}) b->Args({title, h});
  }
}

void BM_Shape(benchmark::State& state) {
  auto s = spec(state.range(0) != 0);
  auto h = static_cast<std::uint32_t>(state.range(1));
  // The width is 16:9 of the height, multiplied before dividing so the integers stay exact: 1080
  // gives 1920 and 2160 gives 3840.
  for (auto _ : state) benchmark::DoNotOptimize(layout::shape(s, h * 16 / 9, h, catalogue()));
}
BENCHMARK(BM_Shape)->Apply(shape_args)->Unit(benchmark::kMicrosecond);

void BM_ShapeForRender(benchmark::State& state) {
  auto s = spec(state.range(0) != 0);
  auto h = static_cast<std::uint32_t>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(layout::shape_for_render(s, h * 16 / 9, h, catalogue()));
}
BENCHMARK(BM_ShapeForRender)->Apply(shape_args)->Unit(benchmark::kMicrosecond);

void BM_Engrave(benchmark::State& state) {
  auto h = static_cast<std::uint32_t>(state.range(1));
  auto shaped = *layout::shape(spec(state.range(0) != 0), h * 16 / 9, h, catalogue());
  for (auto _ : state) benchmark::DoNotOptimize(raster::engrave(shaped, catalogue()));
}
BENCHMARK(BM_Engrave)->Apply(shape_args)->Unit(benchmark::kMicrosecond);

// Arguments: title, frame height, shown glyphs in percent.
void BM_Paint(benchmark::State& state) {
  auto h = static_cast<std::uint32_t>(state.range(1));
  auto shaped = *layout::shape(spec(state.range(0) != 0), h * 16 / 9, h, catalogue());
  auto engraved = *raster::engrave(shaped, catalogue());
  // Integer division rounds down, so 50 percent of 27 glyphs shows 13; the lower bound of 1 keeps
  // a small share from asking for no glyphs.
  auto visible = static_cast<std::uint32_t>(std::max<std::int64_t>(1, engraved.glyph_count * state.range(2) / 100));
  for (auto _ : state) benchmark::DoNotOptimize(engraved.paint(visible));
}
BENCHMARK(BM_Paint)->Args({0, 1080, 100})->Args({1, 1080, 100})->Args({1, 1080, 50})->Args({1, 2160, 100})
    ->Unit(benchmark::kMicrosecond);

// One timecode frame the way a generator makes it: render form, engrave, paint, at 86.4 px.
void BM_TimecodeFrame(benchmark::State& state) {
  auto s = spec(false);
  for (auto _ : state) {
    auto shaped = layout::shape_for_render(s, 1920, 1080, catalogue());
    auto engraved = raster::engrave(*shaped, catalogue());
    benchmark::DoNotOptimize(engraved->paint(engraved->glyph_count));
  }
}
BENCHMARK(BM_TimecodeFrame)->Unit(benchmark::kMicrosecond);

void BM_Describe(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(font_file));
  const fonts::FontIdentity id{"DejaVu Sans", 400, fonts::FontStyle::Normal};
  for (auto _ : state) benchmark::DoNotOptimize(catalogue().describe(id));
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Describe)->Unit(benchmark::kMicrosecond);

void BM_Sha256sumTool(benchmark::State& state) {
  // The same file named 32 times in one command, so starting the program weighs little.
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(font_file));
  std::string cmd = "sha256sum";
  for (int i = 0; i < 32; ++i) cmd += " " + font_file;
  for (auto _ : state) {
    // With pclose as the deleter, each iteration ends by waiting for the child, so its whole run
    // is inside the timing.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    char buf[4096];
    // Draining the output to its end keeps the child from stalling on a full pipe.
    while (std::fread(buf, 1, sizeof buf, p.get()) > 0) {
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes * 32);
}
// The hashing runs in a child process whose CPU time is not counted here, so the rate has to go by
// wall clock.
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::string eight_mib(subtitles::Format format) {
  std::string out;
  if (format == subtitles::Format::WebVtt) out = "WEBVTT\n\n";
  if (format == subtitles::Format::Ass) {
    // The Dialogue lines written below must keep to this column order, with Text last.
    out = "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, PrimaryColour, Bold, Italic, Alignment\n"
          "Style: Default,&H00FFFFFF,0,0,2\n\n[Events]\n"
          "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  }
  char line[256];
  // Stopping 512 bytes early keeps the file within 8 MiB, since a line adds at most 255 characters
  // after the check.
  for (int i = 0; out.size() < (8u << 20) - 512; ++i) {
    // Cues last 7 s and start 8 s apart: i = 1 gives 80 and 150, so 8 s to 15 s.
    int s = i * 80, e = s + 70;  // tenths of seconds: up to about 100000 cues fit the limit
    auto clock = [](int t, char sep, bool ass) {
      char b[32];
      if (ass) {
        // ASS times end in hundredths and ignore sep: 150 becomes 0:00:15.00.
        std::snprintf(b, sizeof b, "%d:%02d:%02d.%02d", t / 36000, t / 600 % 60, t / 10 % 60, t % 10 * 10);
      } else {
        // SRT and WebVTT times end in milliseconds and differ only in sep: 36080 with a comma
        // becomes 01:00:08,000.
        std::snprintf(b, sizeof b, "%02d:%02d:%02d%c%03d", t / 36000, t / 600 % 60, t / 10 % 60, sep, t % 10 * 100);
      }
      return std::string(b);
    };
    switch (format) {
      case subtitles::Format::Srt:
        std::snprintf(line, sizeof line, "%d\n%s --> %s\n<i>Line number %d</i> of the file\nsecond line\n\n", i + 1,
                      clock(s, ',', false).c_str(), clock(e, ',', false).c_str(), i);
        break;
      case subtitles::Format::WebVtt:
        std::snprintf(line, sizeof line, "%s --> %s align:start\n<b>Line number %d</b> of the file\nsecond line\n\n",
                      clock(s, '.', false).c_str(), clock(e, '.', false).c_str(), i);
        break;
      case subtitles::Format::Ass:
        // The doubled backslashes write \i1 and \N to the file, an italic override and a line
        // break inside the cue's single line.
        std::snprintf(line, sizeof line, "Dialogue: 0,%s,%s,Default,,0,0,0,,{\\i1}Line number %d of the file\\Nsecond\n",
                      clock(s, '.', true).c_str(), clock(e, '.', true).c_str(), i);
        break;
    }
    out += line;
  }
  return out;
}

void BM_Parse(benchmark::State& state) {
  // The argument is the enum's numeric value, so the registered arguments must stay in step with
  // Format.
  const auto format = static_cast<subtitles::Format>(state.range(0));
  const std::string file = eight_mib(format);
  for (auto _ : state) {
    auto r = subtitles::parse(file, format);
    // A refused file is reported as an error, so a quick failure is not taken for a fast parse.
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_Parse)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
