/*
 * Drives a Preview through transport commands, video offers, device clock counts and audio
 * feeding, with the wall time passed in by hand so that no test has to wait. Playhead positions
 * are counted in samples, and video times are rationals compared against the playhead in seconds.
 * Changes collect in a view queue that drain_view empties, so a test drains it before checking
 * what the next step adds.
 */
#include <gtest/gtest.h>

#include <te_preview/preview.hpp>

using namespace te_preview::preview;
using namespace te_preview::events;
using namespace std::chrono_literals;
using te_audio_out::clock::ClockMode;
using te_audio_out::clock::TransportClock;
namespace cmd = te_audio_out::transport::command;
namespace ev = te_audio_out::transport::event;
using te_audio_out::transport::TransportState;

namespace {

// The clock starts in synthetic mode, where the playhead advances with the wall time passed to
// each call. The default policy allows 1/120 s of lead or lag.
Preview make(std::uint32_t rate = 48000, Policy policy = Policy::half_a_frame_at_60()) {
  TransportClock clock;
  clock.sample_rate = rate;
  return Preview(Transport(clock, ClockMode::Synthetic), rate, policy, 512);
}

Rational q(std::int64_t n, std::int64_t d) { return Rational::make(n, d).value(); }
RationalTime frame(std::int64_t n, std::int64_t fps = 25) { return RationalTime{n, Rational::constant(fps, 1)}; }

}  // namespace

