/*
 * Parses OCIO configurations from text, asks them for a plan between two colour spaces, and runs
 * that plan on single colours or bakes it into a cube. Errors surface at three stages, each with
 * its own table of cases: malformed text at parsing, unknown or endless routes at planning, and
 * missing or non-invertible tables and matrices at applying. A plan only names the files it needs,
 * and the caller hands in the tables read from them. The last test needs the `ociobakelut` program
 * and compares its cube with ours.
 */
#include "te_image/ocio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>

#include "colour_support.hpp"

namespace {

using namespace te_image::ocio;
using colour_test::bytes_of;

std::string spaces_yaml(std::string_view body) { return fmt::format("ocio_profile_version: 2.1\ncolorspaces:\n{}", body); }

TEST(OcioConfig, ParseRefusals) {
  // 513 spaces are one more than the parser accepts; the same text, cut by one, serves below as
  // the largest accepted list.
  std::string many = "colorspaces:\n";
  for (int i = 0; i < 513; ++i) many += fmt::format("  - !<ColorSpace>\n    name: s{}\n", i);
  struct Case {
    std::string text;
    std::string want;
  };
  // A missing name and an empty one are refused alike. A transform without a tag is reported with
  // an empty name between the backquotes, whereas a space without a tag is accepted, so those
  // cases reach the fault in their transform. The `MatrixTransform` case has its sixteen numbers
  // and fails for lack of `offset`: both fields are required.
  const Case cases[] = {
      {"roles: {a: b}\n", "konfiguracja bez listy `colorspaces`"},
      {"colorspaces: []\n", "konfiguracja bez listy `colorspaces`"},
      {"colorspaces: lin\n", "konfiguracja bez listy `colorspaces`"},
      {"", "konfiguracja bez listy `colorspaces`"},
      {many, "513 przestrzeni, a czytam do 512"},
      {spaces_yaml("  - !<ColorSpace>\n    family: x\n"), "`ColorSpace`: przestrzeń bez nazwy"},
      {spaces_yaml("  - !<ColorSpace>\n    name: ''\n"), "`ColorSpace`: przestrzeń bez nazwy"},
      {spaces_yaml("  - !<ColorSpace>\n    name: a\n    to_reference: {value: [1, 1, 1, 1]}\n"),
       "przekształcenie `` — ten build czyta konfigurację jako dane, więc zna wyłącznie: GroupTransform, "
       "FileTransform, MatrixTransform, ExponentTransform, LogTransform, ColorSpaceTransform"},
      {spaces_yaml("  - !<ColorSpace>\n    name: a\n    to_reference: !<CDLTransform> {}\n"),
       "przekształcenie `CDLTransform` — ten build czyta konfigurację jako dane, więc zna wyłącznie: GroupTransform, "
       "FileTransform, MatrixTransform, ExponentTransform, LogTransform, ColorSpaceTransform"},
      {spaces_yaml("  -\n    name: a\n    to_reference: !<MatrixTransform> {matrix: [1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}\n"),
       "`MatrixTransform`: `matrix` to szesnaście liczb, `offset` to cztery"},
      {spaces_yaml("  -\n    name: a\n    to_reference: !<ExponentTransform> {value: [1, 1, 1]}\n"),
       "`ExponentTransform`: `value` to cztery liczby"},
      {spaces_yaml("  -\n    name: a\n    to_reference: !<FileTransform> {}\n"), "`FileTransform`: bez pola `src`"},
      {spaces_yaml("  -\n    name: a\n    to_reference: !<ColorSpaceTransform> {src: x}\n"),
       "`ColorSpaceTransform`: bez `src` albo bez `dst`"},
      {"a: 1\n...\n", "wiersz 2: strumień wielu dokumentów — tego ten czytnik nie obsługuje"},
  };
  for (const auto& c : cases) {
    auto r = Config::parse(bytes_of(c.text));
    ASSERT_FALSE(r.has_value()) << c.text.substr(0, 80);
    EXPECT_EQ(r.error().text(), c.want) << c.text.substr(0, 80);
  }
  // Cutting at the last list item leaves exactly 512 spaces. The text has no
  // `ocio_profile_version` line, which reads as version 1.
  auto ok = Config::parse(bytes_of(many.substr(0, many.rfind("  - !<ColorSpace>"))));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->spaces.size(), 512u);
  EXPECT_EQ(ok->version, 1u);
}

