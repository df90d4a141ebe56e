/*
 * Tests how an atlas places pictures in a vertical strip of square cells, which arguments it
 * refuses, and how it is stored as bytes. Frames come from a test pool, either zeroed or filled
 * with a wrapping byte pattern, so that pixel comparisons have varied data to work on. The same
 * expectations are then put to the step-by-step Builder, with Atlas::build as the reference.
 * Refusals of bad arguments are compared by exact error value, those of damaged blobs only by the
 * absence of a result.
 */
#include "te_image/atlas.hpp"

#include <gtest/gtest.h>

#include "colour_support.hpp"
#include "te_image/messages.hpp"

namespace {

using namespace te_image::atlas;
using namespace colour_test;
using te_image::error::ImageError;

// Makes a zeroed frame for tests where only size and format matter. The size and the buffer are
// dereferenced unchecked, so pass only dimensions that Size::make accepts.
Frame blank(const FramePool& pool, PixelFormat fmt, std::uint32_t w, std::uint32_t h) {
  auto buf = pool.acquire_zeroed(fmt, *te_image::size::Size::make(w, h));
  return std::move(*buf).freeze(time_zero());
}

// Each expected Cell is x, y, width, height on the sheet. 1920x1080 in a 160 cell scales to 160x90
// and is centred with (160 - 90) / 2 = 35 above it; the next cells add 160 each, giving 195 and
// 355. The 10000x1 picture would scale to a height of 0 but keeps one row, at (160 - 1) / 2 = 79.
TEST(Atlas, LayoutOfCells) {
  const auto pool = test_pool();
  struct Case {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<Cell> want;
  };
  const Case cases[] = {
      {{{1920, 1080}, {1920, 1080}, {1920, 1080}}, {{0, 35, 160, 90}, {0, 195, 160, 90}, {0, 355, 160, 90}}},
      {{{1080, 1920}}, {{35, 0, 90, 160}}},
      {{{10000, 1}}, {{0, 79, 160, 1}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Frame> frames;
    for (auto [w, h] : c.sizes) frames.push_back(blank(pool, PixelFormat::Rgba8, w, h));
    auto a = Atlas::build(frames, 160, pool);
    ASSERT_TRUE(a.has_value()) << a.error().display();
    EXPECT_EQ(a->cells, c.want);
    EXPECT_EQ(a->sheet.size().width, 160u);
    // The max covers the case without pictures: the sheet is still one cell high, as an image
    // cannot have zero rows.
    EXPECT_EQ(a->sheet.size().height, 160u * std::max<std::size_t>(c.sizes.size(), 1));
  }
  // A YUV frame goes through unpacking; another RGBA width is refused by it.
  EXPECT_TRUE(Atlas::build(std::vector<Frame>{blank(pool, PixelFormat::Yuv420P, 64, 32)}, 16, pool).has_value());
  EXPECT_FALSE(Atlas::build(std::vector<Frame>{blank(pool, PixelFormat::Rgba16, 64, 32)}, 16, pool).has_value());
}

// Pins the limits and the order of the checks. 4097 cells of 16 would be 65552 high, also over
// 65536, yet the frame count is the error expected. Side 512 is itself allowed: its case gets as
// far as the height check, where 129 * 512 = 66048 fails.
TEST(Atlas, ArgumentChecks) {
  const auto pool = test_pool();
  const Frame tiny = blank(pool, PixelFormat::Rgba8, 2, 2);
  struct Case {
    std::uint32_t side;
    std::size_t count;
    ImageError want;
  };
  const Case cases[] = {
      {0, 1, te_image::error::InvalidParameter{te_image::messages::atlas_side}},
      {513, 1, te_image::error::InvalidParameter{te_image::messages::atlas_side}},
      {16, 4097, te_image::error::InvalidParameter{te_image::messages::atlas_frames}},
      {512, 129, te_image::error::DimensionTooLarge{66048, 65536}},
  };
  for (const auto& c : cases) {
    std::vector<Frame> frames(c.count, tiny);
    auto a = Atlas::build(frames, c.side, pool);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), c.want) << c.side;
  }
}

// The layout these offsets rely on: magic at 0, version at 4, cell size at 8, count at 12, then 16
// bytes for each cell from 16 on, then the PNG.
TEST(Atlas, BlobRoundTripAndDamagedBlobs) {
  const auto pool = test_pool();
  // 40 * 30 * 4 = 4800 bytes also fit the 30x40 frame, so one buffer serves both orientations.
  std::vector<std::uint8_t> px(40 * 30 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<Frame> frames = {make_frame<std::uint8_t>(pool, PixelFormat::Rgba8, 40, 30, px),
                               make_frame<std::uint8_t>(pool, PixelFormat::Rgba8, 30, 40, px)};
  auto a = Atlas::build(frames, 24, pool);
  ASSERT_TRUE(a.has_value());
  auto blob = a->to_bytes();
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "THMB");
  auto back = Atlas::from_bytes(*blob, pool);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->cells, a->cells);
  EXPECT_EQ(back->cell_size, 24u);
  // PNG is lossless, so the samples must come back exactly equal.
  EXPECT_EQ(samples_of<std::uint8_t>(back->sheet), samples_of<std::uint8_t>(a->sheet));

