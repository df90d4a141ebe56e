// Where pictures and sound of a file land on the source's clock: clip frame n is the file's picture
// n as ffmpeg numbers them, and a beep keeps its distance to a flash as ffmpeg's decode puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixtures.hpp"
#include "te_media/spanned.hpp"

using namespace te_media;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {

constexpr int rate = 25, count = 50;
constexpr int flashes[] = {10, 30};
constexpr std::int64_t sample_rate = 48000;

// Black pictures with white at frames 10 and 30; a 1 kHz beep starting at the same instants.
std::vector<std::filesystem::path> flash_and_beep() {
  const std::string picture = "color=c=black:s=64x48:r=25:d=2,format=yuv420p,"
                              "geq=lum='if(eq(N\\,10)+eq(N\\,30)\\,235\\,16)':cb=128:cr=128";
  const std::string sound = "aevalsrc='if(between(t\\,0.4\\,0.44)+between(t\\,1.2\\,1.24)\\,0.5*sin(2*PI*1000*t)\\,0)'"
                            ":s=48000:d=2";
  return fixtures::make_all(
      {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound},
      {{"fb-vp9-opus.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}},
       {"fb-av1-opus.mkv", {"-c:v", "libaom-av1", "-cpu-used", "8", "-c:a", "libopus"}},
       {"fb-h264-aac.mp4", {"-c:v", "libx264", "-bf", "2", "-c:a", "aac"}},
       {"fb-ffv1-flac.mkv", {"-c:v", "ffv1", "-c:a", "flac"}}});
}

spanned::Handles one(const std::filesystem::path& p) {
  spanned::Handles h;
  h.push_back(fixtures::open_file(p));
  return h;
}

double luma_mean(const te_image::frame::Frame& f) {
  const auto& pixels = **f.cpu();
  const auto& plane = pixels.layout().planes[0];
  const auto bytes = pixels.bytes();
  double sum = 0;
  for (std::uint32_t y = 0; y < plane.height; ++y)
    for (std::uint32_t x = 0; x < plane.width; ++x) sum += bytes[plane.offset + y * plane.stride + x];
  return sum / (plane.width * plane.height);
}

constexpr float loud = 0.02f;

// Where ffmpeg puts the file's pictures and its sound, on the file's own clock.
struct OriginOracle {
  std::vector<double> pictures;  // each picture's time, in ffmpeg's numbering
  double first_sample = 0;       // the time of the first decoded sample
  std::vector<float> samples;    // channel 0

  explicit OriginOracle(const std::filesystem::path& p) {
    const auto v = fixtures::probe(p, {"-select_streams", "v", "-show_frames", "-show_entries", "frame=pts_time"});
    for (const auto& f : v["frames"]) pictures.push_back(std::stod(f["pts_time"].get<std::string>()));
    const auto a = fixtures::probe(p, {"-select_streams", "a", "-show_frames", "-show_entries", "frame=pts_time"});
    first_sample = std::stod(a["frames"][0]["pts_time"].get<std::string>());
    const auto raw = fixtures::decode_all({p}, "a", {"-ac", "1", "-f", "f32le"})[0];
    samples.resize(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
  }
  // The first sample louder than `loud` at or after `from` seconds.
  double onset(double from) const {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = first_sample + static_cast<double>(i) / sample_rate;
      if (t >= from && std::abs(samples[i]) > loud) return t;
    }
    return -1;
  }
};

// The engine's first sample louder than `loud` at or after `from` seconds, read from the start.
double engine_onset(const std::filesystem::path& p, double from) {
  auto a = spanned::SpannedAudio::open(one(p));
  EXPECT_TRUE(a) << a.error().display();
  if (!a) return -1;
  EXPECT_TRUE(a->seek_to(RationalTime{0, Rational::constant(1, 1)}));
  for (;;) {
    auto b = a->next_block();
    EXPECT_TRUE(b) << b.error().display();
    if (!b || !*b) return -1;
    const auto at = (*b)->time.rescaled_to_rounded(Rational::constant(sample_rate, 1), std::nullopt);
    EXPECT_TRUE(at);
    const auto& ch = (*b)->channels[0];
    for (std::size_t i = 0; i < ch.size(); ++i) {
      const double t = static_cast<double>(at->ticks + static_cast<std::int64_t>(i)) / sample_rate;
      if (t >= from && std::abs(ch[i]) > loud) return t;
    }
  }
}

}  // namespace

TEST(TimeOrigin, ClipFrameNIsTheFilesPictureNAndTheBeepKeepsItsDistance) {
  const auto files = flash_and_beep();
  te_image::pool::FramePool pool(64ull << 20);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto v = spanned::SpannedVideo::open(one(path));
    ASSERT_TRUE(v) << v.error().display();
    ASSERT_EQ(v->total(), static_cast<std::uint64_t>(count));
    std::vector<int> shown, white;
    for (int n = 0; n < count; ++n) {
      const auto k = v->frame_at(RationalTime{n, Rational::constant(rate, 1)});
      shown.push_back(k ? static_cast<int>(*k) : -1);
      auto f = v->frame(k.value_or(0), pool);
      ASSERT_TRUE(f) << f.error().display();
      if (luma_mean(*f) > 128) white.push_back(n);
    }
    std::vector<int> every(count);
    for (int n = 0; n < count; ++n) every[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(shown, every);
    EXPECT_EQ(white, (std::vector<int>{flashes[0], flashes[1]}));

    // Each beep lies as far from its flash as in ffmpeg's decode, to within one sample.
    const OriginOracle oracle(path);
    ASSERT_EQ(oracle.pictures.size(), static_cast<std::size_t>(count));
    for (int flash : flashes) {
      const double file_flash = oracle.pictures[static_cast<std::size_t>(flash)];
      const double clip_flash = static_cast<double>(flash) / rate;
      const double want = oracle.onset(file_flash - 0.1) - file_flash;
      const double got = engine_onset(path, clip_flash - 0.1) - clip_flash;
      EXPECT_NEAR(got, want, 1.0 / sample_rate) << "beep at frame " << flash;
    }
  }
}