// The loops and the singular matrix are valid as text, so parsing must accept them and leave the
// refusal to later stages. `lin` and `plain` have no transforms and therefore equal the reference.
// `alias` points to another role, not to a space.
const char* const kConfig = R"(ocio_profile_version: 2.1
roles:
  scene_linear: lin
  alias: scene_linear
  data_role: raw
colorspaces:
  - !<ColorSpace>
    name: lin
    family: scene
  - !<ColorSpace>
    name: raw
    isdata: TRUE
  - !<ColorSpace>
    name: plain
  - !<ColorSpace>
    name: doubled
    from_reference: !<MatrixTransform> {matrix: [2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1], offset: [0.5, 0, 0, 0]}
  - !<ColorSpace>
    name: ordered
    to_reference: !<GroupTransform>
      direction: inverse
      children:
        - !<MatrixTransform> {matrix: [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], offset: [1, 1, 1, 0]}
        - !<ExponentTransform> {value: [2, 2, 2, 1]}
  - !<ColorSpace>
    name: via
    to_reference: !<ColorSpaceTransform> {src: doubled, dst: lin}
  - !<ColorSpace>
    name: loop_a
    to_reference: !<ColorSpaceTransform> {src: loop_b, dst: lin}
  - !<ColorSpace>
    name: loop_b
    to_reference: !<ColorSpaceTransform> {src: loop_a, dst: lin}
  - !<ColorSpace>
    name: fan
    to_reference: !<GroupTransform>
      children:
        - !<ColorSpaceTransform> {src: fan, dst: plain}
        - !<ColorSpaceTransform> {src: fan, dst: plain}
  - !<ColorSpace>
    name: zero
    to_reference: !<MatrixTransform> {direction: inverse, matrix: [0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0], offset: [0,0,0,0]}
  - !<ColorSpace>
    name: cube_back
    to_reference: !<FileTransform> {src: Grade.CUBE, direction: inverse}
  - !<ColorSpace>
    name: curve_back
    to_reference: !<FileTransform> {src: flat.spi1d, direction: inverse}
  - !<ColorSpace>
    name: curve
    from_reference: !<FileTransform> {src: rise.spi1d}
)";

