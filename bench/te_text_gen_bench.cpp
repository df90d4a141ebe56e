// Text generators per rendered frame at 1920x1080 and 3840x2160 in RGBA32F: a static title
// (the still image placed), a partial reveal (painted every frame), a timecode, subtitles on
// one cue and across cue changes; beside them the zero fill of the frame and a memset of the
// same bytes, which the text work is reported apart from.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <te_fx/generators/subtitles.hpp>
#include <te_fx/generators/timecode.hpp>
#include <te_fx/generators/title.hpp>

namespace {

using namespace te_fx::generators;
using te_image::format::PixelFormat;
using te_time::time::RationalTime;

const te_time::rational::Rational rate = te_time::rational::Rational::constant(25, 1);

te_text::fonts::SharedCatalogue catalogue() {
  static const te_text::fonts::SharedCatalogue cat = [] {
    std::vector<std::filesystem::path> dirs{"/usr/share/fonts/truetype/dejavu"};
    return te_text::fonts::FontCatalogue::from_dirs(dirs);
  }();
  return cat;
}

const te_image::pool::FramePool& pool() {
  static const te_image::pool::FramePool p(1024 * te_image::pool::MiB);
  return p;
}

// The look the ffmpeg script matches: DejaVu Sans, 0.08 of the height, white, a black outline
// of 0.002 of the height and a half-black shadow.
te_text::layout::TextSpec look(std::string text, double size = 0.08) {
  te_text::layout::TextSpec s;
  s.text = std::move(text);
  s.font = *te_text::fonts::FontIdentity::make("DejaVu Sans", 400, false);
  s.size = size;
  s.width = 0.9;
  s.style.outline_width = 0.002;
  s.style.outline_colour = {0, 0, 0, 1};
  s.style.shadow_offset = {0.002, 0.002};
  s.style.shadow_colour = {0, 0, 0, 0.5f};
  return s;
}

Motion motion(double reveal = 1.0) {
  using te_types::anim::Animated;
  return {Animated<Point2>::fixed({0, 0}), Animated<Point2>::fixed({1, 1}), Animated<double>::fixed(0),
          Animated<double>::fixed(reveal)};
}

const te_time::range::TimeRange window{RationalTime{0, rate}, RationalTime{25 * 3600, rate}};

void run(benchmark::State& state, const te_fx::kernel::VideoKernel& k, std::int64_t first, std::int64_t step,
         std::int64_t period) {
  // Once-only values (the drawn title, its still image) and the pool's first buffers are made
  // before timing: fresh pages of a 4K float frame cost far more than the render.
  for (int w = 0; w < 2; ++w) {
    te_fx::kernel::Request warm{{}, pool(), first, RationalTime{first, rate}};
    benchmark::DoNotOptimize(k.render(warm));
  }
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::int64_t f = first + (i++ % period) * step;
    te_fx::kernel::Request req{{}, pool(), f, RationalTime{f, rate}};
    auto out = k.render(req);
    if (!out) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

std::uint32_t W(const benchmark::State& s) { return static_cast<std::uint32_t>(s.range(0)); }
std::uint32_t H(const benchmark::State& s) { return static_cast<std::uint32_t>(s.range(1)); }

void TitleStatic(benchmark::State& state) {
  auto t = Title::make(te_types::id::NodeId::generate(), 1, window, look("Talvo title text"), motion(), W(state),
                       H(state), PixelFormat::Rgba32F, catalogue());
  run(state, **t, 0, 1, 1 << 20);
}

void TitleReveal(benchmark::State& state) {
  auto t = Title::make(te_types::id::NodeId::generate(), 1, window, look("Talvo title text"), motion(0.5), W(state),
                       H(state), PixelFormat::Rgba32F, catalogue());
  run(state, **t, 0, 1, 1 << 20);
}

void TimecodeFrame(benchmark::State& state) {
  auto t = Timecode::make(te_types::id::NodeId::generate(), 1, window, 25, 1, Counter::Timecode, 0, false, look(""),
                          motion(), W(state), H(state), PixelFormat::Rgba32F, catalogue());
  run(state, **t, 0, 1, 1 << 20);
}

std::unique_ptr<Subtitles> subtitles(std::uint32_t w, std::uint32_t h) {
  std::string srt;
  for (int k = 0; k < 40; ++k) {
    const int a = k * 1000, b = a + 1000;
    srt += fmt::format("{}\n00:00:{:02},{:03} --> 00:00:{:02},{:03}\nCue number {} of the file\nsecond line\n\n", k + 1,
                       a / 1000, a % 1000, b / 1000, b % 1000, k + 1);
  }
  auto parsed = te_text::subtitles::parse(srt, te_text::subtitles::Format::Srt);
  auto spec = look("", 0.05);
  Motion m = motion();
  m.position = te_types::anim::Animated<Point2>::fixed({0, 0.24});
  auto s = Subtitles::make(te_types::id::NodeId::generate(), 1, window, spec, m,
                           std::make_shared<const te_text::subtitles::Subtitles>(std::move(*parsed)), {}, true, w, h,
                           PixelFormat::Rgba32F, catalogue());
  return std::move(*s);
}

void SubtitlesSteady(benchmark::State& state) {
  auto s = subtitles(W(state), H(state));
  run(state, *s, 0, 0, 1);  // frame 0 over and over: one cue, cached
}

void SubtitlesChange(benchmark::State& state) {
  auto s = subtitles(W(state), H(state));
  run(state, *s, 0, 25, 40);  // a new cue every render
}

void ZeroFill(benchmark::State& state) {
  const auto size = *te_image::size::Size::make(W(state), H(state));
  for (auto _ : state) {
    auto buf = pool().acquire_zeroed(PixelFormat::Rgba32F, size);
    benchmark::DoNotOptimize(std::move(*buf).freeze(RationalTime{0, rate}));
  }
}

void Memset(benchmark::State& state) {
  std::vector<float> bytes(std::size_t(W(state)) * H(state) * 4);
  for (auto _ : state) {
    std::memset(bytes.data(), 0, bytes.size() * sizeof(float));
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
}

#define SIZES Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)
BENCHMARK(TitleStatic)->SIZES;
BENCHMARK(TitleReveal)->SIZES;
BENCHMARK(TimecodeFrame)->SIZES;
BENCHMARK(SubtitlesSteady)->SIZES;
BENCHMARK(SubtitlesChange)->SIZES;
BENCHMARK(ZeroFill)->SIZES;
BENCHMARK(Memset)->SIZES;

}  // namespace

BENCHMARK_MAIN();
