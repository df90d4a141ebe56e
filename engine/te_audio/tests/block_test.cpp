/*
 * Checks how sample buffers move between a pool, their writable form and frozen, timed blocks. The
 * cases cover the size ceiling, plane bounds, the byte budget for shelved buffers, and blocks that
 * outlive their pool. Error texts are compared literally, so rewording a message breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <te_audio/block.hpp>

#include "support.hpp"

using namespace te_audio::block;
using te_audio::test::at;

TEST(BlockPool, RefusesMoreThanTheCeiling) {
  BlockPool pool(0);
  // The ceiling counts samples per channel: two full planes pass together, and one sample more per
  // plane fails. A zero budget does not prevent acquiring.
  EXPECT_TRUE(pool.acquire(2, 1048576).has_value());
  auto e = pool.acquire(2, 1048577);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "blok na 1048577 próbek, sufit to 1048576");
  EXPECT_FALSE(pool.acquire_silent(1, 1048577));
  EXPECT_FALSE(AudioBlock::silence(pool, 1, 1048577, at(0)));
}

TEST(BlockPool, PlaneIndexOutOfRange) {
  BlockPool pool(1 << 20);
  auto buf = pool.acquire(1, 0).value();
  EXPECT_EQ(buf.plane_mut(0).value().size(), 0u);
  EXPECT_EQ(buf.plane_mut(1).error().message(), "plan 1 przy 1 kanałach");
  auto blk = std::move(buf).freeze(at(5));
  EXPECT_EQ(blk.plane(1).error().message(), "plan 1 przy 1 kanałach");
  EXPECT_EQ(blk.time().ticks, 5);
}

TEST(BlockPool, RecyclesBySampleCountAndSilentClears) {
  BlockPool pool(1 << 20);
  const float* first = nullptr;
  {
    auto buf = pool.acquire(2, 1024).value();
    first = buf.plane_ptr(0);
    for (std::size_t c = 0; c < 2; ++c) std::fill_n(buf.plane_ptr(c), 1024, 0.25f);
    auto blk = std::move(buf).freeze(at(0));
    auto copy = blk;  // the buffer goes back only when the last clone goes
  }
  // Two handles shared one buffer, so it is counted once: 8192 bytes.
  EXPECT_EQ(pool.shelved(), 2 * 1024 * 4u);
  {
    // Keyed by sample count only: 1 × 2048 reuses the 2 × 1024 buffer, contents and all.
    auto buf = pool.acquire(1, 2048).value();
    EXPECT_EQ(buf.plane_ptr(0), first);
    EXPECT_EQ(buf.plane_ptr(0)[100], 0.25f);
    EXPECT_EQ(pool.shelved(), 0u);
  }
  // The buffer shelved just above still holds 0.25, so this fails if the silent path skips
  // clearing.
  auto silent = pool.acquire_silent(2, 1024).value();
  for (std::size_t c = 0; c < 2; ++c) {
    auto p = silent.plane_mut(c).value();
    for (float s : p) ASSERT_EQ(s, 0.0f);
  }
}

TEST(BlockPool, ShelvesStopAtTheBudget) {
  BlockPool pool(3 * 1000 * 4);  // room for three 1000-sample buffers
  {
    std::vector<BlockBuf> held;
    // All five are held at once; releasing each before the next acquire would recycle a single
    // buffer.
    for (int i = 0; i < 5; ++i) held.push_back(pool.acquire(1, 1000).value());
  }
  EXPECT_EQ(pool.shelved(), 3 * 1000 * 4u);
  BlockPool none(0);
  { auto b = none.acquire(1, 10).value(); }
  EXPECT_EQ(none.shelved(), 0u);
}

TEST(BlockPool, BlockOutlivesItsPool) {
  std::optional<AudioBlock> blk;
  {
    BlockPool pool(1 << 20);
    blk = AudioBlock::silence(pool, 2, 64, at(0)).value();
  }
  EXPECT_EQ(blk->plane(1).value()[63], 0.0f);
  blk.reset();  // freed without a pool to return to (checked under the sanitizer build)
}

TEST(BlockView, AddressesOffsetFramesOfAPlane) {
  BlockPool pool(0);
  auto buf = pool.acquire(2, 100).value();
  // Writing 200 samples through plane 0 relies on plane 1 following it directly. Plane 1 thus
  // starts at 100, and offset 10 reads 110.
  for (std::size_t i = 0; i < 200; ++i) buf.plane_ptr(0)[i] = static_cast<float>(i);
  auto blk = std::move(buf).freeze(at(0));
  BlockView v = blk.view(10, 5);
  auto p = v.plane(1).value();
  ASSERT_EQ(p.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(p[i], 110.0f + i);
  EXPECT_EQ(v.plane(2).error().message(), "plan 2 przy 2 kanałach");
}
