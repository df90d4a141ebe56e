/*
 * Checks reading still images from bytes in memory and writing them as PNG. Most inputs are made
 * at run time by command line tools in a temporary directory, and the decoded samples are compared
 * with ImageMagick's reading of the same file; the tests therefore need those tools installed.
 * Files the tools would not produce, such as oversized ones, are assembled by hand with the small
 * byte writers below. Errors are compared by value, by kind or by their text, and the writer is
 * checked by decoding its output again.
 */
#include "te_image/still.hpp"

#include <gtest/gtest.h>

#include "colour_support.hpp"
#include "te_image/messages.hpp"

namespace {

using namespace te_image::still;
using namespace colour_test;
namespace m = te_image::messages;
using Bytes = std::vector<std::uint8_t>;

// Takes ints so that tables can list values like 0xFF without a cast for each byte.
Bytes raw(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Sniff, FirstBytesDecide) {
  Bytes png_sig = raw({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  struct Case {
    Bytes bytes;
    std::optional<StillFormat> want;
  };
  // A signature must be complete: two JPEG bytes or seven of the eight PNG bytes are not enough.
  // RIFF counts only with WEBP after the four size bytes. TIFF is accepted in both byte orders,
  // with 0x2A or 0x2B, but the marker must follow the order announced, so 49 49 00 2A is refused.
  // The AVI literal is split because the A would otherwise be read as a further digit of \x04.
  const Case cases[] = {
      {{}, std::nullopt},
      {raw({0xFF, 0xD8}), std::nullopt},
      {raw({0xFF, 0xD8, 0xFF}), StillFormat::Jpeg},
      {png_sig, StillFormat::Png},
      {Bytes(png_sig.begin(), png_sig.begin() + 7), std::nullopt},
      {text_bytes("RIFF\x01\x02\x03\x04WEBP"), StillFormat::WebP},
      {text_bytes("RIFF\x01\x02\x03\x04" "AVI LIST"), std::nullopt},
      {raw({0x49, 0x49, 0x2A, 0x00}), StillFormat::Tiff},
      {raw({0x4D, 0x4D, 0x00, 0x2A}), StillFormat::Tiff},
      {raw({0x49, 0x49, 0x2B, 0x00}), StillFormat::Tiff},
      {raw({0x4D, 0x4D, 0x00, 0x2B}), StillFormat::Tiff},
      {raw({0x49, 0x49, 0x00, 0x2A}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(c.bytes), c.want) << c.bytes.size();
  const auto pool = test_pool();
  // Inputs shorter than any signature, the empty one included, must end in the ordinary error and
  // not in a read past the end.
  for (const Bytes& b : {Bytes{}, raw({1}), raw({1, 2})}) {
    auto r = decode(b, pool, time_zero());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), m::still_unrecognised);
  }
}

TEST(FrameFromSamples, CountAndChannelLayouts) {
  const auto pool = test_pool();
  // 2 * 2 pixels of 3 channels need 12 samples; 11 must be refused before any are copied.
  auto short_ = frame_from_u8(pool, 2, 2, Bytes(11, 7), 3, time_zero());
  ASSERT_FALSE(short_.has_value());
  EXPECT_EQ(short_.error(), te_image::error::ImageError(te_image::error::InvalidParameter{m::still_sample_count}));
  struct Case {
    std::uint32_t channels;
    Bytes in;
    Bytes want;
  };
  // The channel count sets the meaning: 1 is grey, 2 grey with alpha, 3 colour, 4 colour with
  // alpha. Grey is repeated into the three colour channels, and a missing alpha becomes 255.
  const Case cases[] = {
      {1, raw({9}), raw({9, 9, 9, 255})},
      {2, raw({9, 4}), raw({9, 9, 9, 4})},
      {3, raw({1, 2, 3}), raw({1, 2, 3, 255})},
      {4, raw({1, 2, 3, 4}), raw({1, 2, 3, 4})},
  };
  for (const auto& c : cases) {
    auto f = frame_from_u8(pool, 1, 1, c.in, c.channels, time_zero());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(samples_of<std::uint8_t>(*f), c.want) << c.channels;
  }
  // 513 is 0x0201, so swapped bytes would show as 258. The added alpha is the 16-bit maximum,
  // 65535.
  auto wide = frame_from_u16(pool, 1, 1, std::vector<std::uint16_t>{513}, 1, time_zero());
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->format(), PixelFormat::Rgba16);
  EXPECT_EQ(samples_of<std::uint16_t>(*wide), (std::vector<std::uint16_t>{513, 513, 513, 65535}));
}

// A fixture file made by a tool, and ImageMagick's own RGBA reading of it.
struct Fixture {
  Bytes file;
  Bytes rgba8;
  // Just one of rgba8 and rgba16 is filled, depending on the depth asked for; the other stays
  // empty.
  std::vector<std::uint16_t> rgba16;
};

// Appends the output path to the command, runs it, then has the written file read back as raw
// RGBA. Gives nullopt when either command fails, so the caller must check before using the
// fixture.
std::optional<Fixture> make_fixture(const std::string& name, std::vector<std::string> tool, bool sixteen) {
  const auto path = (temp_dir() / name).string();
  // "PNG8:" style prefixes choose ImageMagick's writer.
  const bool palette = name.starts_with("palette_trns");
  tool.push_back(palette ? "PNG8:" + path : path);
  if (!run(tool)) return std::nullopt;
  Fixture f;
  f.file = read_file(path);
  auto pixels =
      run({"convert", path + "[0]", "-depth", sixteen ? "16" : "8", "-endian", "LSB", "rgba:-"});
  if (!pixels) return std::nullopt;
  if (sixteen) {
    f.rgba16.resize(pixels->size() / 2);
    // The samples were requested in little-endian order and are copied as they are, which gives
    // the right values on a little-endian machine.
    std::memcpy(f.rgba16.data(), pixels->data(), f.rgba16.size() * 2);
  } else {
    f.rgba8 = std::move(*pixels);
  }
  return f;
}

TEST(StillRead, FixturesMatchImageMagickPixelForPixel) {
  struct Case {
    std::string name;
    std::vector<std::string> tool;
    PixelFormat format;
    bool straight;
  };
  const std::vector<std::string> grad = {"convert", "-size", "13x7", "gradient:#204080-#f0c010"};
  // Takes the base command by value, so every case extends its own copy and grad and alpha_img
  // stay as they are.
  auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  const std::vector<std::string> alpha_img = {"convert", "-size", "9x5", "gradient:#ff000080-#00ff00ff"};
  // Between them the cases cover low bit depths, palettes, interlacing, tiles, compression,
  // inverted grey and both kinds of TIFF alpha. Only assoc.tif expects straight to be false, since
  // its colours are stored already multiplied by alpha. gamma.png carries a gamma tag, yet its
  // samples must come out unconverted and its colour must still be still_colour.
  const Case cases[] = {
      {"grey8.png", with(grad, {"-colorspace", "Gray", "-define", "png:color-type=0", "-depth", "8"}), PixelFormat::Rgba8, true},
      {"rgb16.png", with(grad, {"-define", "png:color-type=2", "-depth", "16"}), PixelFormat::Rgba16, true},
      {"rgba8.png", with(alpha_img, {"-depth", "8"}), PixelFormat::Rgba8, true},
      {"palette_trns.png", with(alpha_img, {"-colors", "6"}), PixelFormat::Rgba8, true},
      {"interlaced.png", with(grad, {"-interlace", "PNG", "-depth", "8"}), PixelFormat::Rgba8, true},
      {"grey1.png", with(grad, {"-colorspace", "Gray", "-threshold", "50%", "-define", "png:bit-depth=1", "-define",
                                "png:color-type=0"}), PixelFormat::Rgba8, true},
      {"palette2.png", with(grad, {"-colors", "4", "-define", "png:bit-depth=2", "-define", "png:color-type=3"}),
       PixelFormat::Rgba8, true},
      {"palette4.png", with(grad, {"-colors", "16", "-define", "png:bit-depth=4", "-define", "png:color-type=3"}),
       PixelFormat::Rgba8, true},
      {"gamma.png", with(grad, {"-set", "gamma", "0.7", "-depth", "8"}), PixelFormat::Rgba8, true},
      {"plain.jpg", with(grad, {"-quality", "92"}), PixelFormat::Rgba8, true},
      {"grey.tif", with(grad, {"-colorspace", "Gray", "-depth", "8"}), PixelFormat::Rgba8, true},
      {"rgb16.tif", with(grad, {"-depth", "16"}), PixelFormat::Rgba16, true},
      {"white_zero.tif", with(grad, {"-colorspace", "Gray", "-depth", "8", "-define", "tiff:photometric=min-is-white"}),
       PixelFormat::Rgba8, true},
      {"assoc.tif", with(alpha_img, {"-depth", "8", "-define", "tiff:alpha=associated"}), PixelFormat::Rgba8, false},
      {"unassoc.tif", with(alpha_img, {"-depth", "8", "-define", "tiff:alpha=unassociated"}), PixelFormat::Rgba8, true},
      {"tiled.tif", with(grad, {"-depth", "8", "-define", "tiff:tile-geometry=16x16"}), PixelFormat::Rgba8, true},
      {"lzw16.tif", with(grad, {"-depth", "16", "-compress", "lzw"}), PixelFormat::Rgba16, true},
  };
  const auto pool = test_pool();
  for (const auto& c : cases) {
    const bool sixteen = c.format == PixelFormat::Rgba16;
    auto fx = make_fixture(c.name, c.tool, sixteen);
    ASSERT_TRUE(fx.has_value()) << c.name;
    auto got = decode(fx->file, pool, time_zero());
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
    EXPECT_EQ(got->frame.format(), c.format) << c.name;
    EXPECT_EQ(got->straight_alpha, c.straight) << c.name;
    EXPECT_EQ(got->colour, still_colour) << c.name;
    if (sixteen) {
      EXPECT_EQ(samples_of<std::uint16_t>(got->frame), fx->rgba16) << c.name;
    } else if (!c.straight) {
      // ImageMagick hands associated alpha back unpremultiplied; compare alpha only.
      auto ours = samples_of<std::uint8_t>(got->frame);
      // The sizes must match before the loop indexes both buffers; it starts at 3 and steps by 4
      // to visit the alpha bytes.
      ASSERT_EQ(ours.size(), fx->rgba8.size());
      for (std::size_t i = 3; i < ours.size(); i += 4) EXPECT_EQ(ours[i], fx->rgba8[i]) << c.name;
    } else {
      EXPECT_EQ(samples_of<std::uint8_t>(got->frame), fx->rgba8) << c.name;
    }
  }
}

TEST(StillRead, AnimationsAndSeparatePlanes) {
  const auto pool = test_pool();
  const auto dir = temp_dir();
  // The names f0.png and f1.png matter: the f%d.png pattern below picks them up in this order,
  // which makes f0 the first frame.
  ASSERT_TRUE(run({"convert", "-size", "8x6", "gradient:red-blue", "-depth", "8", "-define", "png:color-type=2",
                   (dir / "f0.png").string()}));
  ASSERT_TRUE(run({"convert", "-size", "8x6", "gradient:green-white", "-depth", "8", "-define",
                   "png:color-type=2", (dir / "f1.png").string()}));
  // Animated PNG: the image in the data chunks (the first frame) is read.
  ASSERT_TRUE(run({"ffmpeg", "-v", "error", "-y", "-i", (dir / "f%d.png").string(), "-plays", "0", "-f", "apng",
                   (dir / "anim.png").string()}));
  auto apng = decode(read_file(dir / "anim.png"), pool, time_zero());
  ASSERT_TRUE(apng.has_value()) << apng.error().text();
  // The reference for the rest of this test: the APNG, the still WebP and the planar TIFF must all
  // decode to the pixels of f0.
  auto first = run({"convert", (dir / "f0.png").string(), "-depth", "8", "rgba:-"});
  EXPECT_EQ(samples_of<std::uint8_t>(apng->frame), *first);

  ASSERT_TRUE(run({"img2webp", "-lossless", (dir / "f0.png").string(), (dir / "f1.png").string(), "-o",
                   (dir / "anim.webp").string()}));
  auto webp = decode(read_file(dir / "anim.webp"), pool, time_zero());
  ASSERT_FALSE(webp.has_value());
  EXPECT_EQ(webp.error().text(), "WebP: animacja — to jest materiał ruchomy, nie obraz nieruchomy — silnik tego nie czyta");

  ASSERT_TRUE(run({"cwebp", "-quiet", "-lossless", (dir / "f0.png").string(), "-o", (dir / "still.webp").string()}));
  auto still = decode(read_file(dir / "still.webp"), pool, time_zero());
  ASSERT_TRUE(still.has_value()) << still.error().text();
  EXPECT_EQ(samples_of<std::uint8_t>(still->frame), *first);

  ASSERT_TRUE(run({"convert", (dir / "f0.png").string(), "-depth", "8", (dir / "contig.tif").string()}));
  // Rewrites the TIFF with each channel in a plane of its own. The reader has to interleave them
  // again, so the result must not differ from the contiguous file.
  ASSERT_TRUE(run({"tiffcp", "-p", "separate", (dir / "contig.tif").string(), (dir / "separate.tif").string()}));
  auto sep = decode(read_file(dir / "separate.tif"), pool, time_zero());
  ASSERT_TRUE(sep.has_value()) << sep.error().text();
  EXPECT_EQ(samples_of<std::uint8_t>(sep->frame), *first);
}

TEST(StillRead, RefusedTiffsAndIccProfiles) {
  const auto pool = test_pool();
  const auto dir = temp_dir();
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string_view what;
  };
  const Case cases[] = {
      {"cmyk.tif", {"-colorspace", "CMYK"}, m::still_tiff_colour},
      {"float.tif", {"-colorspace", "Gray", "-define", "quantum:format=floating-point", "-depth", "32"},
       m::still_tiff_samples},
      {"signed.tif", {"-colorspace", "Gray", "-define", "quantum:format=signed", "-depth", "16"}, m::still_tiff_samples},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"convert", "-size", "5x4", "gradient:red-blue"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.push_back((dir / c.name).string());
    // ImageMagick complains about the predictor of float files but writes them.
    run(argv);
    ASSERT_TRUE(std::filesystem::exists(dir / c.name)) << c.name;
    auto r = decode(read_file(dir / c.name), pool, time_zero());
    ASSERT_FALSE(r.has_value()) << c.name;
    // Builds the expected error from its parts, so the check covers both the format named and the
    // reason given.
    EXPECT_EQ(r.error().text(), StillError(Unsupported{StillFormat::Tiff, c.what}).text()) << c.name;
  }

  const std::string icc = "/usr/share/color/icc/ghostscript/srgb.icc";
  // An empty profile would make the comparisons below meaningless, so the test stops here if the
  // system file cannot be read.
  const Bytes profile = read_file(icc);
  ASSERT_FALSE(profile.empty());
  for (const std::string ext : {"png", "jpg", "tif", "webp"}) {
    const auto path = (dir / ("icc." + ext)).string();
    // WebP takes a detour: the profile goes into a PNG first, and cwebp copies it over only
    // because of -metadata icc.
    if (ext == "webp") {
      ASSERT_TRUE(run({"convert", "-size", "4x4", "xc:orange", "-profile", icc, (dir / "icc_src.png").string()}));
      ASSERT_TRUE(run({"cwebp", "-quiet", "-metadata", "icc", (dir / "icc_src.png").string(), "-o", path}));
    } else {
      ASSERT_TRUE(run({"convert", "-size", "4x4", "xc:orange", "-profile", icc, path}));
    }
    auto r = decode(read_file(path), pool, time_zero());
    ASSERT_TRUE(r.has_value()) << ext << ": " << r.error().text();
    ASSERT_TRUE(r->icc_profile.has_value()) << ext;
    // The profile is handed on byte for byte. It does not influence the colour field, which stays
    // the same as for files without one.
    EXPECT_EQ(*r->icc_profile, profile) << ext;
    EXPECT_EQ(r->colour, still_colour);
  }
}

// The CRC-32 that PNG requires, computed bit by bit over the bytes from from up to but not
// including to. Slow but free of tables, which is enough for a few short chunks.
std::uint32_t crc(const Bytes& b, std::size_t from, std::size_t to) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = from; i < to; ++i) {
    c ^= b[i];
    // 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}
// Most significant byte first, as PNG stores its numbers.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// Builds a PNG whose header and checksums are valid but whose IDAT carries no usable pixels. A
// reader that checks the dimensions first fails on those and not on the data.
Bytes png_header_only(std::uint32_t w, std::uint32_t h, int depth, int type) {
  Bytes b = raw({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  put32(b, 13);
  // Taken after the length field, because the checksum covers the chunk type and data but not the
  // length.
  const std::size_t start = b.size();
  for (char ch : std::string("IHDR")) b.push_back(static_cast<std::uint8_t>(ch));
  put32(b, w);
  put32(b, h);
  for (int v : {depth, type, 0, 0, 0}) b.push_back(static_cast<std::uint8_t>(v));
  put32(b, crc(b, start, b.size()));
  // The lengths are given explicitly because the IDAT text ends in a zero byte, which a plain
  // literal would cut off. The first four bytes are the type, hence size() - 4 as the chunk
  // length.
  for (std::string_view chunk : {std::string_view("IDAT\x78\x9c\x03\x00", 8), std::string_view("IEND", 4)}) {
    put32(b, static_cast<std::uint32_t>(chunk.size() - 4));
    const std::size_t at = b.size();
    for (char ch : chunk) b.push_back(static_cast<std::uint8_t>(ch));
    put32(b, crc(b, at, b.size()));
  }
  return b;
}

// An uncompressed 65536 x 1 grey TIFF, written by hand (the fixture tools refuse that width).
Bytes widest_tiff() {
  Bytes b = raw({0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0});
  // Appends the n low bytes of v, lowest first, to match the II byte order of the header.
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Offset of the pixels: 8 header bytes, 2 for the entry count, 9 entries of 12 bytes and 4 for
  // the next directory make 122. Adding an entry means changing the 9 here, in the array and in
  // the count written below.
  const std::uint32_t data = 8 + 2 + 9 * 12 + 4;
  // Each row is tag, type and value, where type 3 is a 16-bit and type 4 a 32-bit number. TIFF
  // wants the tags in ascending order.
  const std::uint32_t entries[9][3] = {{256, 4, 65536}, {257, 4, 1}, {258, 3, 8},   {259, 3, 1},    {262, 3, 1},
                                       {273, 4, data},  {277, 3, 1}, {278, 4, 1}, {279, 4, 65536}};
  le(9, 2);
  for (const auto& e : entries) {
    le(e[0], 2);
    le(e[1], 2);
    le(1, 4);
    le(e[2], 4);  // short values sit in the low bytes, little-endian
  }
  // An offset of 0 says that no further directory follows.
  le(0, 4);
  b.resize(b.size() + 65536, 128);
  return b;
}

TEST(StillRead, DamagedAndOversizedFiles) {
  const auto pool = test_pool();
  // The width alone breaks the limit, and the error must name both the width and the limit.
  auto wide = decode(png_header_only(70000, 1, 8, 6), pool, time_zero());
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().text(),
            StillError(te_image::error::ImageError(te_image::error::DimensionTooLarge{70000, 65536})).text());
  // 65536 x 65536 RGBA8 is 16 GiB of decoded samples: refused before allocating.
  auto huge = decode(png_header_only(65536, 65536, 8, 6), pool, time_zero());
  ASSERT_FALSE(huge.has_value());
  // Makes sure the error is of the Image kind, because the next line dereferences the pointer.
  ASSERT_NE(huge.error().get<Image>(), nullptr) << huge.error().text();
  EXPECT_TRUE(huge.error().get<Image>()->error.is<te_image::error::FrameTooLarge>());

  const auto dir = temp_dir();
  auto widest = decode(widest_tiff(), pool, time_zero());
  ASSERT_TRUE(widest.has_value()) << widest.error().text();
  // 65536 itself is allowed; the limit is inclusive.
  EXPECT_EQ(widest->frame.size().width, 65536u);

  ASSERT_TRUE(run({"convert", "-size", "64x64", "plasma:", "-depth", "8", (dir / "cut.png").string()}));
  ASSERT_TRUE(run({"convert", "-size", "64x64", "plasma:", (dir / "cut.jpg").string()}));
  ASSERT_TRUE(run({"convert", "-size", "64x64", "plasma:", (dir / "cut.tif").string()}));
  ASSERT_TRUE(run({"cwebp", "-quiet", (dir / "cut.png").string(), "-o", (dir / "cut.webp").string()}));
  for (const std::string ext : {"png", "jpg", "tif", "webp"}) {
    Bytes b = read_file(dir / ("cut." + ext));
    // Half of the file keeps the signature and header intact, so the format is recognised and the
    // failure comes from the missing data.
    b.resize(b.size() / 2);
    auto r = decode(b, pool, time_zero());
    if (ext == "jpg" && r.has_value()) continue;  // the decoder pads a cut JPEG with grey and warns
    ASSERT_FALSE(r.has_value()) << ext;
    const auto* bad = r.error().get<Malformed>();
    // Damage must be reported as Malformed, with a detail from the reader, and not as an unknown
    // or unsupported format.
    ASSERT_NE(bad, nullptr) << ext << ": " << r.error().text();
    EXPECT_FALSE(bad->detail.empty());
    EXPECT_TRUE(r.error().text().starts_with("uszkodzony ")) << r.error().text();
  }
  Bytes head = read_file(dir / "cut.png");
  head.resize(100);
  auto png = decode(head, pool, time_zero());
  ASSERT_FALSE(png.has_value());
  EXPECT_TRUE(png.error().text().starts_with("uszkodzony PNG: ")) << png.error().text();
}

TEST(PngWrite, SamplesRoundTripAndPassPngcheck) {
  const auto pool = test_pool();
  // Four pixels chosen for dividing by alpha: an ordinary one, one with a colour above its alpha,
  // a fully transparent one and an opaque one.
  auto px = make_frame<std::uint8_t>(pool, PixelFormat::Rgba8, 4, 1,
                                     {10, 20, 30, 40, 200, 0, 0, 100, 9, 9, 9, 0, 1, 2, 3, 255});
  struct Case {
    bool straight;
    Bytes want;
  };
  // With straight false the colours are divided by alpha: 10 * 255 / 40 = 63.75 gives 64, and 200
  // * 255 / 100 = 510 is held at 255. Alpha 0 gives black. With straight true the samples are
  // written unchanged, even the 9s under alpha 0.
  const Case cases[] = {
      {false, raw({64, 128, 191, 40, 255, 0, 0, 100, 0, 0, 0, 0, 1, 2, 3, 255})},
      {true, raw({10, 20, 30, 40, 200, 0, 0, 100, 9, 9, 9, 0, 1, 2, 3, 255})},
  };
  const auto dir = temp_dir();
  for (const auto& c : cases) {
    auto png = encode_png(px, c.straight);
    ASSERT_TRUE(png.has_value());
    auto back = decode(*png, pool, time_zero());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(samples_of<std::uint8_t>(back->frame), c.want) << c.straight;
    write_file(dir / "written.png", *png);
    // A second opinion from an independent tool: our own decoder might accept a mistake that our
    // own encoder makes.
    EXPECT_TRUE(run({"pngcheck", "-q", (dir / "written.png").string()}).has_value());
  }

  // 0x1234 has two different bytes, so a missing swap to PNG's big-endian order would change the
  // value read back.
  auto deep = make_frame<std::uint16_t>(pool, PixelFormat::Rgba16, 1, 1, {0x1234, 0, 0xffff, 0x8000});
  auto deep_png = encode_png(deep, true);
  ASSERT_TRUE(deep_png.has_value());
  // Signature 8, IHDR 25, then the IDAT; the header names depth 16 and colour type 6.
  EXPECT_EQ((*deep_png)[24], 16);
  EXPECT_EQ((*deep_png)[25], 6);
  auto deep_back = decode(*deep_png, pool, time_zero());
  EXPECT_EQ(samples_of<std::uint16_t>(deep_back->frame), (std::vector<std::uint16_t>{0x1234, 0, 0xffff, 0x8000}));

  auto grey = make_frame<std::uint16_t>(pool, PixelFormat::Grey16, 2, 1, {0x0102, 0xfffe});
  auto grey_png = encode_png(grey, false);
  ASSERT_TRUE(grey_png.has_value());
  EXPECT_EQ((*grey_png)[24], 16);
  // Colour type 0: grey is written as a single channel, although decoding expands it to opaque
  // RGBA again.
  EXPECT_EQ((*grey_png)[25], 0);
  auto grey_back = decode(*grey_png, pool, time_zero());
  EXPECT_EQ(samples_of<std::uint16_t>(grey_back->frame),
            (std::vector<std::uint16_t>{0x0102, 0x0102, 0x0102, 0xffff, 0xfffe, 0xfffe, 0xfffe, 0xffff}));
  auto grey8 = make_frame<std::uint8_t>(pool, PixelFormat::Grey8, 1, 1, {77});
  auto grey8_back = decode(*encode_png(grey8, true), pool, time_zero());
  EXPECT_EQ(samples_of<std::uint8_t>(grey8_back->frame), raw({77, 77, 77, 255}));

  for (auto fmt : {PixelFormat::Rgba32F, PixelFormat::Rgba16F, PixelFormat::Grey32F, PixelFormat::Nv12,
                   PixelFormat::Yuv420P}) {
    // The buffers are left unfilled because the refusal depends on the format alone. The error
    // must name the format that was passed in.
    auto buf = pool.acquire(fmt, *te_image::size::Size::make(2, 2));
    auto f = std::move(*buf).freeze(time_zero());
    auto r = encode_png(f, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), StillError(te_image::error::ImageError(te_image::error::UnsupportedFormat{fmt, m::png_wanted})));
  }
}

}  // namespace
