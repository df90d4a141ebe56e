/*
 * Checks the font catalogue against real font files: which names and weights it accepts, which
 * face it picks for a request, how it lists its faces and what it reports when a file changes
 * under it. Most tests copy a few fonts into a FontDir and build a catalogue from that; others use
 * the DejaVu set alone. Chosen files are recognised by comparing the reported digest with that of
 * the expected file. Error texts are compared word for word, so a change to the Polish messages
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "support.hpp"
#include "te_text/fonts.hpp"
#include "te_text/messages.hpp"

namespace te_text {
namespace {

using namespace te_text::testing;
using fonts::FontIdentity;
using fonts::FontStyle;

// Both sides of each limit are tried: names of 128 and 129 bytes, and weights 0, 1, 1000 and 1001.
TEST(FontIdentity, RefusesAndAccepts) {
  struct Case {
    std::string family;
    std::uint16_t weight;
    std::optional<std::string> error;  // the display text, none when accepted
  };
  // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
  // the \x85 escape.
  const std::string nel = "A\xC2\x85" "B";  // U+0085
  const std::vector<Case> cases{
      {"", 400, "nazwa kroju odrzucona: pusta nazwa kroju"},
      {std::string(129, 'a'), 400, "nazwa kroju odrzucona: nazwa kroju dłuższa niż 128 bajtów"},
      {"a/b", 400, "nazwa kroju odrzucona: znak sterujący albo separator ścieżki w nazwie kroju"},
      {"a\\b", 400, "nazwa kroju odrzucona: znak sterujący albo separator ścieżki w nazwie kroju"},
      {"a\tb", 400, "nazwa kroju odrzucona: znak sterujący albo separator ścieżki w nazwie kroju"},
      {nel, 400, "nazwa kroju odrzucona: znak sterujący albo separator ścieżki w nazwie kroju"},
      {"DejaVu Sans", 0, "grubość kroju 0 spoza zakresu 1–1000"},
      {"DejaVu Sans", 1001, "grubość kroju 1001 spoza zakresu 1–1000"},
      // A bad character wins over a bad weight.
      {"a/b", 0, "nazwa kroju odrzucona: znak sterujący albo separator ścieżki w nazwie kroju"},
      {std::string(128, 'a'), 400, std::nullopt},
      {"DejaVu Sans", 1, std::nullopt},
      {"DejaVu Sans", 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = FontIdentity::make(c.family, c.weight, false);
    if (c.error) {
      ASSERT_FALSE(id) << c.family;
      EXPECT_EQ(id.error().message(), *c.error);
    } else {
      ASSERT_TRUE(id) << c.family << " " << c.weight;
      EXPECT_EQ(id->family, c.family);
      EXPECT_EQ(id->weight, c.weight);
    }
  }
}

TEST(FontIdentity, DisplayFormAndOrder) {
  EXPECT_EQ(fonts::to_string(font("Noto Sans", 700, true)), "\u201ENoto Sans\" 700 italic");
  // Family decides first, then weight, then italic. Each line sets a later key against an earlier
  // one: "Noto" at 900 still comes before "Noto Sans" at 100, and 400 italic before 700 upright.
  EXPECT_LT(font("Noto", 900), font("Noto Sans", 100));
  EXPECT_LT(font("Noto Sans", 400, true), font("Noto Sans", 700, false));
  EXPECT_LT(font("Noto Sans", 400, false), font("Noto Sans", 400, true));
}

TEST(Picks, GenericFamiliesFromTheCandidates) {
  {
    FontDir dir;
    dir.add(noto_dir / "NotoSans-Regular.ttf");
    dir.add(liberation_dir / "LiberationSans-Regular.ttf");
    dir.add(liberation_dir / "LiberationSerif-Regular.ttf");
    auto cat = dir.catalogue();
    // Noto Sans is present as well, yet all three generics are expected to settle on Liberation
    // Sans.
    for (auto g : {fonts::Generic::SansSerif, fonts::Generic::Cursive, fonts::Generic::Fantasy}) {
      EXPECT_EQ(cat->generic(g), "Liberation Sans");
    }
    EXPECT_EQ(cat->generic(fonts::Generic::Serif), "Liberation Serif");
  }
  {
    // None of the twelve: the first face's first family serves all five.
    FontDir dir;
    // The Hebrew face is added first but named to sort second, so the expected Arabic family shows
    // that file order counts and not the order of adding.
    dir.add(noto_dir / "NotoSansHebrew-Regular.ttf", "b.ttf");
    dir.add(noto_dir / "NotoSansArabic-Regular.ttf", "a.ttf");
    auto cat = dir.catalogue();
    // Walks the enum by number, which needs its five values to run from 0 to 4.
    for (int g = 0; g < 5; ++g) EXPECT_EQ(cat->generic(static_cast<fonts::Generic>(g)), "Noto Sans Arabic");
  }
  {
    // An empty directory: there is no family for the generic word, and the error repeats the word
    // as it was asked for.
    FontDir dir;
    auto cat = dir.catalogue();
    EXPECT_EQ(cat->generic(fonts::Generic::SansSerif), std::nullopt);
    auto d = cat->describe(font("sans-serif"));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "brak kroju \u201Esans-serif\" 400 normal na tej maszynie");
  }
}

// Faces count as duplicates when family, weight and italic agree, even if their files differ, so
// four files give two entries. The upright face sorts before the italic one.
TEST(Faces, SortedWithoutDuplicates) {
  FontDir dir;
  dir.add(dejavu_dir / "DejaVuSans-Oblique.ttf");
  dir.add(dejavu_dir / "DejaVuSans.ttf");
  dir.add(dejavu_dir / "DejaVuSans.ttf", "copy.ttf");
  dir.add(dejavu_dir / "DejaVuSansCondensed.ttf");
  auto faces = dir.catalogue()->faces();
  // The Condensed face lists as "DejaVu Sans" 400 normal, the copy once.
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0], font("DejaVu Sans", 400, false));
  EXPECT_EQ(faces[1], font("DejaVu Sans", 400, true));
}

// Gets the digest from the system's sha256sum tool, so that the expected value does not come from
// the code under test. The first 64 characters of its output are the digest; if fewer arrive, the
// empty result matches no digest and the comparison fails.
std::string sha256sum(const std::string& path) {
  std::string cmd = "sha256sum '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  char buf[65] = {};
  if (!p || std::fread(buf, 1, 64, p.get()) != 64) return {};
  return "sha256:" + std::string(buf, 64);
}

TEST(Describe, ResolvesByOurRule) {
  auto cat = dejavu_only();
  struct Case {
    fonts::FontIdentity asked;
    std::string file;
  };
  // Each request is paired with the file that must win. A weight without an exact face shows the
  // search order: 450 and 500 settle on the regular face, while 600 goes up to bold.
  const std::vector<Case> cases{
      {font("serif"), "DejaVuSerif.ttf"},
      {font("sans-serif", 700, true), "DejaVuSans-BoldOblique.ttf"},
      {font("monospace"), "DejaVuSansMono.ttf"},
      // CSS order: 300 looks lighter first, 600 heavier first; the Condensed faces lose on width.
      {font("DejaVu Sans", 300), "DejaVuSans-ExtraLight.ttf"},
      {font("DejaVu Sans", 600), "DejaVuSans-Bold.ttf"},
      {font("DejaVu Sans", 450), "DejaVuSans.ttf"},
      {font("DejaVu Sans", 250), "DejaVuSans-ExtraLight.ttf"},
      {font("DejaVu Sans", 100), "DejaVuSans-ExtraLight.ttf"},
      {font("DejaVu Sans", 900), "DejaVuSans-Bold.ttf"},
      {font("DejaVu Sans", 500), "DejaVuSans.ttf"},
      {font("DejaVu Sans", 400, true), "DejaVuSans-Oblique.ttf"},
      {font("DejaVu Serif", 400, true), "DejaVuSerif-Italic.ttf"},
      {font("DejaVu Sans Condensed", 400), "DejaVuSansCondensed.ttf"},
  };
  for (const auto& c : cases) {
    auto d = cat->describe(c.asked);
    ASSERT_TRUE(d) << fonts::to_string(c.asked);
    EXPECT_EQ(d->digest.to_string(), sha256sum((dejavu_dir / c.file).string())) << fonts::to_string(c.asked);
  }
  EXPECT_TRUE(cat->describe(font("monospace"))->monospaced);
  EXPECT_FALSE(cat->describe(font("serif"))->monospaced);
  // The description names the face that was found and not the request: asking for 300 gives 200,
  // the weight of the ExtraLight file.
  EXPECT_EQ(cat->describe(font("DejaVu Sans", 300))->identity, font("DejaVu Sans", 200));
  EXPECT_EQ(cat->describe(font("sans-serif", 700, true))->identity, font("DejaVu Sans", 700, true));
  // Generic words must match exactly, so other capitals fail, as do "cursive" and "fantasy", which
  // describe() does not treat as generic. "DejaVu" shows that the start of a family name is not
  // enough.
  for (const char* family : {"Serif", "cursive", "fantasy", "SANS-SERIF", "DejaVu"}) {
    auto d = cat->describe(font(family));
    ASSERT_FALSE(d) << family;
    EXPECT_TRUE(d.error().is<error::NoFace>());
    EXPECT_EQ(d.error().as<error::NoFace>().requested, font(family));
  }
}

TEST(Describe, RemovedFileIsUnreadable) {
  FontDir dir;
  auto file = dir.add(dejavu_dir / "DejaVuSans.ttf");
  auto cat = dir.catalogue();
  // Proves that the face could be described while its file was there, so the later failure comes
  // from the removal alone.
  ASSERT_TRUE(cat->describe(font("DejaVu Sans")));
  std::filesystem::remove(file);
  // The request differs from the face in both name and weight, which shows that the message quotes
  // the request.
  auto d = cat->describe(font("sans-serif", 500));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "pliku kroju \u201Esans-serif\" 500 normal nie da się odczytać");
}

TEST(Describe, TruncatedFileStillDigests) {
  // The digest streams the file, so a file cut short after loading gives the digest of what is left.
  FontDir dir;
  auto file = dir.add(dejavu_dir / "DejaVuSans.ttf");
  auto cat = dir.catalogue();
  // Cut after the catalogue was built, so the face is already recorded and only the digest sees
  // the shorter file.
  std::filesystem::resize_file(file, 1000);
  auto d = cat->describe(font("DejaVu Sans"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->digest.to_string(), sha256sum(file.string()));
}

TEST(Database, OwnOrderAndRecords) {
  auto cat = dejavu_only();
  auto db = cat->database();
  ASSERT_FALSE(db.empty());
  // Strictly rising paths prove both the order and that no file is listed twice.
  for (std::size_t i = 1; i < db.size(); ++i) EXPECT_LT(db[i - 1].file, db[i].file);
  auto it = std::find_if(db.begin(), db.end(), [](const auto& r) { return r.file.ends_with("DejaVuSansCondensed-Oblique.ttf"); });
  ASSERT_NE(it, db.end());
  // The face carries two family names, which is why it can be asked for as "DejaVu Sans Condensed"
  // and still competes under "DejaVu Sans", where its width below 100 makes it lose.
  EXPECT_EQ(it->families, (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Condensed"}));
  EXPECT_EQ(it->slant, fonts::Slant::Oblique);
  EXPECT_EQ(it->weight, 400);
  EXPECT_LT(it->width, 100);
}

TEST(DigestOf, IsSha256) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  // The well-known SHA-256 test value for "abc", which ties the digest to the standard and not
  // just to itself.
  EXPECT_EQ(fonts::digest_of(abc).to_string(),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace te_text
