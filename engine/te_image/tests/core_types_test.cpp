/*
 * Pins the exact behaviour of small value types: which sizes are accepted, how errors read, how
 * names map to enumerators and back, and how colours blend between keyframes. Most tests run a
 * table of inputs against expected values or full strings, so rewording a Polish message or
 * reordering checks fails here. The tests share no state and touch no pixel memory. Where a type
 * has both a user-facing text and a debug text, the two are checked separately.
 */
#include <gtest/gtest.h>

#include <string>

#include "te_image/blend.hpp"
#include "te_image/colour.hpp"
#include "te_image/error.hpp"
#include "te_image/format.hpp"
#include "te_image/generator.hpp"
#include "te_image/size.hpp"

namespace {

using namespace te_image;
using format::PixelFormat;
using size::Size;

TEST(SizeMake, RefusalsAndAcceptance) {
  struct Case {
    std::uint32_t w, h;
    std::string text;  // empty: accepted
  };
  // The rows fix the order of checks. Zero wins over the ceiling, so 0×70000 reports the zero
  // text, and width is tested before height, so 65537×70000 names 65537 and not 70000. The ceiling
  // itself is allowed: 65536×65536 passes.
  const Case cases[] = {
      {0, 5, "obraz o zerowej szerokości albo wysokości"},
      {5, 0, "obraz o zerowej szerokości albo wysokości"},
      {0, 70000, "obraz o zerowej szerokości albo wysokości"},
      {65537, 70000, "wymiar 65537 powyżej sufitu 65536"},
      {1, 65537, "wymiar 65537 powyżej sufitu 65536"},
      {65536, 65536, ""},
      {1, 1, ""},
  };
  for (const auto& c : cases) {
    auto s = Size::make(c.w, c.h);
    if (c.text.empty()) {
      ASSERT_TRUE(s) << c.w << "x" << c.h;
      EXPECT_EQ(s->width, c.w);
      EXPECT_EQ(s->height, c.h);
    } else {
      ASSERT_FALSE(s) << c.w << "x" << c.h;
      EXPECT_EQ(s.error().display(), c.text);
    }
  }
  // The error is also compared by value, because callers may need the offending dimension and the
  // limit without parsing the text.
  EXPECT_EQ(Size::make(65537, 70000).error(), (error::DimensionTooLarge{65537, 65536}));
}

TEST(SizeContain, Table) {
  struct Case {
    Size self, bounds, want;
  };
  // The tighter side sets the scale and the other side follows the aspect ratio. For 1920×1080 in
  // 1000×1000 the height is 1080 * 1000 / 1920 = 562.5, expected as 562, so halves must not round
  // up here. A side that shrinks below one pixel stays 1, as in 1000×1 within 10×10, since a zero
  // side would not be a valid size.
  const Case cases[] = {
      {{1920, 1080}, {1000, 1000}, {1000, 562}},
      {{1, 1000}, {10, 10}, {1, 10}},
      {{1000, 1}, {10, 10}, {10, 1}},
      {{1, 65536}, {65536, 1}, {1, 1}},  // width rounds to 0 and becomes 1
      {{640, 480}, {640, 480}, {640, 480}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.self.contain(c.bounds), c.want) << size::debug(c.self);
}

TEST(ImageErrorText, EveryCaseDisplayAndDebug) {
  struct Case {
    error::ImageError e;
    std::string display, debug;
  };
  // The byte count 1 << 70 does not fit in 64 bits, so this row fails if the number is narrowed or
  // printed through a 64-bit type. The last row builds an image error straight from a time error:
  // the display text shows no wrapper, while the debug text nests it as Time { error: ... }.
  const Case cases[] = {
      {error::ZeroDimension{}, "obraz o zerowej szerokości albo wysokości", "ZeroDimension"},
      {error::OddDimension{PixelFormat::Nv12, {1921, 1080}},
       "format NV12 próbkuje chromę podwójnie, a rozmiar 1921×1080 jest nieparzysty",
       "OddDimension { format: Nv12, size: Size { width: 1921, height: 1080 } }"},
      {error::FrameTooLarge{(unsigned __int128)1 << 70}, "klatka o rozmiarze 1180591620717411303424 B nie mieści się w pamięci procesu",
       "FrameTooLarge { bytes: 1180591620717411303424 }"},
      {error::NoSuchPlane{1, 1}, "płaszczyzna 1, a format ma ich 1", "NoSuchPlane { index: 1, planes: 1 }"},
      {error::NoSuchRow{1080, 1080}, "wiersz 1080, a płaszczyzna ma ich 1080", "NoSuchRow { index: 1080, rows: 1080 }"},
      {error::WrongSampleType{PixelFormat::Rgba8, "f32"}, "format RGBA8 nie przechowuje próbek typu f32",
       "WrongSampleType { format: Rgba8, wanted: \"f32\" }"},
      {error::NotOnCpu{},
       "klatka nie ma pikseli w pamięci procesu, a zejście po nie jest decyzją węzła, nie skutkiem ubocznym odczytu",
       "NotOnCpu"},
      {error::UnsupportedFormat{PixelFormat::Yuv420P, "x"}, "format YUV420P nie nadaje się do tej operacji: potrzeba x",
       "UnsupportedFormat { format: Yuv420P, wanted: \"x\" }"},
      {error::InvalidParameter{"radius"}, "parametr radius nie ma sensownej wartości",
       "InvalidParameter { what: \"radius\" }"},
      {error::SizeMismatch{{4, 2}, {2, 4}}, "obrazy 4×2 i 2×4 nie są tego samego rozmiaru",
       "SizeMismatch { left: Size { width: 4, height: 2 }, right: Size { width: 2, height: 4 } }"},
      {te_time::time::TimeError::Inexact, "wynik nie jest całkowitą liczbą taktów w tej częstotliwości",
       "Time { error: Inexact }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.display(), c.display);
    EXPECT_EQ(c.e.debug(), c.debug);
  }
}

// A format has two spellings: the display form used in messages, such as RGBA16F, and the form
// that matches the enumerator, such as Rgba16F. Mixing the two tables up would change error texts.
TEST(PixelFormatNames, BothTables) {
  EXPECT_EQ(format::display(PixelFormat::Rgba16F), "RGBA16F");
  EXPECT_EQ(format::case_name(PixelFormat::Rgba16F), "Rgba16F");
  EXPECT_EQ(format::display(PixelFormat::Yuv420P), "YUV420P");
  EXPECT_EQ(format::case_name(PixelFormat::Yuv420P), "Yuv420P");
  EXPECT_EQ(format::display(PixelFormat::Grey32F), "GREY32F");
  // An unknown code yields an empty result instead of some default format.
  EXPECT_FALSE(format::from_code(12));
  // Converting to a code and back must return the same format for each listed one, which also
  // rules out two listed formats sharing a code.
  for (auto f : format::all_formats) EXPECT_EQ(format::from_code(format::code(f)), f);
}

TEST(BlendModeKey, ExactMatchOnly) {
  // A mode's code is its index in the key table, so the enumerators and the keys must stay in the
  // same order.
  for (std::size_t i = 0; i < blend::BlendMode::count; ++i) {
    auto m = blend::BlendMode::from_key(blend::keys[i]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->code(), i);
    EXPECT_EQ(m->key(), blend::keys[i]);
  }
  EXPECT_EQ(blend::BlendMode::from_key("soft_light"), blend::BlendMode::SoftLight);
  // Near misses are refused: wrong case, a hyphen for the underscore, a trailing space, nothing at
  // all, one letter short and one letter too many. The last two catch a lookup that compares only
  // a prefix.
  for (const char* bad : {"Normal", "soft-light", "normal ", "", "exclusio", "exclusionx"})
    EXPECT_FALSE(blend::BlendMode::from_key(bad)) << bad;
}

TEST(ColourNames, TextNamesAndEquality) {
  using namespace colour;
  EXPECT_EQ(name(Primaries::Bt601_525), "bt601-525");
  EXPECT_EQ(name(Primaries::DciP3), "dci-p3");
  EXPECT_EQ(name(Primaries::AcesAp1), "aces-ap1");
  EXPECT_EQ(name(MatrixCoefficients::Bt2020Ncl), "bt2020-ncl");
  EXPECT_EQ(name(TransferFunction::AcesCct), "acescct");
  EXPECT_EQ(name(TransferFunction::Bt1886), "bt1886");
  EXPECT_EQ(primaries_from_name("display-p3"), Primaries::DisplayP3);
  // Lookup is case-sensitive, so the upper-case spelling finds nothing.
  EXPECT_FALSE(primaries_from_name("DCI-P3"));
  // Both start from the defaults and differ in the matrix alone, so equality has to include that
  // field.
  ColourSpace a, b;
  b.matrix = MatrixCoefficients::Bt601;
  EXPECT_NE(a, b);
  // This also pins the defaults of a colour space that nobody filled in, including limited range.
  EXPECT_EQ(debug(a), "ColourSpace { primaries: Bt709, transfer: Bt1886, matrix: Bt709, range: Limited }");
}

}  // namespace

#include "te_image/profile.hpp"

namespace {

TEST(ProfileErrorText, BothUnits) {
  using namespace te_image::profile;
  // The two messages differ only in the opening words that name the frozen unit; the rest is the
  // same sentence.
  EXPECT_EQ(ProfileError(UnitsFrozen{ProfileUnit::FrameRate}).display(),
            "liczba klatek na sekundę zamarza po pierwszym źródle: w tej jednostce zapisano pozycje, cięcia i "
            "keyframe'y całego projektu");
  EXPECT_EQ(ProfileError(UnitsFrozen{ProfileUnit::SampleRate}).display(),
            "częstotliwość próbkowania zamarza po pierwszym źródle: w tej jednostce zapisano pozycje, cięcia i "
            "keyframe'y całego projektu");
  EXPECT_EQ(policy_from_token("raise"), WorkspacePolicy::Raise);
  EXPECT_FALSE(policy_from_token("Ask"));
}

TEST(RgbaKeyframes, InterpolatesInSinglePrecision) {
  using te_image::generator::Rgba;
  // A quarter of the way, red is 0 + (1 - 0) * 0.25 = 0.25 and green is 1 + (0 - 1) * 0.25 = 0.75.
  // Blue is the sensitive channel: 0.1 and 0.7 have no exact binary form, and the comparison is
  // exact, so the result has to match the rounding of a + (b - a) * t done in float.
  const Rgba a{0.0f, 1.0f, 0.1f, 1.0f}, b{1.0f, 0.0f, 0.7f, 0.0f};
  const Rgba m = te_types::anim::ValueKind<Rgba>::interpolate(a, b, 0.25);
  EXPECT_EQ(m, (Rgba{0.25f, 0.75f, 0.1f + (0.7f - 0.1f) * 0.25f, 0.75f}));
}

}  // namespace