TEST(Preview, ClassifiesAgainstThePlayheadWithBothLimitsIncluded) {
  auto p = make();
  p.apply(cmd::Seek{48000}, 0ms);  // playhead at 1 s
  p.drain_view();
  struct Case {
    RationalTime time;
    Offer offer;
  };
  // An on-time offer carries playhead minus frame time, so a leading frame has a negative lag;
  // early and late offers carry the plain distance. With the playhead at 1 s, 101/100 s leads by
  // 1/100 s, which is more than 1/120 s, and is early.
  const Case cases[] = {
      {frame(25), {OfferKind::OnTime, q(0, 1)}},
      // 1 s + 1/120 s leads by exactly the limit: on time, with a negative lag.
      {RationalTime{121, Rational::constant(120, 1)}, {OfferKind::OnTime, q(-1, 120)}},
      {RationalTime{119, Rational::constant(120, 1)}, {OfferKind::OnTime, q(1, 120)}},
      {RationalTime{241, Rational::constant(240, 1)}, {OfferKind::OnTime, q(-1, 240)}},
      {frame(26), {OfferKind::Early, q(1, 25)}},
      {frame(24), {OfferKind::Late, q(1, 25)}},
      {RationalTime{1441, Rational::constant(1440, 1)}, {OfferKind::OnTime, q(-1, 1440)}},
      {RationalTime{12001, Rational::constant(12000, 1)}, {OfferKind::OnTime, q(-1, 12000)}},
      {RationalTime{101, Rational::constant(100, 1)}, {OfferKind::Early, q(1, 100)}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(p.offer_video(k.time, 0ms).value(), k.offer) << k.time;
    // Drained on every pass so that a frame queued by one case cannot show up in the next. Early
    // and late frames queue nothing.
    const auto drained = p.drain_view();
    if (k.offer.kind == OfferKind::OnTime)
      EXPECT_EQ(drained, std::vector<ViewEvent>{view::Frame{k.time}});
    else
      EXPECT_TRUE(drained.empty());
  }
}

TEST(Preview, TolerancesComeFromThePolicy) {
  // The first tolerance limits the lag and the second the lead: a quarter of a second behind is
  // accepted, no lead at all is.
  auto p = make(48000, Policy{q(1, 4), q(0, 1)});
  EXPECT_EQ(p.offer_video(frame(1), 0ms).value().kind, OfferKind::Early);  // any lead is early
  p.apply(cmd::Seek{48000}, 0ms);
  // Frame 19 stands at 0.76 s and lags 1 s by 6/25 = 0.24 s, inside the quarter second; frame 18
  // lags by 0.28 s and falls outside.
  EXPECT_EQ(p.offer_video(frame(19), 0ms).value(), (Offer{OfferKind::OnTime, q(6, 25)}));
  EXPECT_EQ(p.offer_video(frame(18), 0ms).value(), (Offer{OfferKind::Late, q(7, 25)}));
}

TEST(Preview, ANullSampleRateHasNoTime) {
  // With a rate of zero a sample position has no time in seconds, so an offer fails as well, since
  // it has no playhead time to compare with. At 48000 the position 96000 is 2 s.
  auto p = make(0);
  EXPECT_FALSE(p.time_of(0));
  EXPECT_FALSE(p.offer_video(frame(0), 0ms));
  EXPECT_EQ(make().time_of(96000).value(), RationalTime(RationalTime{2, Rational::constant(1, 1)}));
}

TEST(Preview, TransportChangesQueueTransportThenPlayhead) {
  auto p = make();
  // Seeking to the position the playhead already holds changes nothing: no transport event and no
  // view event.
  EXPECT_TRUE(p.apply(cmd::Seek{0}, 0ms).empty());
  EXPECT_TRUE(p.drain_view().empty());
  const Events played = p.apply(cmd::Play{q(1, 1)}, 0ms);
  EXPECT_EQ(played, (Events{ev::Moved{TransportState::Stopped, TransportState::Playing}}));
  EXPECT_TRUE(p.normal_speed());
  // Half a second at normal speed and 48000 samples per second is 24000 samples.
  EXPECT_EQ(p.playhead(500ms), 24000);
  p.apply(cmd::Seek{96000}, 500ms);
  // Play and the seek are drained together, and the playhead shows up once, with the position of
  // the seek.
  EXPECT_EQ(p.drain_view(), (std::vector<ViewEvent>{view::Transport{}, view::Playhead{96000}}));
  p.apply(cmd::Play{q(1, 2)}, 500ms);
  EXPECT_FALSE(p.normal_speed());
}

TEST(Preview, TheDeviceClockMovesThePlayheadOnlyWhenAttached) {
  auto p = make();
  p.apply(cmd::Play{q(1, 1)}, 0ms);
  // Synthetic: device counts are remembered but do not move the playhead.
  p.follow(4800, 0ms);
  EXPECT_EQ(p.playhead(0ms), 0);
  // Besides checking the last event, this drain empties the queue, so the next one shows what
  // attaching adds.
  EXPECT_EQ(p.drain_view().back(), ViewEvent(view::Playhead{0}));

  // The count given here, 1024, becomes the base for later device counts, and the playhead carries
  // on from where it was, at 0.
  const Events attached = p.attach_device(1024, 0ms);
  EXPECT_EQ(attached, (Events{ev::Rephased{0, ClockMode::Synthetic, ClockMode::Hardware}}));
  EXPECT_EQ(p.drain_view(), (std::vector<ViewEvent>{view::Transport{}, view::Playhead{0}}));
  p.follow(1024 + 4800, 10s);  // wall time does not matter, the device does
  EXPECT_EQ(p.playhead(10s), 4800);
  // The playhead stays put, but 100 becomes the new base, so the next count of 148 adds 48 and
  // gives 4848.
  p.follow(100, 10s);  // a count that went back adds nothing
  EXPECT_EQ(p.playhead(10s), 4800);
  p.follow(148, 10s);
  EXPECT_EQ(p.playhead(10s), 4848);
  // Three counts were followed since the last drain, yet one playhead event is left, holding the
  // final position.
  EXPECT_EQ(p.drain_view(), std::vector<ViewEvent>{view::Playhead{4848}});

  const Events detached = p.detach_device(10s);
  EXPECT_EQ(detached, (Events{ev::Rephased{4848, ClockMode::Hardware, ClockMode::Synthetic}}));
  // Wall time counts again from the moment of detaching: the second between 10 s and 11 s adds
  // 48000 samples to 4848.
  EXPECT_EQ(p.playhead(11s), 4848 + 48000);
  EXPECT_TRUE(p.detach_device(11s).empty());
}

TEST(Preview, FeedWritesWhatFitsAndRefusesAnotherChannelCount) {
  auto p = make();
  // The ring holds 3000 frames of two channels and nothing reads from it here, so the three stereo
  // writes of 2048 take 2048, then the remaining 952, then 0. A full ring is a success with a
  // count of zero, whereas a wrong channel count is an error.
  auto [feed, out] = te_audio_out::ring::ring(2, 3000).value();
  te_audio::block::BlockPool pool(1 << 20);
  auto stereo = pool.acquire(2, 2048).value();
  auto mono = pool.acquire(1, 16).value();
  EXPECT_EQ(p.feed_audio(feed, te_audio::block::BlockView::of(stereo)).value(), 2048u);
  EXPECT_EQ(p.feed_audio(feed, te_audio::block::BlockView::of(stereo)).value(), 952u);
  EXPECT_EQ(p.feed_audio(feed, te_audio::block::BlockView::of(stereo)).value(), 0u);
  EXPECT_FALSE(p.feed_audio(feed, te_audio::block::BlockView::of(mono)));
}