TEST(OcioConfig, PlansAndEvaluation) {
  auto cfg = Config::parse(bytes_of(kConfig));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().text();
  EXPECT_EQ(cfg->version, 2u);
  EXPECT_EQ(cfg->space("scene_linear")->name, "lin");
  // A role is resolved one step only: `alias` leads to the name `scene_linear`, which is no space,
  // so nothing is found.
  EXPECT_EQ(cfg->space("alias"), nullptr);
  EXPECT_TRUE(cfg->space("raw")->isdata);

  // None of these routes needs a step: the spaces are the same, have no transforms, or one side is
  // a data space, even when reached through a role. An empty plan bakes to the identity, where
  // position 5 = 1 + 0 * 2 + 1 * 4 holds the colour 1 0 1.
  for (auto [a, b] : {std::pair{"lin", "lin"}, {"lin", "raw"}, {"raw", "doubled"}, {"plain", "lin"}, {"data_role", "doubled"}}) {
    auto p = cfg->plan(a, b);
    ASSERT_TRUE(p.has_value()) << a << " " << b;
    EXPECT_TRUE(p->steps.empty()) << a << " " << b;
    auto baked = p->bake({}, 2);
    ASSERT_TRUE(baked.has_value());
    EXPECT_EQ(baked->table[5], (te_image::lut::Rgb{1, 0, 1}));
  }

  struct Eval {
    const char* from;
    const char* to;
    float in;
    float want;
  };
  // For `ordered`, 9 becomes 3 by the square root and 2 after subtracting 1; the way back gives (2
  // + 1)^2 = 9. Only red is compared, because the offset of `doubled` touches red alone.
  const Eval evals[] = {
      {"lin", "doubled", 0.25f, 1.0f},      // 2x + 0.5 on red
      {"doubled", "lin", 1.0f, 0.25f},      // inverted matrix
      {"via", "lin", 1.0f, 0.25f},          // through a colour-space transform
      {"ordered", "lin", 9.0f, 2.0f},       // inverse group: exponent 1/2 first, then minus 1
      {"lin", "ordered", 2.0f, 9.0f},       // the same group forward inside an inverted reference
  };
  for (const auto& e : evals) {
    auto p = cfg->plan(e.from, e.to);
    ASSERT_TRUE(p.has_value()) << e.from << " " << e.to << ": " << p.error().text();
    auto v = p->apply({}, e.in, e.in, e.in);
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR((*v)[0], e.want, 1e-5f) << e.from << " " << e.to;
  }

  struct Fail {
    const char* from;
    const char* to;
    std::string want;
  };
  // In the first case both names are unknown and the source is the one reported. `loop_a` and
  // `loop_b` refer to each other, so only the limit ends the route. `fan` refers to itself twice,
  // which doubles the branches at each level: 16 levels would already make 65536.
  const Fail fails[] = {
      {"nowhere", "alias", "konfiguracja nie zna przestrzeni `nowhere`"},
      {"lin", "alias", "konfiguracja nie zna przestrzeni `alias`"},
      {"loop_a", "lin", "droga przez konfigurację dłuższa niż 256 kroków albo 16 przesiadek"},
      {"fan", "lin", "droga przez konfigurację dłuższa niż 256 kroków albo 16 przesiadek"},
  };
  for (const auto& f : fails) {
    auto p = cfg->plan(f.from, f.to);
    ASSERT_FALSE(p.has_value()) << f.from;
    EXPECT_EQ(p.error().text(), f.want);
  }

  auto cube = Table::read("Grade.CUBE", bytes_of("LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"));
  // Red stays at 0 and green falls from 1 to 0, so this table has no inverse even though blue
  // rises.
  auto flat = Table::read("flat.spi1d", bytes_of("Version 1\nLength 2\n{\n0 1 1\n0 0 2\n}\n"));
  auto rise = Table::read("rise.spi1d", bytes_of("Version 1\nLength 3\nComponents 1\n{\n0\n0.25\n1\n}\n"));
  ASSERT_TRUE(cube && flat && rise);
  const std::vector<NamedTable> tables = {{"Grade.CUBE", *cube}, {"flat.spi1d", *flat}, {"rise.spi1d", *rise}};
  struct ApplyFail {
    const char* from;
    std::vector<NamedTable> tables;
    std::string want;
  };
  // Planning succeeds in all four cases and the error comes from `apply`. With no tables given,
  // `cube_back` reports the missing file rather than the inverse it could not compute.
  const ApplyFail apply_fails[] = {
      {"zero", tables, "macierz osobliwa — nie ma odwrotności"},
      {"cube_back", tables, "`Grade.CUBE` to tablica trójwymiarowa użyta wstecz — odwrotności sześcianu nie ma jak policzyć"},
      {"curve_back", tables, "`flat.spi1d` użyta wstecz, a nie jest rosnąca — odwrotność nie byłaby funkcją"},
      {"cube_back", {}, "konfiguracja odsyła do pliku `Grade.CUBE`, a projekt go nie ma — zaimportuj go jako zasób"},
  };
  for (const auto& f : apply_fails) {
    auto p = cfg->plan(f.from, "lin");
    ASSERT_TRUE(p.has_value());
    auto v = p->apply(f.tables, 0.5f, 0.5f, 0.5f);
    ASSERT_FALSE(v.has_value()) << f.from;
    EXPECT_EQ(v.error().text(), f.want);
  }
  // Forward and inverted 1D tables undo each other.
  auto there = cfg->plan("lin", "curve");
  auto back = cfg->plan("curve", "lin");
  ASSERT_TRUE(there && back);
  // On three entries 0.75 falls halfway between 0.25 and 1, giving 0.625. The inverse finds the
  // same segment: (0.625 - 0.25) / 0.75 = 0.5, which leads back to 0.75.
  auto mid = there->apply(tables, 0.75f, 0.5f, 0.1f);
  ASSERT_TRUE(mid.has_value());
  EXPECT_NEAR((*mid)[0], 0.625f, 1e-6f);
  auto round = back->apply(tables, (*mid)[0], (*mid)[1], (*mid)[2]);
  ASSERT_TRUE(round.has_value());
  EXPECT_NEAR((*round)[0], 0.75f, 1e-5f);
  EXPECT_NEAR((*round)[2], 0.1f, 1e-5f);
  EXPECT_EQ(there->files(), std::vector<std::string>{"rise.spi1d"});

  auto other = Table::read("grade.3dl", bytes_of("x"));
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().text(), "plik `grade.3dl`: nagłówek nie jest nagłówkiem pliku `.spi`");
  // A plan without steps still checks the cube size, and `<wypiek>` fills the place of a file name
  // in the message.
  EXPECT_EQ(Plan{}.bake({}, 1).error().text(), "plik `<wypiek>`: rozmiar 1, a format dopuszcza od 2 do 256");
}

