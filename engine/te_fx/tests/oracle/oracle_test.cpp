// Checks against ffmpeg's filters on the same generated pictures: lut3d for the LUT kernel and
// hflip / vflip for the orientation kernels. Skipped where ffmpeg is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../support.hpp"
#include "te_fx/colour/lut.hpp"
#include "te_fx/geometry/orient.hpp"

extern char** environ;

namespace {

using namespace fx_test;
namespace fs = std::filesystem;

// Runs a program found through PATH, waits for it and returns its exit code, or -1 when it could
// not be started or did not exit normally. The arguments are taken by value because argv needs
// writable pointers into strings that live until the spawn call has returned.
int spawn(std::vector<std::string> args, const fs::path& log) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard error goes to the log, which is truncated on each run, so after several filters it
  // holds the messages of the last one. Standard output is discarded.
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit; a child ended by a signal counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_ffmpeg() { return spawn({"sh", "-c", "command -v ffmpeg"}, "/dev/null") == 0; }

struct TempDir {
  // The process id in the name keeps test processes running side by side out of each other's
  // files. The directory and its contents go when the object leaves scope.
  fs::path path = fs::temp_directory_path() / ("te-fx-oracle-" + std::to_string(getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

// A frame as gbrpf32le planes (green, blue, red), and back.
void write_gbrp(const Frame& f, const fs::path& file) {
  const auto px = pixels(f);
  const std::size_t n = std::size_t{f.size().width} * f.size().height;
  std::vector<float> planes(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // px is interleaved RGBA, so offset 1 is green, 2 is blue and 0 is red. Alpha has no plane in
    // this format and is dropped.
    planes[i] = px[4 * i + 1];
    planes[n + i] = px[4 * i + 2];
    planes[2 * n + i] = px[4 * i];
  }
  // The temporary stream is closed at the end of the statement, so the data is flushed before
  // ffmpeg is started on the file.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(planes.data()), planes.size() * 4);
}

std::vector<float> read_gbrp_as_rgba(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> planes(3 * n);
  in.read(reinterpret_cast<char*>(planes.data()), static_cast<std::streamsize>(planes.size() * 4));
  // A missing or short file gives an empty vector, which makes the caller's comparison fail
  // instead of comparing half-filled planes.
  if (static_cast<std::size_t>(in.gcount()) != planes.size() * 4) return {};
  std::vector<float> rgba(4 * n);
  for (std::size_t i = 0; i < n; ++i) {
    rgba[4 * i] = planes[2 * n + i];
    rgba[4 * i + 1] = planes[i];
    rgba[4 * i + 2] = planes[n + i];
    // The planes carry no alpha, so 1 is filled in. Comparisons with our output therefore need an
    // opaque picture, as picture() is.
    rgba[4 * i + 3] = 1.0f;
  }
  return rgba;
}

std::vector<float> ffmpeg(const TempDir& dir, const Frame& in, const std::string& filter) {
  const auto src = dir.path / "in.raw", dst = dir.path / "out.raw";
  write_gbrp(in, src);
  const std::string size = std::to_string(in.size().width) + "x" + std::to_string(in.size().height);
  // Raw video has no header, so the pixel format and size must stand before -i to describe the
  // input; the second format applies to the output.
  const int rc = spawn({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gbrpf32le", "-s", size, "-i",
                        src.string(), "-vf", filter, "-f", "rawvideo", "-pix_fmt", "gbrpf32le", dst.string()},
                       dir.path / "log.txt");
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function has one to return.
  EXPECT_EQ(rc, 0) << filter;
  return read_gbrp_as_rgba(dst, std::size_t{in.size().width} * in.size().height);
}

const Frame& picture() {
  // Red and green run from 0 to 1 over 37 by 23 pixels, while blue repeats diagonally: at (5, 3)
  // it is (35 + 39) / 50 = 1.48, wrapped to 0.48. Both sizes are odd, so a flip has a middle line
  // that must stay in place.
  static const Frame f = painted(pool(), sz(37, 23), [](std::uint32_t x, std::uint32_t y) {
    return Rgba{x / 36.0f, y / 22.0f, std::fmod((x * 7 + y * 13) / 50.0f, 1.0f), 1};
  });
  return f;
}

TEST(Oracle, LutMatchesTetrahedralLut3d) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  const int n = 9;
  std::string cube = "LUT_3D_SIZE 9\n";
  // Red varies fastest, which is the order a .cube file lists its rows in. Nine nodes per axis
  // make the step 1/8, so the last node is exactly 1.
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const double R = r / 8.0, G = g / 8.0, B = b / 8.0;
        char line[128];
        // The three outputs use different formulas and mix channels, so swapped axes would show:
        // the node with red 1 and the others 0 gives 0.8, 0, 0.5.
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", std::pow(R, 2.2) * 0.8 + 0.1 * B, std::sqrt(G),
                      0.5 * (R + B * B));
        cube += line;
      }
  const auto file = dir.path / "x.cube";
  std::ofstream(file) << cube;
  // Our table is parsed from the same text that ffmpeg reads, so both sides start from the same
  // six-decimal rounding.
  auto table = te_image::lut::Lut3d::parse_cube(std::span(reinterpret_cast<const std::uint8_t*>(cube.data()), cube.size()));
  ASSERT_TRUE(table);
  const auto lut = *te_fx::colour::lut::Lut::make(node(), 1, std::make_shared<const te_image::lut::Lut3d>(*table),
                                                  te_types::content::ContentHash::of({}), "rec709", val(1));
  const auto ours = pixels(run(lut, picture()));
  const auto theirs = ffmpeg(dir, picture(), "lut3d=file=" + file.string() + ":interp=tetrahedral");
  // Stops here if ffmpeg's result came back empty, since the loop below indexes both vectors by
  // our size.
  ASSERT_EQ(theirs.size(), ours.size());
  float worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
  EXPECT_LE(worst, 1e-5f);
}

TEST(Oracle, FlipsAndHalfTurnAreBitEqual) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  using te_fx::geometry::orient::Orient;
  using te_fx::geometry::orient::Turn;
  const std::pair<Turn, std::string> cases[] = {
      {Turn::FlipHorizontal, "hflip"}, {Turn::FlipVertical, "vflip"}, {Turn::Rotate180, "hflip,vflip"}};
  for (const auto& [turn, filter] : cases) {
    const auto ours = pixels(run(*Orient::make(node(), 1, turn), picture()));
    // Flips move values without arithmetic, and the raw float format keeps their bits, so equality
    // is exact here where the LUT test needs a tolerance.
    EXPECT_EQ(ours, ffmpeg(dir, picture(), filter)) << filter;
  }
}

}  // namespace
