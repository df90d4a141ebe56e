// Decode throughput and random-access latency of the video reader on one 1080p file, and encode
// throughput of the output writer.
// The file is given by TE_MEDIA_BENCH_FILE (te_media_ffmpeg.sh makes one and times ffmpeg on it too);
// the pictures to encode by TE_MEDIA_BENCH_RAW (raw yuv420p) and TE_MEDIA_BENCH_RAW_SIZE ("640x360").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "te_media/reader.hpp"
#include "te_media/write.hpp"

namespace {

// Times decoding and encoding with file input and output kept out of the measured loops. The input
// file is loaded once and served to the video reader through an in-memory stream, either frame by
// frame or in a scattered order. For encoding, raw pictures are loaded once into frames and
// written through a sink that discards the bytes but tracks position and length. An input that
// cannot be loaded makes a benchmark skip with an error instead of reporting a figure.
class Memory : public te_media::stream::MediaStream {
 public:
  explicit Memory(std::shared_ptr<const std::vector<char>> b) : bytes_(std::move(b)) {}
  std::expected<std::size_t, te_media::stream::StreamError> read(std::span<std::byte> out) override {
    // Clamping the position first keeps the unsigned subtraction from wrapping after a seek past
    // the end: with 100 bytes and at_ = 120 it gives 100 - 100 = 0, which is returned as a
    // zero-length read.
    const std::size_t n = std::min(out.size(), bytes_->size() - std::min(at_, bytes_->size()));
    if (n) std::memcpy(out.data(), bytes_->data() + at_, n);
    at_ += n;
    return n;
  }
  std::expected<std::uint64_t, te_media::stream::StreamError> seek(te_media::stream::SeekOrigin o) override {
    using K = te_media::stream::SeekOrigin::Kind;
    // A Start seek takes its target from o.start; the other kinds add the signed o.offset to this
    // base.
    const std::int64_t base = o.kind == K::End ? static_cast<std::int64_t>(bytes_->size())
                                               : o.kind == K::Current ? static_cast<std::int64_t>(at_) : 0;
    at_ = static_cast<std::size_t>(o.kind == K::Start ? static_cast<std::int64_t>(o.start) : base + o.offset);
    return at_;
  }
  std::expected<std::optional<std::uint64_t>, te_media::stream::StreamError> size() override {
    return std::optional<std::uint64_t>(bytes_->size());
  }
  bool is_seekable() override { return true; }