// The same configuration baked by the reference tool and by us agrees at every grid point.
TEST(OcioOracle, BakeMatchesOciobakelut) {
  const auto dir = colour_test::temp_dir();
  // The four children run in the listed order on the way from `lin` to `graded`. For black, red
  // goes from 0 to 0.01 by the offset, to about 0.025 by the exponent, to about 0.030 by the
  // curve, and to about 1.07 as a power of 10. `search_path` lets the tool find the curve beside
  // the configuration.
  const std::string cfg = R"(ocio_profile_version: 2
search_path: "."
roles:
  default: lin
  scene_linear: lin
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  sRGB:
    - !<View> {name: Raw, colorspace: lin}
colorspaces:
  - !<ColorSpace>
    name: lin
  - !<ColorSpace>
    name: graded
    from_reference: !<GroupTransform>
      children:
        - !<MatrixTransform> {matrix: [0.9, 0.1, 0, 0, 0.05, 0.8, 0.15, 0, 0, 0.2, 0.7, 0, 0, 0, 0, 1], offset: [0.01, 0.02, 0.03, 0]}
        - !<ExponentTransform> {value: [0.8, 1.2, 1.0, 1]}
        - !<FileTransform> {src: curve.spi1d, interpolation: linear}
        - !<LogTransform> {base: 10, direction: inverse}
)";
  const std::string curve = "Version 1\nFrom 0 1\nLength 5\nComponents 1\n{\n0\n0.3\n0.55\n0.8\n1\n}\n";
  colour_test::write_file(dir / "oracle.ocio", cfg);
  colour_test::write_file(dir / "curve.spi1d", curve);
  // The cube size here must match the 9 passed to `bake` below, or the tables cannot be compared
  // entry by entry.
  ASSERT_TRUE(colour_test::run({"ociobakelut", "--iconfig", (dir / "oracle.ocio").string(), "--inputspace", "lin",
                                "--outputspace", "graded", "--format", "resolve_cube", "--cubesize", "9",
                                (dir / "oracle.cube").string()}));
  auto theirs = te_image::lut::Lut3d::parse_cube(colour_test::read_file(dir / "oracle.cube"));
  ASSERT_TRUE(theirs.has_value()) << theirs.error().text();
  auto config = Config::parse(bytes_of(cfg));
  ASSERT_TRUE(config.has_value());
  auto plan = config->plan("lin", "graded");
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->files(), std::vector<std::string>{"curve.spi1d"});
  auto table = Table::read("curve.spi1d", bytes_of(curve));
  ASSERT_TRUE(table.has_value());
  auto ours = plan->bake(std::vector<NamedTable>{{"curve.spi1d", *table}}, 9);
  ASSERT_TRUE(ours.has_value());
  ASSERT_EQ(ours->table.size(), theirs->table.size());
  for (std::size_t i = 0; i < ours->table.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const float a = ours->table[i][c], b = theirs->table[i][c];
      // The tolerance grows with values above 1, since the final power of 10 takes results up to
      // about 10: there it is 1e-3, and 1e-4 at 1 or below.
      EXPECT_NEAR(a, b, 1e-4f * std::max(1.0f, std::fabs(b))) << i << " " << c;
    }
}

}  // namespace
