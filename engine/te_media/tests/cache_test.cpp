// The frame cache's budget and least-recently-used order.
#include <gtest/gtest.h>

#include "te_image/pool.hpp"
#include "te_media/cache.hpp"

using te_media::cache::FrameCache;

namespace {
te_image::frame::Frame grey(const te_image::pool::FramePool& p, std::uint32_t w) {
  return std::move(*p.acquire(te_image::format::PixelFormat::Grey8, *te_image::size::Size::make(w, 1))).freeze({});
}
}  // namespace

TEST(FrameCache, BudgetAndRecency) {
  te_image::pool::FramePool p(0);
  const auto a = grey(p, 64), b = grey(p, 64), c = grey(p, 64);  // 64 bytes each
  FrameCache none(0);
  none.insert(1, a);
  EXPECT_FALSE(none.get(1));

  FrameCache two(128);
  two.insert(1, a);
  two.insert(2, b);
  EXPECT_TRUE(two.get(1));
  two.insert(3, c);  // evicts 2, the least recently used
  EXPECT_TRUE(two.get(1));
  EXPECT_FALSE(two.get(2));
  EXPECT_TRUE(two.get(3));
  two.insert(3, grey(p, 65));  // 128 bytes: replacing 3 frees it first, then 1 goes
  EXPECT_EQ(two.used(), 128u);
  EXPECT_EQ(two.size(), 1u);

  FrameCache small(100);
  small.insert(1, a);
  small.insert(2, grey(p, 200));  // larger than the budget: refused, 1 stays
  EXPECT_TRUE(small.get(1));
  small.clear();
  EXPECT_FALSE(small.get(1));
  EXPECT_EQ(small.used(), 0u);
}
