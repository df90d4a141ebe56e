// Decode throughput and random-access latency of the video reader on one 1080p file.
// The file is given by TE_MEDIA_BENCH_FILE (te_media_ffmpeg.sh makes one and times ffmpeg on it too).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "te_media/reader.hpp"

namespace {

class Memory : public te_media::stream::MediaStream {
 public:
  explicit Memory(std::shared_ptr<const std::vector<char>> b) : bytes_(std::move(b)) {}
  std::expected<std::size_t, te_media::stream::StreamError> read(std::span<std::byte> out) override {
    const std::size_t n = std::min(out.size(), bytes_->size() - std::min(at_, bytes_->size()));
    if (n) std::memcpy(out.data(), bytes_->data() + at_, n);
    at_ += n;
    return n;
  }
  std::expected<std::uint64_t, te_media::stream::StreamError> seek(te_media::stream::SeekOrigin o) override {
    using K = te_media::stream::SeekOrigin::Kind;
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
    n = (n * 7919 + 13) % r->output_count();
    benchmark::DoNotOptimize(r->frame(n, pool));
  }
}
BENCHMARK(RandomAccess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
