/*
 * Follows pixel memory through its life: a layout computes strides and offsets, a pool hands out a
 * writable buffer with that layout, and freezing turns the buffer into a frame whose copies share
 * storage. When the last holder lets go, the storage goes back on the pool's shelf if the budget
 * allows, and a later request of the same length can reuse it. The tests watch this through the
 * count of shelved bytes and through storage addresses. The remaining ones check typed access to
 * rows and planes and its errors.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support.hpp"
#include "te_image/frame.hpp"
#include "te_image/layout.hpp"
#include "te_image/pool.hpp"

namespace {

using namespace te_image;
using namespace test_support;
using format::PixelFormat;
using layout::FrameLayout;

TEST(Layout, GeometryTable) {
  struct Case {
    PixelFormat f;
    std::uint32_t w, h;
    std::uint32_t planes;
    std::array<std::uint64_t, 3> stride, offset;
    std::array<std::uint32_t, 3> pw, ph;
    std::uint64_t total;
  };
  // Strides are rounded up to a multiple of 64 bytes: 1366 RGBA8 pixels take 5464 bytes, so 5504.
  // Each plane starts where the previous one ends, padding included. Widths count pixels or chroma
  // pairs, not bytes: the second NV12 plane is 960 pairs wide but has a stride of 1920.
  const Case cases[] = {
      {PixelFormat::Rgba8, 1366, 768, 1, {5504, 0, 0}, {0, 0, 0}, {1366, 0, 0}, {768, 0, 0}, 768ull * 5504},
      {PixelFormat::Yuv420P, 1366, 768, 3, {1408, 704, 704}, {0, 768ull * 1408, 768ull * 1408 + 384ull * 704},
       {1366, 683, 683}, {768, 384, 384}, 768ull * 1408 + 2 * 384ull * 704},
      {PixelFormat::Nv12, 1920, 1080, 2, {1920, 1920, 0}, {0, 1080ull * 1920, 0}, {1920, 960, 0}, {1080, 540, 0},
       1080ull * 1920 + 540ull * 1920},
      {PixelFormat::Rgba8, 1, 1, 1, {64, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 64},
      {PixelFormat::Rgba32F, 1920, 1080, 1, {30720, 0, 0}, {0, 0, 0}, {1920, 0, 0}, {1080, 0, 0}, 1080ull * 30720},
      {PixelFormat::Yuv422P, 1280, 720, 3, {1280, 640, 640}, {0, 720ull * 1280, 720ull * 1280 + 720ull * 640},
       {1280, 640, 640}, {720, 720, 720}, 720ull * 1280 + 2 * 720ull * 640},
      {PixelFormat::P010, 2, 2, 2, {64, 64, 0}, {0, 128, 0}, {2, 1, 0}, {2, 1, 0}, 192},
      {PixelFormat::Yuv444P, 3, 3, 3, {64, 64, 64}, {0, 192, 384}, {3, 3, 3}, {3, 3, 3}, 576},
  };
  for (const auto& c : cases) {
    auto l = FrameLayout::make(c.f, sz(c.w, c.h));
    ASSERT_TRUE(l) << format::display(c.f);
    EXPECT_EQ(l->plane_count, c.planes);
    EXPECT_EQ(l->total_bytes, c.total) << format::display(c.f);
    // The loop covers three planes whatever the format uses, because unused entries must be zero.
    for (std::uint32_t p = 0; p < 3; ++p) {
      EXPECT_EQ(l->planes[p].stride, c.stride[p]) << format::display(c.f) << " plane " << p;
      EXPECT_EQ(l->planes[p].offset, c.offset[p]) << format::display(c.f) << " plane " << p;
      EXPECT_EQ(l->planes[p].width, c.pw[p]);
      EXPECT_EQ(l->planes[p].height, c.ph[p]);
    }
  }
}

TEST(Layout, OddDimensions) {
  struct Case {
    PixelFormat f;
    std::uint32_t w, h;
    bool odd;
  };
  // A side must be even only if the format halves chroma along it. YUV422P halves the width alone,
  // so 1920×1081 is fine while 1921×1080 is refused.
  const Case cases[] = {
      {PixelFormat::Nv12, 1921, 1080, true},     {PixelFormat::Nv12, 1920, 1081, true},
      {PixelFormat::Yuv420P, 1921, 1080, true},  {PixelFormat::Yuv420P, 1920, 1081, true},
      {PixelFormat::P010, 3, 2, true},           {PixelFormat::Yuv422P, 1921, 1080, true},
      {PixelFormat::Yuv422P, 1920, 1081, false}, {PixelFormat::Yuv444P, 1921, 1081, false},
      {PixelFormat::Rgba8, 1921, 1081, false},
  };
  for (const auto& c : cases) {
    auto l = FrameLayout::make(c.f, sz(c.w, c.h));
    if (c.odd) {
      ASSERT_FALSE(l);
      EXPECT_EQ(l.error(), (error::OddDimension{c.f, sz(c.w, c.h)}));
    } else {
      EXPECT_TRUE(l) << format::display(c.f);
    }
  }
  auto l = FrameLayout::make(PixelFormat::Rgba8, sz(2, 2));
  // Plane numbers start at 0, so an index equal to the plane count is the first one refused.
  EXPECT_EQ(l->plane(1).error(), (error::NoSuchPlane{1, 1}));
}

TEST(Pool, BudgetBoundsOnlyIdleStorage) {
  // 32 MiB shelved in a 64 MiB pool: a 33 MiB buffer is given up, a 32 MiB one is kept.
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  // The three buffers are held at the same time, so none can reuse another's storage and each drop
  // below adds its own length or is given up.
  auto a = pool.acquire(PixelFormat::Grey8, sz(1024, 32 * 1024));  // 32 MiB
  auto b = pool.acquire(PixelFormat::Grey8, sz(1024, 33 * 1024));  // 33 MiB
  auto c = pool.acquire(PixelFormat::Grey8, sz(1024, 32 * 1024));
  ASSERT_TRUE(a && b && c);
  { auto drop = std::move(*a); }
  EXPECT_EQ(pool.shelved_bytes(), 32 * pool::MiB);
  { auto drop = std::move(*b); }
  // 32 + 33 MiB would exceed the budget of 64, so the buffer is freed and the count stays.
  EXPECT_EQ(pool.shelved_bytes(), 32 * pool::MiB);
  { auto drop = std::move(*c); }
  // 32 + 32 MiB meets the budget exactly, which still counts as fitting.
  EXPECT_EQ(pool.shelved_bytes(), 64 * pool::MiB);
}

TEST(Pool, ReuseKeepsContentsAndZeroedClears) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  const void* first = nullptr;
  {
    auto f = make_frame(pool, PixelFormat::Rgba8, sz(16, 64), [](auto, auto, auto) { return std::uint8_t{7}; });
    // The address is kept only for comparison; the frame ends with this block and its storage goes
    // to the shelf.
    first = (*f.cpu())->data();
  }
  // 64x64 GREY8 holds the same 512 words as 16x64 RGBA8.
  auto again = pool.acquire(PixelFormat::Grey8, sz(64, 64));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data(), first);
  // The old value 7 is still there: a plain acquire does not clear reused storage, so callers must
  // write each byte they later rely on or ask for zeroed memory.
  EXPECT_EQ((*again->row_bytes_mut(0, 3))[5], 7);
  { auto drop = std::move(*again); }
  auto zeroed = pool.acquire_zeroed(PixelFormat::Rgba8, sz(16, 64));
  EXPECT_EQ(zeroed->data(), first);
  EXPECT_EQ((*zeroed->row_bytes_mut(0, 3))[5], 0);
  // The only block is on loan to the zeroed buffer, so the shelf is empty.
  EXPECT_EQ(pool.shelved_bytes(), 0u);
}

TEST(Pool, FrameOutlivesPoolAndSharedClones) {
  std::optional<frame::Frame> survivor;
  {
    const auto pool = pool::FramePool::make(pool::MiB);
    survivor = make_frame(pool, PixelFormat::Grey8, sz(8, 8), [](auto, auto x, auto) { return std::uint8_t(x); });
  }
  // The pool is gone by now, but the frame owns its storage and stays readable.
  EXPECT_EQ(byte_at(*survivor, 0, 5, 1), 5);
  survivor.reset();  // freed normally, nothing to return to

  const auto pool = pool::FramePool::make(pool::MiB);
  auto f = make_frame(pool, PixelFormat::Grey8, sz(8, 8), [](auto, auto, auto) { return std::uint8_t{1}; }, 3);
  // Changing the timestamp makes a second frame over the same storage, with no pixel copy, and
  // leaves the first frame's time alone.
  std::optional<frame::Frame> g = f.with_pts(at(9));
  EXPECT_EQ(f.pts().ticks, 3);
  EXPECT_EQ(g->pts().ticks, 9);
  EXPECT_EQ((*f.cpu())->storage(), (*g->cpu())->storage());
  // Moved into an optional so that this holder can be ended at a chosen point, before the other
  // one.
  std::optional<frame::Frame> fo = std::move(f);
  fo.reset();
  EXPECT_EQ(pool.shelved_bytes(), 0u);  // the clone still holds the storage
  g.reset();
  // 8 rows with a stride of 64 bytes make 512 bytes, returned once the last holder is gone.
  EXPECT_EQ(pool.shelved_bytes(), 512u);
}

TEST(Pool, ClearFrameIsZeroAndSharedUntilPushedOut) {
  const auto pool = pool::FramePool::make(64 * pool::MiB);
  // Dirty storage on the shelf first: the shared clear frame must be cleared, not merely reused.
  { auto dirty = make_frame(pool, PixelFormat::Rgba8, sz(16, 64), [](auto, auto, auto) { return std::uint8_t{7}; }); }
  auto a = frame::clear_frame(pool, PixelFormat::Rgba8, sz(16, 64), at(1));
  auto b = frame::clear_frame(pool, PixelFormat::Rgba8, sz(16, 64), at(2));
  ASSERT_TRUE(a && b);
  // The clear mark survives a change of timestamp, since the pixels are the same.
  EXPECT_TRUE(a->known_clear() && b->known_clear() && a->with_pts(at(5)).known_clear());
  EXPECT_EQ(b->pts().ticks, 2);
  EXPECT_EQ((*a->cpu())->storage(), (*b->cpu())->storage());
  for (auto byte : (*a->cpu())->bytes()) ASSERT_EQ(byte, 0);
  // A frame made and frozen by hand is never taken for clear, whatever its bytes.
  EXPECT_FALSE(std::move(*pool.acquire_zeroed(PixelFormat::Rgba8, sz(16, 64))).freeze(at(1)).known_clear());
  // Four more lengths push the first one out; callers holding it keep valid pixels.
  for (std::uint32_t h = 1; h <= 4; ++h) ASSERT_TRUE(frame::clear_frame(pool, PixelFormat::Grey8, sz(8, h), at(0)));
  // The first frame is still held here, so its address cannot be handed out again. A different
  // address therefore proves that the pool made a new clear frame.
  auto c = frame::clear_frame(pool, PixelFormat::Rgba8, sz(16, 64), at(3));
  ASSERT_TRUE(c);
  EXPECT_NE((*a->cpu())->storage(), (*c->cpu())->storage());
  for (auto byte : (*c->cpu())->bytes()) ASSERT_EQ(byte, 0);
}

TEST(Pool, RefusedAllocationIsAnErrorValue) {
  // 64 GiB of RGBA32F is a legal layout; the machine cannot give it.
  const auto pool = pool::FramePool::make(pool::MiB);
  auto big = pool.acquire(PixelFormat::Rgba32F, sz(65536, 65536));
  // Some systems grant memory that they do not have yet, so success here says nothing about the
  // error path and the test is skipped.
  if (big) GTEST_SKIP() << "allocator granted 64 GiB";
  // 65536 * 65536 pixels of 16 bytes each are 2^36 bytes; computed in 32 bits the product would
  // wrap to zero.
  EXPECT_EQ(big.error(), (error::FrameTooLarge{std::uint64_t{65536} * 65536 * 16}));
}

TEST(Pool, ManyThreadsShareOnePool) {
  // Eight threads take and return buffers of three lengths, so they compete for the same shelved
  // storage. Each buffer goes back at the end of its loop pass, on the thread that took it.
  const auto pool = pool::FramePool::make(8 * pool::MiB);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < 200; ++i) {
        auto b = pool.acquire(PixelFormat::Rgba8, sz(16 + 16 * (i % 3), 16));
        (*b->row_bytes_mut(0, 0))[0] = static_cast<std::uint8_t>(t);
      }
    });
  for (auto& th : threads) th.join();
  // Read after the joins, when no buffer is on loan: the idle bytes must respect the budget
  // whatever order the returns came in.
  EXPECT_LE(pool.shelved_bytes(), 8 * pool::MiB);
}

TEST(Access, SampleTypesPlanesAndRows) {
  const auto pool = pool::FramePool::make(pool::MiB);
  auto rgba8 = make_frame(pool, PixelFormat::Rgba8, sz(4, 4), [](auto, auto, auto) { return std::uint8_t{0}; });
  const auto& r = **rgba8.cpu();
  EXPECT_EQ(r.row_f32(0, 0).error(), (error::WrongSampleType{PixelFormat::Rgba8, "f32"}));
  EXPECT_EQ(r.row_u16(0, 0).error(), (error::WrongSampleType{PixelFormat::Rgba8, "u16"}));
  EXPECT_EQ(r.row_bytes(1, 0).error(), (error::NoSuchPlane{1, 1}));
  EXPECT_EQ(r.row_bytes(0, 4).error(), (error::NoSuchRow{4, 4}));
  // A row covers its pixels only: 4 pixels of 4 bytes are 16, although the stride is 64.
  EXPECT_EQ(r.row_bytes(0, 3)->size(), 16u);

  auto tall = pool.acquire(PixelFormat::Grey8, sz(2, 1080));
  EXPECT_EQ(tall->row_bytes_mut(0, 1080).error(), (error::NoSuchRow{1080, 1080}));
  EXPECT_EQ(tall->planes_mut().size(), 1u);

  // P010 plane 1 rows are Cb-Cr pairs as 16-bit values.
  auto p010 = make_frame(pool, PixelFormat::P010, sz(4, 2), [](std::uint32_t p, std::uint64_t x, auto) {
    return std::uint8_t(p * 100 + x);
  });
  auto pairs = *(*p010.cpu())->row_u16(1, 0);
  ASSERT_EQ(pairs.size(), 4u);  // two pairs
  // Sample 1 is made of bytes 2 and 3 with the low byte first, so 102 + (103 << 8).
  EXPECT_EQ(pairs[1], 100 + 2 + ((100 + 3) << 8));
  EXPECT_EQ((*p010.cpu())->row_u16(1, 1).error(), (error::NoSuchRow{1, 1}));
  auto f32 = pool.acquire(PixelFormat::Grey32F, sz(3, 2));
  // A whole plane includes the row padding: 2 rows of 64 bytes are 32 floats, while a single row
  // yields just its 3 pixels. Code that walks a plane must step by the stride.
  EXPECT_EQ(f32->plane_f32_mut(0)->size(), 2u * 64 / 4);
  EXPECT_EQ(f32->row_f32_mut(0, 1)->size(), 3u);
  EXPECT_EQ(f32->row_u16_mut(0, 1).error(), (error::WrongSampleType{PixelFormat::Grey32F, "u16"}));
}

TEST(Access, OutsideSurfaceIsNotOnCpu) {
  // This frame wraps a surface held elsewhere, so it has a size, format and time but no pixels to
  // read. Asking for them gives an error, while operations on the description still work.
  frame::Frame f(frame::OutsideSurface{frame::OutsideSurface::Kind::Second,
                                       std::make_shared<te_types::surface::SurfaceBacking>()},
                 sz(4, 4), PixelFormat::Rgba8, at(0));
  EXPECT_EQ(f.cpu().error(), error::ImageError(error::NotOnCpu{}));
  EXPECT_EQ(f.with_pts(at(2)).size(), sz(4, 4));
}

}  // namespace
