// Pictures from broadcast, camcorder and disc containers equal the ffmpeg program's, frame for frame,
// read in order and at random.
#include <gtest/gtest.h>

#include <random>

#include "fixtures.hpp"
#include "pictures.hpp"
#include "te_media/reader.hpp"

using namespace te_media;

namespace {

using fixtures::packed;

constexpr std::uint32_t width = 160, height = 96;
constexpr std::size_t frame_bytes = width * height * 3 / 2;

std::string all_frames(const std::filesystem::path& p) {
  auto [status, out] = fixtures::run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + p.string(), "-map", "0:v:0",
                                      "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  EXPECT_EQ(status, 0);
  return out;
}

std::filesystem::path video(const std::string& name, std::vector<std::string> codec) {
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                    ":rate=25:duration=2.4",
                                "-pix_fmt", "yuv420p"};
  args.insert(args.end(), codec.begin(), codec.end());
  return fixtures::make(name, args);
}

// Every picture read in order, then 60 at random, equals the oracle's picture of that number.
void expect_exact(const std::filesystem::path& path) {
  SCOPED_TRACE(path.filename().string());
  const std::string oracle = all_frames(path);
  const std::size_t count = oracle.size() / frame_bytes;
  ASSERT_GT(count, 50u);
  auto r = reader::VideoReader::over(fixtures::open_file(path), std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->entry_count(), count);
  te_image::pool::FramePool pool(64ull << 20);
  std::size_t wrong = 0;
  auto check = [&](std::uint64_t n) {
    auto f = r->source_frame(n, pool);
    ASSERT_TRUE(f) << n << ": " << f.error().display();
    if (packed(*f) != oracle.substr(n * frame_bytes, frame_bytes)) ++wrong;
  };
  for (std::uint64_t n = 0; n < count; ++n) check(n);
  EXPECT_EQ(wrong, 0u) << "in order";
  wrong = 0;
  std::mt19937 random(17);
  for (int i = 0; i < 60; ++i) check(random() % count);
  EXPECT_EQ(wrong, 0u) << "at random";
}

}  // namespace

TEST(ExactVideo, H264InTransportStreamAndMp4) {
  const std::vector<std::string> h264{"-c:v", "libx264", "-bf", "2", "-g", "25"};
  auto ts = h264;
  ts.insert(ts.end(), {"-output_ts_offset", "10"});
  expect_exact(video("exact-h264.ts", ts));
  expect_exact(video("exact-h264.mp4", h264));
}

TEST(ExactVideo, Mpeg2InProgramAndTransportStreams) {
  const std::vector<std::string> progressive{"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4"};
  auto interlaced = progressive;
  interlaced.insert(interlaced.end(), {"-flags", "+ilme+ildct", "-top", "1"});
  auto vob = [](std::vector<std::string> a) {
    a.insert(a.end(), {"-f", "vob"});
    return a;
  };
  expect_exact(video("exact-mpeg2.mpg", vob(progressive)));
  expect_exact(video("exact-mpeg2i.mpg", vob(interlaced)));
  expect_exact(video("exact-mpeg2.ts", progressive));
  expect_exact(video("exact-mpeg2i.ts", interlaced));
}

TEST(ExactVideo, HevcAndVp9InMatroska) {
  expect_exact(video("exact-hevc.mkv", {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=2:keyint=25"}));
  expect_exact(video("exact-vp9.mkv", {"-c:v", "libvpx-vp9", "-g", "25", "-deadline", "realtime", "-cpu-used", "8"}));
}