  auto empty = Atlas::build({}, 160, pool);
  auto empty_blob = empty->to_bytes();
  ASSERT_TRUE(empty_blob.has_value());
  EXPECT_EQ((*empty_blob)[12], 0);
  EXPECT_EQ((*empty_blob)[16], 0x89);  // the PNG right after the header
  EXPECT_TRUE(Atlas::from_bytes(*empty_blob, pool).has_value());

  // Overwrites four bytes of a copy in little-endian order, leaving the good blob intact for the
  // next case.
  auto patched = [&](std::size_t at, std::uint32_t v) {
    auto b = *blob;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  // Each entry breaks one thing in an otherwise good blob. The first is one byte short of the
  // 16-byte header; the cut at 40 ends inside the table, which runs to 16 + 2 * 16 = 48. Width 25
  // exceeds the 24-wide sheet, and y 60000 lies far beyond its height of 48.
  std::vector<std::vector<std::uint8_t>> bad = {
      std::vector<std::uint8_t>(blob->begin(), blob->begin() + 15),
      patched(0, 0x42484d54),       // "TMHB"
      patched(4, 2),                // version
      patched(8, 0),                // cell size
      patched(8, 600),
      patched(12, 5000),            // count
      std::vector<std::uint8_t>(blob->begin(), blob->begin() + 40),  // table cut short
      patched(16 + 8, 25),          // first cell one column wider than the sheet
      patched(16 + 16 + 4, 60000),  // second cell far below the sheet
  };
  auto damaged = *blob;
  // Byte 98 lies 50 bytes into the PNG, which starts at 48. Flipping all bits guarantees that the
  // value changes.
  damaged[16 + 32 + 50] ^= 0xff;  // inside the image data: its checksum no longer matches
  bad.push_back(damaged);
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(Atlas::from_bytes(bad[i], pool).has_value()) << i;
}

// The thumbnail job fits each picture as it is decoded: the builder must give the same atlas as
// building from all pictures at once, also when fewer pictures arrive than were planned, and
// it refuses an impossible sheet before any picture exists.
TEST(Atlas, BuilderMatchesBuild) {
  const auto pool = test_pool();
  std::vector<std::uint8_t> px(40 * 30 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 13 + 5);
  std::vector<Frame> frames = {make_frame<std::uint8_t>(pool, PixelFormat::Rgba8, 40, 30, px),
                               make_frame<std::uint8_t>(pool, PixelFormat::Rgba8, 30, 40, px),
                               blank(pool, PixelFormat::Yuv420P, 64, 32)};
  // The plan stays at three pictures while 0 to 3 are added, so the finished sheet must have the
  // height for the pictures added, not for those planned. With none added, it must equal the sheet
  // built from an empty span.
  for (std::size_t taken = 0; taken <= frames.size(); ++taken) {
    SCOPED_TRACE(taken);
    auto whole = Atlas::build(std::span<const Frame>(frames.data(), taken), 24, pool);
    ASSERT_TRUE(whole.has_value());
    auto b = Builder::start(24, frames.size(), pool);
    ASSERT_TRUE(b.has_value());
    for (std::size_t i = 0; i < taken; ++i) ASSERT_TRUE(b->add(frames[i]).has_value());
    // finish is called on an rvalue, so the builder is given up here and each round starts a new
    // one.
    auto built = std::move(*b).finish();
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->cells, whole->cells);
    EXPECT_EQ(built->cell_size, whole->cell_size);
    EXPECT_EQ(built->sheet.size(), whole->sheet.size());
    EXPECT_EQ(samples_of<std::uint8_t>(built->sheet), samples_of<std::uint8_t>(whole->sheet));
  }

  struct Case {
    std::uint32_t side;
    std::size_t planned;
    ImageError want;
  };
  // The same limits as for Atlas::build, but checked from the planned count alone, before any
  // picture is added.
  const Case refused[] = {
      {0, 1, te_image::error::InvalidParameter{te_image::messages::atlas_side}},
      {513, 1, te_image::error::InvalidParameter{te_image::messages::atlas_side}},
      {16, 4097, te_image::error::InvalidParameter{te_image::messages::atlas_frames}},
      {512, 129, te_image::error::DimensionTooLarge{66048, 65536}},
  };
  for (const auto& c : refused) {
    auto b = Builder::start(c.side, c.planned, pool);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error(), c.want) << c.side << " x " << c.planned;
  }
  // A plan for one picture takes exactly one: the second add must fail with the frame-count error.
  auto one = Builder::start(16, 1, pool);
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(one->add(frames[0]).has_value());
  EXPECT_EQ(one->add(frames[0]).error(), ImageError(te_image::error::InvalidParameter{te_image::messages::atlas_frames}));
}

}  // namespace