 private:
  std::shared_ptr<const std::vector<char>> bytes_;
  std::size_t at_ = 0;
};

// The function-local static reads the file on the first call and shares it afterwards. An unset
// variable or a file that cannot be opened leaves an empty vector, so the failure only shows when
// a reader is opened over it.
std::shared_ptr<const std::vector<char>> file() {
  static auto bytes = [] {
    const char* path = std::getenv("TE_MEDIA_BENCH_FILE");
    std::ifstream in(path ? path : "", std::ios::binary);
    return std::make_shared<const std::vector<char>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void DecodeSequential(benchmark::State& state) {
  te_image::pool::FramePool pool(256ull << 20);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    // A new reader each iteration starts again from the first frame, so the cost of opening is
    // part of the measured time.
    auto r = te_media::reader::VideoReader::over(std::make_unique<Memory>(file()), std::nullopt);
    if (!r) {
      state.SkipWithError("cannot open TE_MEDIA_BENCH_FILE");
      return;
    }
    for (std::uint64_t n = 0; n < r->output_count(); ++n) benchmark::DoNotOptimize(r->frame(n, pool));
    frames += r->output_count();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void RandomAccess(benchmark::State& state) {
  te_image::pool::FramePool pool(256ull << 20);
  auto r = te_media::reader::VideoReader::over(std::make_unique<Memory>(file()), std::nullopt);
  if (!r || r->output_count() == 0) {
    state.SkipWithError("cannot open TE_MEDIA_BENCH_FILE");
    return;
  }
  std::uint64_t n = 0;
  for (auto _ : state) {
    // A fixed recurrence gives scattered but repeatable frame numbers: with 100 frames the
    // sequence starts 13, 60, 53. The zero-frame check above also protects this remainder.
    n = (n * 7919 + 13) % r->output_count();
    benchmark::DoNotOptimize(r->frame(n, pool));
  }
}
BENCHMARK(RandomAccess)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- encoding

class NullSink : public te_media::sink::MediaSink {
 public:
  std::expected<void, te_media::stream::StreamError> write_all(std::span<const std::byte> b) override {
    at_ += b.size();
    // The end is a high-water mark, so going back to overwrite earlier bytes does not change the
    // size: 100 bytes written, a seek to 10 and 4 more leave at_ = 14 and end_ = 100.
    end_ = std::max(end_, at_);
    return {};
  }
  std::expected<std::uint64_t, te_media::stream::StreamError> seek(te_media::stream::SeekOrigin o) override {
    using K = te_media::stream::SeekOrigin::Kind;
    at_ = o.kind == K::Start ? o.start
                             : static_cast<std::uint64_t>(static_cast<std::int64_t>(o.kind == K::End ? end_ : at_) + o.offset);
    return at_;
  }
  bool is_seekable() override { return true; }
  // Receives the final size when the sink is destroyed, because by then the caller has given up
  // ownership and cannot ask it. The target must outlive the sink.
  std::uint64_t* size_out = nullptr;
  ~NullSink() override {
    if (size_out) *size_out = end_;
  }

 private:
  std::uint64_t at_ = 0, end_ = 0;
};

struct Pictures {
  std::uint32_t width = 640, height = 360;
  std::vector<te_image::frame::Frame> frames;
};

const Pictures& pictures() {
  static const Pictures p = [] {
    Pictures out;
    // Fields that do not parse keep their defaults, so "800" alone gives 800x360.
    if (const char* size = std::getenv("TE_MEDIA_BENCH_RAW_SIZE")) std::sscanf(size, "%ux%u", &out.width, &out.height);
    const char* path = std::getenv("TE_MEDIA_BENCH_RAW");
    std::ifstream in(path ? path : "", std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Being constructed while p is still initialising, the pool is destroyed after p and the
    // frames in it.
    static te_image::pool::FramePool pool(1ull << 30);
    const auto size = te_image::size::Size::make(out.width, out.height);
    if (!size) return out;
    std::size_t at = 0;
    // Loading ends at the first picture the raw data cannot fill or the pool cannot supply, so a
    // long file may be used only in part.
    for (std::int64_t n = 0;; ++n) {
      auto buf = pool.acquire(te_image::format::PixelFormat::Yuv420P, *size);
      if (!buf) break;
      bool whole = true;
      for (std::uint32_t plane = 0; plane < 3 && whole; ++plane)
        for (std::uint32_t r = 0; r < buf->layout().planes[plane].height; ++r) {
          // The raw data has no gaps between rows or planes, while buffer rows are reached one at
          // a time through the layout. A 640x360 picture takes 345600 bytes, so 700000 bytes yield
          // two pictures and the incomplete third is dropped.
          auto row = *buf->row_bytes_mut(plane, r);
          if (at + row.size() > raw.size()) {
            whole = false;
            break;
          }
          std::memcpy(row.data(), raw.data() + at, row.size());
          at += row.size();
        }
      if (!whole) break;
      // Raw video carries no timing, so the index and a fixed 25/1 are supplied here.
      out.frames.push_back(std::move(*buf).freeze({n, te_time::rational::Rational::constant(25, 1)}));
    }
    return out;
  }();
  return p;
}

// The whole export of the pictures into WebM (VP9) or MKV (AV1) at constant quality 30.
void Encode(benchmark::State& state, te_types::codec::VideoCodec codec) {
  const auto& p = pictures();
  // Also reached when the size is rejected or the file holds less than one whole picture.
  if (p.frames.empty()) {
    state.SkipWithError("cannot read TE_MEDIA_BENCH_RAW");
    return;
  }
  te_media::write::OutputSettings settings;
  settings.container = codec == te_types::codec::VideoCodec::Vp9 ? te_types::codec::Container::WebM
                                                                 : te_types::codec::Container::Mkv;
  te_media::encode::VideoSettings v;
  v.codec = codec;
  v.rate = {te_media::encode::RateControl::Kind::Quality, 0, std::nullopt, 30};
  v.width = static_cast<std::int32_t>(p.width);
  v.height = static_cast<std::int32_t>(p.height);
  v.colour = {te_image::colour::Primaries::Bt709, te_image::colour::TransferFunction::Bt1886,
              te_image::colour::MatrixCoefficients::Bt709, te_image::colour::SignalRange::Limited};
  settings.video = v;
  std::uint64_t frames = 0, bytes = 0;
  for (auto _ : state) {
    auto sink = std::make_unique<NullSink>();
    // Must be set before the move below, which hands the sink over. bytes is declared outside the
    // loop and so outlives every sink.
    sink->size_out = &bytes;
    auto w = te_media::write::Writer::open(std::move(sink), settings);
    if (!w) {
      state.SkipWithError(w.error().display().c_str());
      return;
    }
    for (const auto& f : p.frames)
      if (!w->write_frame(f)) {
        state.SkipWithError("write_frame failed");
        return;
      }
    // Finishing is inside the timed loop, so work the writer leaves until the end is counted too.
    auto counts = std::move(*w).finish();
    if (!counts) {
      state.SkipWithError(counts.error().display().c_str());
      return;
    }
    frames += counts->frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  // Each sink overwrites bytes rather than adding to it, so this is the size of one output, not a
  // sum over iterations.
  state.counters["file_bytes"] = static_cast<double>(bytes);  // to see that both sides encoded alike
}
BENCHMARK_CAPTURE(Encode, Vp9, te_types::codec::VideoCodec::Vp9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Encode, Av1, te_types::codec::VideoCodec::Av1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
