/*
 * Feeds cube, SPI 3D and SPI 1D texts through their parsers, then either applies the resulting
 * table to colours or compares the refusal with an exact message. Small helpers build identity
 * texts, so the expected output can be read straight off the input. The refusal tests pin the
 * wording of the messages as well as the rules behind them. The last test needs an `ffmpeg`
 * program and compares lookups in a warped cube with its output.
 */
#include "te_image/lut.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>

#include "colour_support.hpp"
#include "te_image/messages.hpp"

namespace {

using namespace te_image::lut;
using colour_test::bytes_of;
namespace m = te_image::messages;

std::string identity_cube(int n, std::string_view head = "") {
  std::string s(head);
  s += fmt::format("LUT_3D_SIZE {}\n", n);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) s += fmt::format("{} {} {}\n", r / double(n - 1), g / double(n - 1), b / double(n - 1));
  return s;
}

TEST(Cube, IdentityTableAndDefaultDomain) {
  auto l = Lut3d::parse_cube(bytes_of(identity_cube(2, "TITLE \"x\"\r\n# note\n")));
  ASSERT_TRUE(l.has_value()) << l.error().text();
  EXPECT_EQ(l->domain_min, (Rgb{0, 0, 0}));
  EXPECT_EQ(l->domain_max, (Rgb{1, 1, 1}));
  EXPECT_EQ(l->apply(0.5f, 0.5f, 0.5f), (Rgb{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(l->apply(1, 1, 1), (Rgb{1, 1, 1}));
  // Inputs outside the domain are held at its edge: 2 reads as 1 and -1 as 0.
  EXPECT_EQ(l->apply(2, -1, 0.25f), (Rgb{1, 0, 0.25f}));
}

TEST(Cube, Refusals) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string eight = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  const Case cases[] = {
      {"LUT_3D_SIZE 1\n", "rozmiar 1, a format dopuszcza od 2 do 256"},
      {"LUT_3D_SIZE 257\n", "rozmiar 257, a format dopuszcza od 2 do 256"},
      {"LUT_3D_SIZE\n", "wiersz 1: `LUT_3D_SIZE` bez liczby"},
      {"\nLUT_3D_SIZE -2\n", "wiersz 2: `LUT_3D_SIZE` bez liczby"},
      {"LUT_3D_SIZE two\n", "wiersz 1: `LUT_3D_SIZE` bez liczby"},
      {"LUT_1D_SIZE 4\n", std::string(m::lut_one_dimensional)},
      {"LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n", "wiersz 2: to nie jest liczba"},
      {"LUT_3D_SIZE 2\n0 0 inf\n", "wiersz 2: liczba bez wartości"},
      {"LUT_3D_SIZE 2\n0 0 nan\n", "wiersz 2: liczba bez wartości"},
      {"LUT_3D_SIZE 2\n0 0 0 0\n", "wiersz 2: więcej niż trzy liczby"},
      {"LUT_3D_SIZE 2\n0 0\n", "wiersz 2: oczekiwano trzech liczb"},
      {"# only\n# comments\n", std::string(m::lut_missing_size)},
      {"0 0 0\nLUT_3D_SIZE 2\n", std::string(m::lut_missing_size)},
      {"LUT_3D_SIZE 2\n0 0 0\n", "zapowiedziano 8 wpisów, a jest 1"},
      {"DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 0 1\nLUT_3D_SIZE 2\n" + eight, std::string(m::lut_empty_domain)},
      {"\xff\xfe", std::string(m::not_text)},
      // A tiny file announcing the largest cube fails on its count without reserving the cube.
      {"LUT_3D_SIZE 256\n0 0 0\n", "zapowiedziano 16777216 wpisów, a jest 1"},
  };
  for (const auto& c : cases) {
    auto r = Lut3d::parse_cube(bytes_of(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.want) << c.text;
  }
  // A plus sign, a word after the size and a comment after a row all pass. Each row of `eight`
  // takes six bytes, so `substr(6)` drops the first, which is written out here with its comment.
  auto plus = Lut3d::parse_cube(bytes_of("LUT_3D_SIZE +2 extra\n" + std::string("0 0 0 # c\n") + eight.substr(6)));
  EXPECT_TRUE(plus.has_value());
}

TEST(Cube, DomainScalesTheLookup) {
  auto l = Lut3d::parse_cube(bytes_of(identity_cube(3, "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 4\n")));
  ASSERT_TRUE(l.has_value());
  // Each channel is scaled by its own range: 1 of 2 is 0.5, 2 of 2 is 1, and 1 of 4 is 0.25.
  auto v = l->apply(1.0f, 2.0f, 1.0f);
  EXPECT_FLOAT_EQ(v[0], 0.5f);
  EXPECT_FLOAT_EQ(v[1], 1.0f);
  EXPECT_FLOAT_EQ(v[2], 0.25f);
}

std::string spi3d(int n, std::string_view data) {
  return fmt::format("SPILUT 1.0\n3 3\n{} {} {}\n{}", n, n, n, data);
}
// Blue runs fastest here, the reverse of the cube text, and each row names its own grid indices.
// For n = 2 the row `1 0 0` is the fifth in the text yet belongs at table position 1, so keeping
// file order would fail the test.
std::string spi3d_identity(int n) {
  std::string d;
  for (int r = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b) d += fmt::format("{} {} {} {} {} {}\n", r, g, b, r / double(n - 1), g / double(n - 1), b / double(n - 1));
  return spi3d(n, d);
}

TEST(Spi3d, GridPlacementAndRefusals) {
  auto l = Lut3d::parse_spi3d(bytes_of(spi3d_identity(2)));
  ASSERT_TRUE(l.has_value()) << l.error().text();
  EXPECT_EQ(l->table[1], (Rgb{1, 0, 0}));  // indices 1 0 0 land at position 1
  EXPECT_EQ(l->apply(0.25f, 0.5f, 1.0f), (Rgb{0.25f, 0.5f, 1.0f}));

  struct Case {
    std::string text;
    std::string want;
  };
  // Unequal axes are refused as not a cube, while equal ones outside 2 to 256 get the size
  // message. A 2-point grid has indices 0 and 1 only. Unlike a cube row, a row here may not end in
  // a comment.
  const Case cases[] = {
      {"# nothing\n", std::string(m::lut_not_spi)},
      {"SPILUT 1.0\n3 3\n", std::string(m::lut_not_spi)},
      {"LUT\n3 3\n2 2 2\n", std::string(m::lut_not_spi)},
      {"SPILUT 1.0\n3 3 3\n2 2 2\n", "wiersz 2: czytam wyłącznie `3 3` — trójka na wejściu, trójka na wyjściu"},
      {"SPILUT 1.0\n1 3\n2 2 2\n", "wiersz 2: czytam wyłącznie `3 3` — trójka na wejściu, trójka na wyjściu"},
      {"SPILUT 1.0\n3 3\n2 2\n", "wiersz 3: trzy rozmiary osi"},
      {"SPILUT 1.0\n3 3\n16 16 17\n", "wiersz 3: osie o różnych rozmiarach — to nie jest sześcian"},
      {"SPILUT 1.0\n3 3\n300 300 300\n", "rozmiar 300, a format dopuszcza od 2 do 256"},
      {spi3d(2, "2 0 0 0 0 0\n"), "wiersz 4: wskaźnik siatki poza tablicą"},
      {spi3d(2, "0 0 0 0 0 0 # c\n"), "wiersz 4: więcej niż trzy liczby"},
      {spi3d(2, "0 0 0 0 0 0\n"), "zapowiedziano 8 wpisów, a jest 1"},
      {spi3d(256, "0 0 0 0 0 0\n"), "zapowiedziano 16777216 wpisów, a jest 1"},
  };
  for (const auto& c : cases) {
    auto r = Lut3d::parse_spi3d(bytes_of(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.want) << c.text;
  }
}

TEST(Spi1d, ReadsAndRefuses) {
  auto one = Lut1d::parse_spi1d(bytes_of("Version 1\nFrom 0 2\nLength 2\nComponents 1\n{\n0.5\n1.5\n}\n"));
  ASSERT_TRUE(one.has_value()) << one.error().text();
  EXPECT_EQ(one->table[0], (Rgb{0.5f, 0.5f, 0.5f}));
  // With `From 0 2`, input 1 lies halfway between 0.5 and 1.5 and gives 1.0; -1 is held at the
  // lower end. The single component serves all three channels.
  EXPECT_EQ(one->apply(1.0f, 2.0f, -1.0f), (Rgb{1.0f, 1.5f, 0.5f}));

  // A length of 4.9 counts as 4, matching the four rows. Without `Components` a row holds three
  // numbers, and a word among them is skipped.
  auto three = Lut1d::parse_spi1d(bytes_of("Version 1\nLength 4.9\n{\n0.1 word 0.2 0.3\n0 0 0\n1 1 1\n2 2 2\n}\n"));
  ASSERT_TRUE(three.has_value()) << three.error().text();
  EXPECT_EQ(three->table[0], (Rgb{0.1f, 0.2f, 0.3f}));

  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"Version 1\nComponents 2\n", "2 składowych na wpis — plik `.spi1d` ma jedną albo trzy"},
      {"Version 1\nLength 1\n", "długość 1, a czytam od 2 do 65536"},
      {"Version 1\nLength 65537\n", "długość 65537, a czytam od 2 do 65536"},
      {"Version 1\nLength 2\nFrom 1 0\n{\n0 0 0\n1 1 1\n}\n", std::string(m::lut_empty_domain)},
      {"Length 2\n{\n0 0 0\n1 1 1\n}\n", std::string(m::lut_not_spi)},
      {"Version 1\n{\n0 0 0\n1 1 1\n}\n", std::string(m::lut_not_spi)},
      {"# c\n", std::string(m::lut_not_spi)},
      {"Version 1\nLength 2\nFoo\n", std::string(m::lut_not_spi)},
      {"Version x\n", "wiersz 1: wersja bez liczby"},
      {"Version 1\nFrom\n", "wiersz 2: `From` bez początku"},
      {"Version 1\nFrom 0\n", "wiersz 2: `From` bez końca"},
      {"Version 1\nLength\n", "wiersz 2: `Length` bez liczby"},
      {"Version 1\nComponents z\n", "wiersz 2: `Components` bez liczby"},
      {"Version 1\nLength 2\n{\n0 0\n", "wiersz 4: inna liczba składowych, niż zapowiedział nagłówek"},
      {"Version 1\nLength 65536\n{\n0 0 0\n", "zapowiedziano 65536 wpisów, a jest 1"},
  };
  for (const auto& c : cases) {
    auto r = Lut1d::parse_spi1d(bytes_of(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().text(), c.want) << c.text;
  }
}

TEST(Lut3d, FromGridChecksSizeAndCount) {
  // An empty table would also fail the count, 0 against 1, so this pins the size check ahead of
  // the count check.
  EXPECT_EQ(Lut3d::from_grid(1, {}).error(), LutError(BadSize{1}));
  EXPECT_EQ(Lut3d::from_grid(2, std::vector<Rgb>(7)).error(), LutError(Count{8, 7}));
  EXPECT_TRUE(Lut3d::from_grid(2, std::vector<Rgb>(8)).has_value());
}

// A warped 5-point cube run through FFmpeg's tetrahedral lut3d filter on 8-bit RGB: our lookup
// of the same pixels lands within one code value.
TEST(CubeOracle, MatchesFfmpegTetrahedral) {
  const int n = 5;
  std::string cube = fmt::format("LUT_3D_SIZE {}\n", n);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const double x = r / 4.0, y = g / 4.0, z = b / 4.0;
        // Each output mixes in another input axis, so swapped axes would show. The weights in each
        // channel add up to 1, which keeps the table within 0 to 1.
        cube += fmt::format("{:.6f} {:.6f} {:.6f}\n", std::pow(x, 0.7) * 0.8 + 0.2 * z, 0.5 * y + 0.5 * x * z,
                            std::sqrt(z) * 0.9 + 0.1 * y * y);
      }
  const auto dir = colour_test::temp_dir();
  colour_test::write_file(dir / "warp.cube", cube);
  std::vector<std::uint8_t> in;
  // The factors are odd, so over 256 pixels each channel takes each value from 0 to 255 exactly
  // once. The pixel count has to agree with the `16x16` given to ffmpeg.
  for (int i = 0; i < 16 * 16; ++i) {
    in.push_back(static_cast<std::uint8_t>((i * 37) % 256));
    in.push_back(static_cast<std::uint8_t>((i * 91 + 13) % 256));
    in.push_back(static_cast<std::uint8_t>((i * 53 + 200) % 256));
  }
  colour_test::write_file(dir / "in.rgb", in);
  auto out = colour_test::run({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "16x16", "-i",
                               (dir / "in.rgb").string(), "-vf",
                               "lut3d=file=" + (dir / "warp.cube").string() + ":interp=tetrahedral", "-f", "rawvideo",
                               "-pix_fmt", "rgb24", "-"});
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), in.size());
  auto lut = Lut3d::parse_cube(bytes_of(cube));
  ASSERT_TRUE(lut.has_value());
  int worst = 0;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    auto v = lut->apply(in[i] / 255.0f, in[i + 1] / 255.0f, in[i + 2] / 255.0f);
    for (int c = 0; c < 3; ++c) {
      const int ours = static_cast<int>(std::lround(std::clamp(v[c], 0.0f, 1.0f) * 255.0f));
      worst = std::max(worst, std::abs(ours - static_cast<int>((*out)[i + c])));
    }
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
