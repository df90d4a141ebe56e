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

const std::vector<std::pair<std::string, std::vector<std::string>>>& outputs() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> all = [] {
    const std::vector<std::string> h264{"-c:v", "libx264", "-bf", "2", "-g", "25"};
    // One encoder thread: with two or four slice threads ffmpeg's encoder writes streams of which the
    // reader and the ffmpeg program decode a few pictures apart, and the fixture would depend on the
    // machine's processor count.
    const std::vector<std::string> mpeg2{"-c:v", "mpeg2video", "-threads", "1", "-bf", "2", "-g", "12", "-q:v", "4"};
    auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    // Xvid-style: B-frames in AVI, which stores decode times only; the same stream in Matroska has real
    // presentation times.
    const std::vector<std::string> mpeg4{"-c:v", "mpeg4", "-threads", "1", "-bf", "2", "-g", "25", "-q:v", "4"};
    const std::vector<std::string> fields{"-flags", "+ilme+ildct", "-top", "1"};
    return std::vector<std::pair<std::string, std::vector<std::string>>>{
        {"exact-h264.ts", with(h264, {"-output_ts_offset", "10"})},
        {"exact-h264.mp4", h264},
        {"exact-mpeg2.mpg", with(mpeg2, {"-f", "vob"})},
        {"exact-mpeg2i.mpg", with(with(mpeg2, fields), {"-f", "vob"})},
        {"exact-mpeg2.ts", mpeg2},
        {"exact-mpeg2i.ts", with(mpeg2, fields)},
        {"exact-hevc.mkv", {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=2:keyint=25"}},
        {"exact-vp9.mkv", {"-c:v", "libvpx-vp9", "-g", "25", "-deadline", "realtime", "-cpu-used", "8"}},
        {"exact-mpeg4.avi", mpeg4},
        {"exact-mpeg4.mkv", mpeg4},
        {"exact-mpeg4-no-b.avi", {"-c:v", "mpeg4", "-threads", "1", "-bf", "0", "-g", "25", "-q:v", "4"}},
    };
  }();
  return all;
}

// Every file made in one ffmpeg run, with the ffmpeg program's raw pictures of each.
struct Made {
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> frames;
};

const Made& made() {
  static const Made m = [] {
    Made m;
    m.paths = fixtures::make_all({"-f", "lavfi", "-i",
                                  "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                      ":rate=25:duration=2.4",
                                  "-pix_fmt", "yuv420p"},
                                 outputs());
    m.frames = fixtures::decode_all(m.paths, "v", {"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"});
    return m;
  }();
  return m;
}

// A file and the ffmpeg program's raw pictures of it.
struct Oracle {
  std::filesystem::path path;
  const std::string& frames;
  std::size_t frame_bytes;
};

Oracle oracle_of(const std::string& name) {
  std::size_t i = 0;
  while (outputs()[i].first != name) ++i;
  return {made().paths[i], made().frames[i], frame_bytes};
}

// MPEG-4 Part 2 with B-pictures in AVI, 100 pictures: the last group opens at entry 97 with the
// picture shown last, after two B-pictures that lean on the group before.
Oracle mpeg4_ending_in_a_short_group() {
  static const Made m = [] {
    Made m;
    m.paths = {fixtures::make("exact-mpeg4-end.avi", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=4",
                                                      "-c:v", "mpeg4", "-threads", "1", "-bf", "2", "-g", "25",
                                                      "-q:v", "4"})};
    m.frames = fixtures::decode_all(m.paths, "v", {"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"});
    return m;
  }();
  return {m.paths[0], m.frames[0], 640 * 360 * 3 / 2};
}

// Every picture read in order, then 60 at random, equals the oracle's picture of that number. Backwards,
// every picture is read right after a seek, the pictures that open a group of pictures included.
void expect_exact(const Oracle& o, bool backwards = false) {
  SCOPED_TRACE(o.path.filename().string());
  const auto& path = o.path;
  const std::string& oracle = o.frames;
  const std::size_t bytes = o.frame_bytes;
  const std::size_t count = oracle.size() / bytes;
  ASSERT_GT(count, 50u);
  auto r = reader::VideoReader::over(fixtures::open_file(path), std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->entry_count(), count);
  te_image::pool::FramePool pool(64ull << 20);
  std::size_t wrong = 0;
  auto check = [&](std::uint64_t n) {
    auto f = r->source_frame(n, pool);
    ASSERT_TRUE(f) << n << ": " << f.error().display();
    if (packed(*f) != oracle.substr(n * bytes, bytes)) ++wrong;
  };
  for (std::uint64_t n = 0; n < count; ++n) check(n);
  EXPECT_EQ(wrong, 0u) << "in order";
  wrong = 0;
  std::mt19937 random(17);
  for (int i = 0; i < 60; ++i) check(random() % count);
  EXPECT_EQ(wrong, 0u) << "at random";
  if (!backwards) return;
  wrong = 0;
  for (std::uint64_t n = count; n-- > 0;) check(n);
  EXPECT_EQ(wrong, 0u) << "backwards";
}

void expect_exact(const std::string& name, bool backwards = false) { expect_exact(oracle_of(name), backwards); }

// Every picture asked first of a fresh reader, then 40 seeded random seeks of one reader, equals the
// oracle's picture of that number.
void expect_exact_alone(const Oracle& o) {
  SCOPED_TRACE(o.path.filename().string());
  const std::size_t count = o.frames.size() / o.frame_bytes;
  te_image::pool::FramePool pool(64ull << 20);
  std::vector<std::uint64_t> wrong;
  auto check = [&](reader::VideoReader& r, std::uint64_t n) {
    auto f = r.source_frame(n, pool);
    ASSERT_TRUE(f) << n << ": " << f.error().display();
    if (packed(*f) != o.frames.substr(n * o.frame_bytes, o.frame_bytes)) wrong.push_back(n);
  };
  for (std::uint64_t n = 0; n < count; ++n) {
    auto r = reader::VideoReader::over(fixtures::open_file(o.path), std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    check(*r, n);
  }
  EXPECT_EQ(wrong, std::vector<std::uint64_t>{}) << "each first of a fresh reader";
  wrong.clear();
  auto r = reader::VideoReader::over(fixtures::open_file(o.path), std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  std::mt19937 random(79);
  for (int i = 0; i < 40; ++i) check(*r, random() % count);
  EXPECT_EQ(wrong, std::vector<std::uint64_t>{}) << "at random";
}

}  // namespace

TEST(ExactVideo, H264InTransportStreamAndMp4) {
  expect_exact("exact-h264.ts");
  expect_exact("exact-h264.mp4");
}

TEST(ExactVideo, Mpeg2InProgramAndTransportStreams) {
  for (const char* name : {"exact-mpeg2.mpg", "exact-mpeg2i.mpg", "exact-mpeg2.ts", "exact-mpeg2i.ts"}) expect_exact(name);
}

TEST(ExactVideo, HevcAndVp9InMatroska) {
  expect_exact("exact-hevc.mkv");
  expect_exact("exact-vp9.mkv");
}

TEST(ExactVideo, Mpeg4PartTwoInAviAndMatroska) {
  for (const char* name : {"exact-mpeg4.avi", "exact-mpeg4.mkv", "exact-mpeg4-no-b.avi"}) {
    expect_exact(name, true);
    expect_exact_alone(oracle_of(name));
  }
  const auto ending = mpeg4_ending_in_a_short_group();
  ASSERT_EQ(ending.frames.size() / ending.frame_bytes, 100u);
  expect_exact(ending, true);
  expect_exact_alone(ending);
}
