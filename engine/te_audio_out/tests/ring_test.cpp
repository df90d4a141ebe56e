/*
 * Checks a ring that takes planar audio blocks at one end and hands out interleaved periods at the
 * other. Blocks go in through submit, periods come out through fill, and the tests compare the
 * samples, the counts these calls return and the figures the feeding end reports. Samples rise by
 * one per frame, so a lost, repeated or overwritten frame shows in the values. The last test runs
 * the two ends on separate threads; the others call them in turn on one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <te_audio_out/ring.hpp>

using namespace te_audio_out::ring;
using te_audio::block::BlockPool;
using te_time::rational::Rational;

namespace {

// A planar block whose frame i of channel c is 1000 c + i + first.
te_audio::block::AudioBlock ramp(std::uint16_t channels, std::size_t frames, float first = 0) {
  static BlockPool pool(0);
  auto b = pool.acquire(channels, frames).value();
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < frames; ++i) b.plane_ptr(c)[i] = 1000.0f * c + i + first;
  return std::move(b).freeze({0, Rational::constant(48000, 1)});
}

}  // namespace

// The ceiling applies to the second argument alone: two channels with 1048576 still pass. Zero
// channels and zero length end in the same error.
TEST(Ring, CapacityLimits) {
  EXPECT_TRUE(ring(2, 1048576));
  EXPECT_EQ(ring(2, 1048577).error().message(), "pierścień na 1048577 próbek przekracza sufit 1048576");
  EXPECT_EQ(ring(0, 16).error().message(), "pierścień o zerowej pojemności");
  EXPECT_EQ(ring(2, 0).error().message(), "pierścień o zerowej pojemności");
}

TEST(Ring, SubmitTakesWhatFitsAndFillInterleaves) {
  auto [feed, out] = ring(2, 2048).value();
  auto blk = ramp(2, 3000);
  // Of 3000 frames offered the first 2048 go in; the rest is a short count, not an error, and
  // stays with the caller.
  EXPECT_EQ(feed.submit(blk.view()).value(), 2048u);
  EXPECT_EQ(feed.free(), 0u);
  EXPECT_EQ(feed.queued(), 2048u);
  std::vector<float> period(8);
  EXPECT_EQ(out.fill(period), (FillCounts{4, 4, 0}));
  EXPECT_EQ(period, (std::vector<float>{0, 1000, 1, 1001, 2, 1002, 3, 1003}));
  EXPECT_EQ(feed.free(), 4u);
  // There is room for four frames again, so the refusal comes from the channel count.
  EXPECT_EQ(feed.submit(ramp(6, 1).view()).error().message(), "urządzenie gra na 2 kanałach, a blok ma 6");
}

TEST(Ring, WrapsAroundTheCapacity) {
  auto [feed, out] = ring(1, 5).value();
  std::vector<float> got(3);
  ASSERT_EQ(feed.submit(ramp(1, 4).view()).value(), 4u);
  out.fill(got);
  ASSERT_EQ(feed.submit(ramp(1, 4, 10).view()).value(), 4u);  // slots 4, 0, 1, 2
  std::vector<float> rest(5);
  // One old frame and four new ones fill all five slots, so no slot is kept empty to tell full
  // from empty.
  EXPECT_EQ(out.fill(rest), (FillCounts{5, 5, 0}));
  EXPECT_EQ(rest, (std::vector<float>{3, 10, 11, 12, 13}));
}

TEST(Ring, UnderrunCountsMissingFrames) {
  auto [feed, out] = ring(1, 2048).value();
  feed.submit(ramp(1, 1000, 1).view()).value();
  // The 7.0 filler shows that the missing 24 frames are written as silence, not left as they were.
  std::vector<float> period(1024, 7.0f);
  EXPECT_EQ(out.fill(period), (FillCounts{1024, 1000, 24}));
  EXPECT_EQ(period[999], 1000.0f);
  for (std::size_t i = 1000; i < 1024; ++i) ASSERT_EQ(period[i], 0.0f);
  // The first figure counts the 24 padded frames as well as the 1000 copied.
  EXPECT_EQ(feed.stats(), (RingStats{1024, 1, 24, 0}));
}

TEST(Ring, HoldPlaysSilenceAndKeepsTheQueue) {
  auto [feed, out] = ring(1, 64).value();
  feed.submit(ramp(1, 10, 1).view()).value();
  feed.hold(true);
  std::vector<float> p(4, 9.0f);
  // Four frames asked, none copied, none missing: held silence is not an underrun.
  EXPECT_EQ(out.fill(p), (FillCounts{4, 0, 0}));
  EXPECT_EQ(p, std::vector<float>(4, 0.0f));
  EXPECT_EQ(feed.stats(), (RingStats{0, 0, 0, 10}));
  feed.hold(false);
  out.fill(p);
  EXPECT_EQ(p, (std::vector<float>{1, 2, 3, 4}));
}

TEST(Ring, DiscardDropsWaitingFrames) {
  auto [feed, out] = ring(1, 64).value();
  feed.submit(ramp(1, 10, 1).view()).value();
  EXPECT_EQ(feed.discard(), 10u);
  EXPECT_EQ(feed.queued(), 0u);
  EXPECT_EQ(feed.free(), 64u);
  feed.submit(ramp(1, 2, 50).view()).value();
  std::vector<float> p(4, 9.0f);
  EXPECT_EQ(out.fill(p), (FillCounts{4, 2, 2}));
  EXPECT_EQ(p, (std::vector<float>{50, 51, 0, 0}));
}

TEST(Ring, DiscardKeepsFramesTheConsumerIsCopying) {
  auto [feed, out] = ring(1, 8).value();
  feed.submit(ramp(1, 8).view()).value();
  // The consumer has announced its read position and is between looking and copying.
  const_cast<Ring&>(feed.ring()).reading.store(0);
  feed.discard();
  EXPECT_EQ(feed.queued(), 0u);
  EXPECT_EQ(feed.free(), 0u);  // room comes back only once the copy is over
  // A full ring answers with zero frames taken, not with an error.
  EXPECT_EQ(feed.submit(ramp(1, 4, 100).view()).value(), 0u);
  const_cast<Ring&>(feed.ring()).reading.store(Ring::idle);
  EXPECT_EQ(feed.free(), 8u);
}

// Producer and consumer on two threads, the producer discarding now and then: every frame the
// consumer copies is one the producer wrote, in order, never a later frame over an earlier one.
TEST(Ring, ConcurrentEndsNeverSeeOverwrittenFrames) {
  auto [feed, out] = ring(1, 64).value();
  constexpr std::size_t total = 200000;
  std::atomic<bool> done{false};
  std::thread consumer([&, out = std::move(out)]() mutable {
    std::vector<float> period(16);
    float last = -1;
    std::size_t out_of_order = 0;  // counted, not asserted, so the producer is never left waiting
    while (!done.load()) {
      const auto n = out.fill(period);
      for (std::size_t i = 0; i < n.copied; ++i) {
        // Strictly rising, not consecutive: a discard may leave gaps, but a repeated or older
        // value counts. Floats hold whole numbers up to 200000 exactly.
        if (!(period[i] > last)) ++out_of_order;
        last = period[i];
      }
    }
    EXPECT_EQ(out_of_order, 0u);
  });
  static BlockPool pool(0);
  auto buf = pool.acquire(1, 8).value();
  std::size_t next = 0, since_discard = 0;
  while (next < total) {
    // Rebuilt from next in each round, so after a partial submit the frames left out are offered
    // again.
    for (std::size_t i = 0; i < 8; ++i) buf.plane_ptr(0)[i] = static_cast<float>(next + i);
    const std::size_t took = feed.submit(te_audio::block::BlockView::of(buf)).value();
    next += took;
    since_discard += took;
    if (since_discard >= 4096) {
      feed.discard();
      since_discard = 0;
    }
    if (took == 0) std::this_thread::yield();
  }
  done.store(true);
  // The thread uses done by reference, so it has to end before this scope does.
  consumer.join();
}
