// Checks the subtitles generator against libass, through ffmpeg's subtitles filter, on black
// 1920 x 1080 frames at 25 fps: when ink shows, where anchored cues land, and the order of
// the lines of a two-line cue. Skipped where ffmpeg is missing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <te_fx/generators/subtitles.hpp>

#include "../support.hpp"

namespace gen_test {
namespace {

namespace fs = std::filesystem;

// The ffmpeg colour source and PlayResX/PlayResY in ass_head spell out the same size, so all three
// must change together.
constexpr std::uint32_t W = 1920, H = 1080;

bool have_ffmpeg() { return std::system("command -v ffmpeg > /dev/null 2>&1") == 0; }

// The process id in the name keeps test processes running at the same time out of each other's
// files. Removal takes an error_code so that a failed clean-up does not throw from the destructor.
struct Scratch {
  fs::path path = fs::temp_directory_path() / ("te-gen-oracle-" + std::to_string(getpid()));
  Scratch() { fs::create_directories(path); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// One byte per pixel: whether it is not black.
using Mask = std::vector<std::uint8_t>;

// libass's frames over black, as ink masks: the wanted ones of 0..count-1, empty masks for the rest.
std::vector<Mask> libass(const fs::path& file, int count, const std::vector<int>& wanted,
                         const std::string& force_style = {}) {
  std::string filter = "subtitles=" + file.string() + ":fontsdir=" + te_text::testing::dejavu_dir.string();
  if (!force_style.empty()) filter += ":force_style='" + force_style + "'";
  // Gray rawvideo is one byte per pixel with no headers, so each frame on the pipe is exactly W *
  // H bytes.
  const std::string cmd = "ffmpeg -v error -f lavfi -i color=black:s=1920x1080:r=25 -frames:v " +
                          std::to_string(count) + " -vf \"" + filter + "\" -f rawvideo -pix_fmt gray - 2>/dev/null";
  std::vector<Mask> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  Mask frame(std::size_t{W} * H);
  // A short read, at the end of the stream or after ffmpeg fails, ends the loop. Callers therefore
  // check the number of masks before indexing.
  while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
    // The index is the number of masks so far, which is why an unwanted frame must still push an
    // empty placeholder.
    const int index = static_cast<int>(out.size());
    if (std::find(wanted.begin(), wanted.end(), index) == wanted.end()) {
      out.emplace_back();
      continue;
    }
    // The same cut-off as in ours(), 24 of 255, so faint antialiased edges are dropped on both
    // sides.
    for (auto& v : frame) v = v > 24 ? 1 : 0;
    out.push_back(frame);
  }
  pclose(pipe);
  return out;
}

Mask ours(const Subtitles& s, std::int64_t frame) {
  const auto px = te_fx::testing::pixels(draw(s, W, H, frame));
  Mask m(std::size_t{W} * H);
  // Over black the premultiplied colour is what shows.
  for (std::size_t i = 0; i < m.size(); ++i) {
    const float v = std::max({px[i * 4], px[i * 4 + 1], px[i * 4 + 2]});
    m[i] = v > 24.0f / 255.0f ? 1 : 0;
  }
  return m;
}

// Starts inside out, so the first ink pixel sets all four edges. With no ink, right stays -1,
// which is what empty() tests.
struct Box {
  std::int64_t left = W, top = H, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// Needs a full-size mask: the placeholders that libass() leaves for unwanted frames have no pixels
// to index.
Box box(const Mask& m) {
  Box b;
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      if (!m[std::size_t(y) * W + x]) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

// Runs of rows holding ink, each as (first row, widest ink in it).
std::vector<std::pair<std::int64_t, std::int64_t>> bands(const Mask& m) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  bool in = false;
  for (std::int64_t y = 0; y < H; ++y) {
    std::int64_t l = W, r = -1;
    for (std::int64_t x = 0; x < W; ++x) {
      if (m[std::size_t(y) * W + x]) {
        l = std::min(l, x);
        r = std::max(r, x);
      }
    }
    if (r >= 0 && !in) out.push_back({y, 0});
    // Width runs from the first to the last ink in a row, gaps included, and the band keeps its
    // widest row.
    if (r >= 0) out.back().second = std::max(out.back().second, r - l + 1);
    in = r >= 0;
  }
  return out;
}

// Builds the generator from the same file that libass reads. The motion's position places cues
// that carry no anchor; with style on, an anchor in the file overrides it.
std::unique_ptr<Subtitles> ours_for(const fs::path& file, te_text::subtitles::Format format, bool style = true) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto parsed = te_text::subtitles::parse(text, format);
  EXPECT_TRUE(parsed);
  auto spec = text_spec("", 0.05);
  spec.width = 0.9;
  Motion m = still_motion({0.0, 0.24});
  auto s = Subtitles::make(te_fx::testing::samples::node(), 1, window(0, 100000), spec, m,
                           std::make_shared<const te_text::subtitles::Subtitles>(std::move(*parsed)), {}, style, W, H,
                           te_image::format::PixelFormat::Rgba32F, dejavu());
  EXPECT_TRUE(s);
  return std::move(*s);
}

// Outline and shadow are zero so that the ink is the glyphs alone, and the script resolution
// equals the frame so libass does not rescale. The last Format line fixes the field order that the
// Dialogue lines must follow.
const char* ass_head =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, OutlineColour, BackColour, Bold, Italic, BorderStyle, "
    "Outline, Shadow, Alignment, MarginL, MarginR, MarginV\n"
    "Style: Default,DejaVu Sans,54,&H00FFFFFF,&H00000000,&H00000000,0,0,1,0,0,2,40,40,40\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

class Libass : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running.
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  Scratch dir;
};

TEST_F(Libass, InkShowsOnTheSameFrames) {
  // Cue edges on frame times, so the exclusive end is tested at a frame.
  const fs::path srt = dir.path / "t.srt";
  // At 25 fps these cues cover frames 10 to 24, 25 to 36, and 50 alone. Frame 25 passes directly
  // from one cue to the next, and 37 to 49 are blank.
  std::ofstream(srt) << "1\n00:00:00,400 --> 00:00:01,000\nFirst cue\n\n"
                        "2\n00:00:01,000 --> 00:00:01,480\nSecond cue\n\n"
                        "3\n00:00:02,000 --> 00:00:02,040\nOne frame\n";
  const fs::path ass = dir.path / "t.ass";
  // Here the gap lies between the cues: ink on frames 10 to 24 and 37 to 49, none on 25 to 36 or
  // from 50 on.
  std::ofstream(ass) << ass_head << "Dialogue: 0,0:00:00.40,0:00:01.00,Default,,0,0,0,,First cue\n"
                     << "Dialogue: 0,0:00:01.48,0:00:02.00,Default,,0,0,0,,Second cue\n";
  struct Case {
    fs::path file;
    te_text::subtitles::Format format;
    std::string force;
  };
  for (const Case& c : {Case{srt, te_text::subtitles::Format::Srt, "FontName=DejaVu Sans,Outline=0,Shadow=0"},
                        Case{ass, te_text::subtitles::Format::Ass, ""}}) {
    SCOPED_TRACE(c.file.filename().string());
    // The frames on either side of every cue edge.
    const std::vector<int> frames{0, 9, 10, 11, 24, 25, 26, 36, 37, 38, 39, 40, 49, 50, 51, 52};
    // 53 frames are rendered because the highest index checked is 52. The forced style gives the
    // SRT file, which has no styles, the same font and bare glyphs as the ASS one.
    const auto theirs = libass(c.file, 53, frames, c.force);
    ASSERT_EQ(theirs.size(), 53u);
    auto s = ours_for(c.file, c.format);
    for (int f : frames) {
      SCOPED_TRACE(f);
      EXPECT_EQ(box(ours(*s, f)).empty(), box(theirs[f]).empty());
    }
  }
}

TEST_F(Libass, AnchorsLandInTheSameThirds) {
  const fs::path ass = dir.path / "an.ass";
  {
    std::ofstream out(ass);
    out << ass_head;
    for (int n = 1; n <= 9; ++n) {
      // Cue n starts at second n - 1 and lasts 0.4 s, or ten frames, so the cues never overlap and
      // a sample two frames in sees just one anchor.
      out << "Dialogue: 0,0:00:0" << n - 1 << ".00,0:00:0" << n - 1 << ".40,Default,,0,0,0,,{\\an" << n
          << "}Anchor " << n << "\n";
    }
  }
  std::vector<int> frames;
  for (int n = 1; n <= 9; ++n) frames.push_back((n - 1) * 25 + 2);
  // The last sample is frame 8 * 25 + 2 = 202, so 203 frames are enough.
  const auto theirs = libass(ass, 25 * 8 + 3, frames);
  ASSERT_EQ(theirs.size(), 203u);
  auto s = ours_for(ass, te_text::subtitles::Format::Ass);
  // Maps a centre to 0, 1 or 2: x = 960 of 1920 gives 1.5, cut to 1. Comparing thirds lets the two
  // renderers differ by some pixels.
  const auto third = [](double v, double side) { return int(v * 3 / side); };
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    const int f = (n - 1) * 25 + 2;
    const Box a = box(ours(*s, f)), b = box(theirs[f]);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(third((a.left + a.right) / 2.0, W), third((b.left + b.right) / 2.0, W));
    EXPECT_EQ(third((a.top + a.bottom) / 2.0, H), third((b.top + b.bottom) / 2.0, H));
  }
}

TEST_F(Libass, TwoLinesInTheSameOrder) {
  const fs::path srt = dir.path / "two.srt";
  // The lines differ clearly in width, so the width of each band tells which line it is. "Short"
  // has no descender, which helps leave blank rows between the two bands.
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nShort\nA much longer second line\n";
  const auto theirs = libass(srt, 1, {0}, "FontName=DejaVu Sans,Outline=0,Shadow=0");
  ASSERT_EQ(theirs.size(), 1u);
  auto s = ours_for(srt, te_text::subtitles::Format::Srt);
  const auto a = bands(ours(*s, 0)), b = bands(theirs[0]);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_LT(a[0].second, a[1].second);  // the short line first in both
  EXPECT_LT(b[0].second, b[1].second);
}

}  // namespace
}  // namespace gen_test
